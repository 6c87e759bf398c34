/*
 * Names the group a bitmap belongs to, then holds that group out when the hash of its name falls
 * below the share set.
 */
#include "run/samplegroups.h"

#include <QCryptographicHash>

namespace digitprep {

int heldOutPlace(const QString &group)
{
    const QByteArray digest = QCryptographicHash::hash(group.toUtf8(), QCryptographicHash::Sha256);
    quint64 number = 0;
    for (int i = 0; i < 8; ++i)
        number = number << 8 | quint8(digest[i]);
    return int(number % 10000);
}

QString lastNameOf(QString path)
{
    // Stops at one character, so "/" is kept and gives an empty name.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

SampleGroups::Group SampleGroups::groupOf(const QString &path, const QString &folder,
                                          bool inClassFolder) const
{
    Group group;
    if (pattern_) {
        const QRegularExpressionMatch match = pattern_->match(path);
        group.matched = match.hasCaptured(1);
        group.name = group.matched ? match.captured(1) : path;
    } else {
        group.name = inClassFolder ? lastNameOf(path) : lastNameOf(folder);
    }
    // Places end at 9999, so a share of 10000 takes every group; raising the share only adds
    // groups.
    group.heldOut = holdsOut() && heldOutPlace(group.name) < heldOutBelow_;
    return group;
}

} // namespace digitprep
