/*
 * Words the warning from the counts PaperWarning keeps.
 */
#include "run/paperwarning.h"

namespace digitprep {

namespace {

constexpr qint64 kFewestDigits = 10;

} // namespace

QString PaperWarning::message(bool automatic) const
{
    QString text = finding();
    if (!text.isEmpty() && !automatic)
        text += QLatin1String("; try --ink-threshold auto");
    return text;
}

QString PaperWarning::finding() const
{
    // Both limits must be met: 10 of 19 digits warn, while 10 of 20 are not more than half and 9
    // of 9 are too few.
    if (inkOnEveryEdge_ < kFewestDigits || inkOnEveryEdge_ * 2 <= digits_)
        return QString();
    return QStringLiteral("%1 of %2 digits had ink on all four edges of their picture: the paper may "
                          "not be white")
        .arg(inkOnEveryEdge_)
        .arg(digits_);
}

} // namespace digitprep
