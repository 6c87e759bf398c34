#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace digitprep {

// How a run's samples fall into groups (a writer, a session of scans), and which groups are held
// out for testing. A group's side depends on its name alone, never on the other groups, the
// order, the threads or the parts of a sharded run: so a writer's samples are never on both
// sides, and a data set cut in two keeps every group where it was.
class SampleGroups
{
public:
    // The first capture group of pattern, searched for in a bitmap's path as the run lists it, is
    // its group; a path without a match (or whose first capture group takes no part in it) is a
    // group of its own, named by the path. pattern must hold a capture group.
    void setPattern(const QRegularExpression &pattern) { pattern_ = pattern; }

    // Holds out the groups whose place (heldOutPlace) is below hundredths, 0 to 10000: that many
    // hundredths of a percent of the groups, as near as their hashes fall.
    void setHeldOutShare(int hundredths) { heldOutBelow_ = hundredths; }

    bool holdsOut() const { return heldOutBelow_ > 0; }

    struct Group
    {
        QString name;
        bool matched = true; // false for a path the pattern did not match
        bool heldOut = false;
    };

    // The group of the bitmap at path, found through folder (its folder as the run has it):
    // by the pattern when there is one; else the folder's last name component for a folder's
    // digits, the file's name for a class folder's file (inClassFolder), so that moving a data
    // set keeps its groups.
    Group groupOf(const QString &path, const QString &folder, bool inClassFolder) const;

private:
    std::optional<QRegularExpression> pattern_;
    int heldOutBelow_ = 0;
};

// A group's place on the scale of held-out shares, 0 to 9999: the first eight bytes of the
// SHA-256 of its name in UTF-8, read as a big-endian number, modulo 10000.
int heldOutPlace(const QString &group);

// The last name component of path, trailing '/' aside ("a/b/" gives "b").
QString lastNameOf(QString path);

} // namespace digitprep
