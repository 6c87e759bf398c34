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
    // An error whose message is made of a file's name and reason, the reason kept apart.
    Error(const QString &message, const QString &reason)
        : std::runtime_error(message.toStdString()), reason_(reason)
    {
    }

    QString message() const { return QString::fromStdString(what()); }
    // The reason without the file's name, for a listing that names the file elsewhere; the whole
    // message when the error was not made with a reason of its own.
    QString reason() const { return reason_.isEmpty() ? message() : reason_; }

private:
    QString reason_;
};

// "cannot read PATH: REASON" / "cannot write PATH: REASON", with the path in native separators.
Error readError(const QString &path, const QString &reason);
Error writeError(const QString &path, const QString &reason);

// The system's text for an errno value, for example "No space left on device".
QString systemReason(int error);

} // namespace digitprep
