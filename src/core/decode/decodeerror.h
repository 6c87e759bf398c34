#pragma once

#include <QString>

#include <stdexcept>

namespace digitprep {

// Why a bitmap cannot be read, without the file's name: the format readers never see a name and
// throw this; the decoder, which opened the file, turns it into "cannot read PATH: REASON".
class DecodeError : public std::runtime_error
{
public:
    explicit DecodeError(const QString &reason) : std::runtime_error(reason.toStdString()) {}

    QString reason() const { return QString::fromStdString(what()); }
};

} // namespace digitprep
