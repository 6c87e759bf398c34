#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace digitprep {

// What follows the digit in a bitmap's name unless the run is told otherwise.
inline const QString kDefaultInputSuffix = QStringLiteral(".bmp");

// One bitmap of a run, with what the run needs to know of it.
struct RunItem
{
    QString folder;         // the folder it was found through
    qint64 folderIndex = 0; // that folder's place among the run's folders, from 0
    int label = 0;          // the digit it shows, 0 to 9
    QString source;         // the bitmap's path
    QString picture;        // where its 16 x 16 file goes; empty for nowhere
    // Why the bitmap is not to be read, found as the list was made; empty when it may be. The
    // source of a class folder's file whose name is not valid UTF-8 names it only roughly (with
    // U+FFFD for the bytes that are not), so that file is refused: reading by that source could
    // open another file, and the manifest would name none exactly.
    QString refusal;
};

// Throws Error "cannot read SOURCE: REFUSAL" for an item that has a refusal.
void refuseIfRefused(const RunItem &item);

// Where the 16 x 16 files of a run go.
struct PicturePlacement
{
    enum class Kind {
        // FOLDER/16x16-d.bmp beside a folder's bitmaps; nowhere for a class folder's files, which
        // may not share a folder with anything the run writes.
        BesideInputs,
        // DIR/N-d.bmp: N the item's place in the run from 1, padded with zeros to the width of
        // the last one, so that the files sort in run order; d its label.
        Numbered,
        Nowhere,
    };
    Kind kind = Kind::BesideInputs;
    QString directory; // for Numbered
};

// The bitmaps of a run, in run order, each with its label: the digits 0 to 9 of folders, and the
// files of class folders (ROOT/0 to ROOT/9), in the order they were added. The items are made when
// asked for, so a list over many folders holds no more than their names, and one over a class
// tree no more than its file names; at() may be called from any thread. Copies share what they
// hold.
class RunList
{
public:
    RunList() = default;

    // The digits 0 to 9 of each folder in turn: FOLDER/d + inputSuffix, each with its 16 x 16
    // file FOLDER/16x16-d.bmp beside it.
    static RunList ofFolders(const QStringList &folders, const QString &inputSuffix);

    explicit RunList(const QString &inputSuffix) : inputSuffix_(inputSuffix) {}

    // Adds the digits 0 to 9 of each folder in turn.
    void addFolders(const QStringList &folders);

    // Adds every file of ROOT/0 to ROOT/9 whose name ends with the input suffix, class by class,
    // each class's files sorted by the bytes of their names, labelled by their folder. Other
    // entries (folders, devices) are passed over; each of the ten folders must exist. Throws Error
    // "cannot read ROOT/d: REASON". A file whose name is not valid UTF-8 is an item with the
    // refusal "its name is not valid UTF-8".
    void addClassFolders(const QString &root);

    void setPictures(const PicturePlacement &pictures) { pictures_ = pictures; }

    // What follows the digit in a folder's bitmap names, and ends a class folder's file names.
    const QString &inputSuffix() const { return inputSuffix_; }

    qint64 size() const { return kept_ ? kept_->end - kept_->first : allItems(); }
    // How many folders the items come from: each folder given, and each class folder with files.
    qint64 folders() const;

    // The entries of the run as a user counts them: each folder given, each file of a class tree.
    qint64 entries() const;
    // Keeps the items of entries first to end - 1 alone (0 <= first <= end <= entries()), so that
    // a run over the list is one part of the whole run, its items numbered from 0.
    void keepEntries(qint64 first, qint64 end);
    // SHA-256 (hex) of the entries as listed, the folders given and the class trees' file names:
    // two runs with the same digest ran the same list.
    QByteArray entriesDigest() const;
    // Whether any item comes from a class folder.
    bool hasClassFolders() const;

    // The item at index, 0 <= index < size().
    RunItem at(qint64 index) const;

private:
    static constexpr int kDigitsPerFolder = 10;

    // Folders given one by one, or one class tree.
    struct Segment
    {
        qint64 firstItem = 0;
        qint64 firstFolder = 0;
        QStringList folders; // given folders; empty for a class tree
        QString root;        // a class tree's root
        // The class tree's file names, each ended by a zero byte, class by class; classEnds[d] is
        // where class d's names end in names (in items, counted from the segment's first).
        QByteArray names;
        std::vector<qint64> nameStarts;
        std::array<qint64, kDigitsPerFolder> classEnds{};

        bool isClassTree() const { return folders.isEmpty(); }
        qint64 items() const;
        qint64 itemsEnd() const { return firstItem + items(); }
        qint64 foldersEnd() const;
        // Folders are counted only when they hold files, so a class tree's empty ones take no
        // place in the progress and the folder numbers.
        qint64 classesWithFilesBefore(int digit) const;
    };

    void append(Segment &&segment);
    qint64 allItems() const { return segments_.isEmpty() ? 0 : segments_.last().itemsEnd(); }
    // The first item of entry (entries() for the end of the list).
    qint64 firstItemOf(qint64 entry) const;
    // The item at index of the whole list, before any keepEntries.
    RunItem itemOfAll(qint64 index) const;
    RunItem folderItem(const Segment &segment, qint64 offset) const;
    RunItem classItem(const Segment &segment, qint64 offset) const;
    // Where an item's 16 x 16 file goes, besidePath its place beside its bitmap.
    QString picturePath(qint64 index, int label, const QString &besidePath) const;

    QString inputSuffix_ = kDefaultInputSuffix;
    PicturePlacement pictures_;
    QList<Segment> segments_;
    // The items kept by keepEntries, in the whole list's numbers.
    struct Kept
    {
        qint64 first = 0;
        qint64 end = 0;
    };
    std::optional<Kept> kept_;
};

// The path of digit d's bitmap in directory: directory + "/" + d + inputSuffix, used verbatim (a
// trailing "/" gives a doubled separator, an empty directory the root).
QString digitSourcePath(const QString &directory, int digit,
                        const QString &inputSuffix = kDefaultInputSuffix);

// The class folder of digit d in a class tree: ROOT/d, with no doubled separator when ROOT ends
// with one ("tree/" as a shell completes it).
QString classFolderPath(const QString &root, int digit);

// The path of digit d's 16 x 16 file in directory: directory + "/16x16-" + d + ".bmp".
QString digitPicturePath(const QString &directory, int digit);

} // namespace digitprep
