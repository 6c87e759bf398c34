#pragma once

#include <QString>
#include <QStringList>

namespace digitprep {

// What follows the digit in a bitmap's name unless the run is told otherwise.
inline const QString kDefaultInputSuffix = QStringLiteral(".bmp");

// One bitmap of a run, with what the run needs to know of it.
struct RunItem
{
    QString folder;          // the folder it was found through
    qint64 folderIndex = 0;  // that folder's place among the run's folders, from 0
    int label = 0;           // the digit it shows, 0 to 9
    QString source;          // the bitmap's path
    QString picture;         // where its 16 x 16 file goes
};

// The bitmaps of a run, in run order, each with its label. The items are made when asked for, so
// a list over many folders holds no more than their names; at() may be called from any thread.
class RunList
{
public:
    RunList() = default;

    // The digits 0 to 9 of each folder in turn: FOLDER/d + inputSuffix, each with its 16 x 16
    // file FOLDER/16x16-d.bmp beside it.
    static RunList ofFolders(const QStringList &folders, const QString &inputSuffix);

    qint64 size() const { return qint64(folders_.size()) * kDigitsPerFolder; }
    qint64 folders() const { return folders_.size(); }

    // The item at index, 0 <= index < size().
    RunItem at(qint64 index) const;

private:
    static constexpr int kDigitsPerFolder = 10;

    QStringList folders_;
    QString inputSuffix_;
};

// The path of digit d's bitmap in directory: directory + "/" + d + inputSuffix, used verbatim (a
// trailing "/" gives a doubled separator, an empty directory the root).
QString digitSourcePath(const QString &directory, int digit, const QString &inputSuffix = kDefaultInputSuffix);

// The path of digit d's 16 x 16 file in directory: directory + "/16x16-" + d + ".bmp".
QString digitPicturePath(const QString &directory, int digit);

} // namespace digitprep
