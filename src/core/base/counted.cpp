/*
 * Joins number and noun with a space; -1 takes the plural.
 */
#include "base/counted.h"

namespace digitprep {

QString counted(qint64 count, const char *one, const char *many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace digitprep
