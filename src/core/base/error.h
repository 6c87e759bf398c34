#pragma once

#include <QString>

#include <stdexcept>

namespace digitprep {

// The one error type the core throws. Its message names the file and the reason, for example
// "cannot read /x/7.bmp: not a BMP file"; only the hosts catch it and show it to the user.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromStdString(what()); }
};

// "cannot read PATH: REASON" / "cannot write PATH: REASON", with the path in native separators.
Error readError(const QString &path, const QString &reason);
Error writeError(const QString &path, const QString &reason);

// The system's text for an errno value, for example "No space left on device".
QString systemReason(int error);

} // namespace digitprep
