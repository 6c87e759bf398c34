#pragma once

#include "run/classfolder.h"
#include "run/inputsuffixes.h"
#include "run/samplegroups.h"
#include "sample/sample.h"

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

// A 16 x 16 file named after its sample's number, which the run knows only once it has written
// the sample: DIR/PREFIX + S-d.bmp, S padded with zeros to the width of the last number the run
// may give, so that the files sort in run order; d the label.
struct NumberedPicture
{
    QString directory;
    QString prefix;
    int width = 0;

    QString path(qint64 sample, int label) const;
};

// One bitmap of a run, with what the run needs to know of it.
struct RunItem
{
    QString folder;         // the folder it was found through
    qint64 folderIndex = 0; // that folder's place among the run's folders, from 0
    qint64 index = 0;       // its own place in the run's list, from 0
    int label = 0;          // the digit it shows, 0 to 9
    QString source;         // the bitmap's path
    QString picture;        // where its 16 x 16 file goes; empty for nowhere, or for numbered
    std::optional<NumberedPicture> numberedPicture; // for pictures named after the sample
    // Why the bitmap is not to be read, found as the list was made; empty when it may be. The
    // source of a class folder's file whose name is not valid UTF-8 names it only roughly (with
    // U+FFFD for the bytes that are not), so that file is refused: reading by that source could
    // open another file, and the manifest would name none exactly.
    QString refusal;
    // Why the entry is passed over unread: a class folder's file not named as an input, or a
    // folder in it (see passedOverBecause); empty for a bitmap to read.
    QString passedOver;
    bool inClassFolder = false;
    // Its group (SampleGroups::groupOf), whether the pattern matched its path, and whether its
    // sample is held out for testing.
    QString group;
    bool groupMatched = true;
    bool heldOut = false;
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
        // DIR/S-d.bmp (NumberedPicture), S the sample's number among those the run writes.
        Numbered,
        Nowhere,
    };
    Kind kind = Kind::BesideInputs;
    QString directory; // for Numbered
    // The pictures' side in cells, which names them beside the inputs: FOLDER/NxN-d.bmp.
    int cells = kGridSize;
    // For Numbered: put before N, so that the parts of a sharded run name theirs apart ("p3-").
    QString prefix;
};

// The bitmaps of a run, in run order, each with its label: the digits 0 to 9 of folders, and the
// files of class folders (ROOT/0 to ROOT/9), in the order they were added. The items are made when
// asked for, so a list over many folders holds no more than their names, and one over a class
// tree no more than its file names; at() may be called from any thread. Copies share what they
// hold.
class RunList
{
public:
    // The suffixes given to the run, if any: a folder's digits are read with them, else as .bmp;
    // a class folder's files are those they match, else every image (InputSuffixes::any()).
    explicit RunList(const std::optional<InputSuffixes> &given = std::nullopt)
        : folderSuffixes_(given.value_or(InputSuffixes())),
          classSuffixes_(given.value_or(InputSuffixes::any()))
    {
    }

    // Adds the digits 0 to 9 of each folder in turn: FOLDER/d + the first suffix whose file is
    // there (InputSuffixes::digitNames, the first of them when none is), each with its 16 x 16
    // file FOLDER/16x16-d.bmp beside it.
    void addFolders(const QStringList &folders);

    // Adds every entry of ROOT/0 to ROOT/9, class by class, each class's entries sorted by the
    // bytes of their names, labelled by their folder: a file named with one of the suffixes is a
    // bitmap to read, any other file or folder an item passed over (RunItem::passedOver), a
    // FIFO, device or socket one refused (RunItem::refusal), as is a file whose name is not valid
    // UTF-8 ("its name is not valid UTF-8"). A class folder that is not there is one item, its
    // path as its source, which the run then finds missing. Throws Error "cannot read ROOT:
    // REASON" when ROOT is no folder, "cannot read ROOT/d: REASON" when one cannot be listed.
    void addClassFolders(const QString &root);

    void setPictures(const PicturePlacement &pictures) { pictures_ = pictures; }
    const PicturePlacement &pictures() const { return pictures_; }
    // How the items are grouped, and which groups held out; by default, each folder's last name
    // and each class folder file's name, none held out.
    void setGroups(const SampleGroups &groups) { groups_ = groups; }

    // The suffixes of the files read in class folders.
    const InputSuffixes &classSuffixes() const { return classSuffixes_; }

    // DIR/NAME when the pictures are numbered (PicturePlacement::Kind::Numbered, in DIR) and NAME
    // is one the run may give a picture; else empty.
    QString numberedPicturePath(const QString &name) const;

    // Whether a file named name could be read as one of the list's bitmaps.
    bool mayRead(const QString &name) const;

    qint64 size() const { return kept_ ? kept_->end - kept_->first : allItems(); }
    // How many of the whole list's items are bitmaps to read: all but those passed over.
    qint64 bitmaps() const;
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
    // How many rows a sheet of the list takes at most: one per folder of digits, and for each
    // class folder one per ten of its bitmaps or part of ten (DataSetSheet::beginSamples).
    qint64 sheetRows() const;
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
        // The class tree's entries, class by class; classEnds[d] is where class d's end (in
        // items, counted from the segment's first).
        ClassEntries entries;
        std::array<qint64, kDigitsPerFolder> classEnds{};
        qint64 passedOver = 0;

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
    // Sets where an item's 16 x 16 file goes, besidePath its place beside its bitmap.
    void placePicture(RunItem &item, const QString &besidePath) const;

    // The path of a folder's digit: the first of its names whose file is there.
    QString digitSource(const QString &folder, int digit) const;

    InputSuffixes folderSuffixes_;
    InputSuffixes classSuffixes_;
    PicturePlacement pictures_;
    SampleGroups groups_;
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

// The path of digit d's picture of cells x cells in directory: directory + "/16x16-" + d + ".bmp"
// for the default 16 cells, "/28x28-" for 28.
QString digitPicturePath(const QString &directory, int digit, int cells = kGridSize);

} // namespace digitprep
