/*
 * Numbers the items of a run and builds each one on demand, so that only compact lists are held. A
 * segment is either a list of digit folders, with one item per digit, or a class tree, with one
 * item per directory entry; each is numbered on from the segment before it. at finds the segment
 * that holds an index, and folderItem or classItem fills in source, label, folder index and
 * picture. keepEntries narrows the run to a range, from whose first item at then counts.
 */
#include "run/runlist.h"

#include "base/error.h"
#include "run/classfolder.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace digitprep {

QString digitSourcePath(const QString &directory, int digit, const QString &inputSuffix)
{
    return directory + QLatin1Char('/') + QString::number(digit) + inputSuffix;
}

void refuseIfRefused(const RunItem &item)
{
    // Raises what classItem found without opening the file as a read error that names the source.
    if (!item.refusal.isEmpty())
        throw readError(item.source, item.refusal);
}

QString digitPicturePath(const QString &directory, int digit, int cells)
{
    // Digit 3 at 28 cells gives DIRECTORY/28x28-3.bmp.
    const QString side = QString::number(cells);
    return directory + QLatin1Char('/') + side + QLatin1Char('x') + side + QLatin1Char('-')
           + QString::number(digit) + QLatin1String(".bmp");
}

qint64 RunList::Segment::items() const
{
    // classEnds runs on from class to class, so its last value is the number of entries in the
    // tree.
    return isClassTree() ? classEnds.back() : qint64(folders.size()) * kDigitsPerFolder;
}

QString classFolderPath(const QString &root, int digit)
{
    // A root that ends in a slash gets no second one, so "/" gives "/3".
    return (root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')) + QString::number(digit);
}

qint64 RunList::Segment::classesWithFilesBefore(int digit) const
{
    // Class d holds the entries from classEnds[d - 1] up to classEnds[d]. An empty class takes no
    // folder index, while a missing one counts through its placeholder entry. With ends 3, 3, 5
    // one class before digit 2 has entries.
    qint64 withFiles = 0;
    for (int d = 0; d < digit; ++d)
        withFiles += classEnds[std::size_t(d)] > (d == 0 ? 0 : classEnds[std::size_t(d - 1)]);
    return withFiles;
}

qint64 RunList::Segment::foldersEnd() const
{
    return firstFolder + (isClassTree() ? classesWithFilesBefore(kDigitsPerFolder) : folders.size());
}

void RunList::append(Segment &&segment)
{
    // Both starts are read before the segment joins the list. folders() answers for the whole list
    // only while no range is kept, so segments are added before keepEntries is called.
    segment.firstItem = allItems();
    segment.firstFolder = folders();
    // An empty segment is dropped, so that each one in the list covers at least one index.
    if (segment.items() > 0)
        segments_.append(std::move(segment));
}

void RunList::addFolders(const QStringList &folders)
{
    Segment segment;
    segment.folders = folders;
    append(std::move(segment));
}

void RunList::addClassFolders(const QString &root)
{
    // A root that is not there is a mistake in the command, not ten missing classes.
    struct stat status;
    // stat follows links, so a root may be a link to a folder.
    if (::stat(QFile::encodeName(root).constData(), &status) != 0)
        throw readError(root, systemReason(errno));
    if (!S_ISDIR(status.st_mode))
        throw readError(root, systemReason(ENOTDIR));
    Segment segment;
    segment.root = root;
    ClassEntries &entries = segment.entries;
    for (int digit = 0; digit < kDigitsPerFolder; ++digit) {
        listClassFolder(classFolderPath(root, digit), classSuffixes_, entries);
        // Taken after each listing, as the classes share one set of lists: folders of 3, 0 and 2
        // entries give 3, 3, 5.
        segment.classEnds[std::size_t(digit)] = qint64(entries.starts.size());
    }
    segment.passedOver = std::count_if(entries.kinds.cbegin(), entries.kinds.cend(), passesOver);
    entries.names.squeeze();
    entries.starts.shrink_to_fit();
    entries.kinds.shrink_to_fit();
    append(std::move(segment));
}

bool RunList::mayRead(const QString &name) const
{
    const QByteArray bytes = QFile::encodeName(name);
    if (hasClassFolders() && classSuffixes_.matches(bytes))
        return true;
    // Only the ending is compared, so x.bmp passes where 0.bmp is a digit's name.
    const QStringList digitNames = folderSuffixes_.digitNames(0);
    // Every digit's names end as digit 0's do, after its one character.
    return std::any_of(digitNames.cbegin(), digitNames.cend(),
                       [&name](const QString &digitName) { return name.endsWith(digitName.mid(1)); });
}

qint64 RunList::bitmaps() const
{
    // Entries passed over keep their index as items and are only left out of this count.
    qint64 passedOver = 0;
    for (const Segment &segment : segments_)
        passedOver += segment.passedOver;
    return allItems() - passedOver;
}

QString RunList::digitSource(const QString &folder, int digit) const
{
    const QStringList names = folderSuffixes_.digitNames(digit);
    // A single name needs no lookup. When none of several exists, the first is returned, so that
    // there is still a path to report.
    if (names.size() > 1) {
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            struct stat status;
            if (::stat(QFile::encodeName(path).constData(), &status) == 0)
                return path;
        }
    }
    return folder + QLatin1Char('/') + names.first();
}

qint64 RunList::sheetRows() const
{
    qint64 rows = 0;
    for (const Segment &segment : segments_) {
        if (!segment.isClassTree()) {
            rows += segment.folders.size();
            continue;
        }
        const ClassEntries &entries = segment.entries;
        for (int digit = 0; digit < kDigitsPerFolder; ++digit) {
            const qint64 first = digit == 0 ? 0 : segment.classEnds[std::size_t(digit - 1)];
            const auto kinds = entries.kinds.cbegin();
            const qint64 bitmaps = std::count_if(kinds + first, kinds + segment.classEnds[std::size_t(digit)],
                                                 [](ClassEntry kind) { return !passesOver(kind); });
            // Rounded up for each class on its own: at ten to a row, 23 bitmaps take 3 rows and an
            // empty class takes none. A missing folder's placeholder is not passed over and so
            // takes a row.
            rows += (bitmaps + kDigitsPerFolder - 1) / kDigitsPerFolder;
        }
    }
    return rows;
}

bool RunList::hasClassFolders() const
{
    return std::any_of(segments_.cbegin(), segments_.cend(),
                       [](const Segment &s) { return s.isClassTree(); });
}

QString NumberedPicture::path(qint64 sample, int label) const
{
    // The folder is put in after the numbers, so a '%' in its name is not taken for a marker.
    return directory + QLatin1Char('/') + prefix
           + QStringLiteral("%1-%2.bmp").arg(sample, width, 10, QLatin1Char('0')).arg(label);
}

QString RunList::numberedPicturePath(const QString &name) const
{
    // The reverse of NumberedPicture::path: accepts a name only if its form and number fit a
    // picture of this run.
    if (pictures_.kind != PicturePlacement::Kind::Numbered)
        return QString();
    const int width = int(QString::number(size()).size());
    // PREFIX + S-d.bmp, S of width digits.
    if (!name.startsWith(pictures_.prefix))
        return QString();
    const QString numbered = name.mid(pictures_.prefix.size());
    // The 6 characters after the number are '-', the label and ".bmp". The length is compared
    // first, so the indexing after it stays within the text.
    if (numbered.size() != width + 6 || numbered[width] != QLatin1Char('-')
        || !numbered.endsWith(QLatin1String(".bmp")) || !numbered[width + 1].isDigit())
        return QString();
    bool number = false;
    const qint64 sample = numbered.left(width).toLongLong(&number);
    // toLongLong also takes a leading sign or space, which a picture's number does not have, hence
    // the test of the first character.
    if (!number || !numbered[0].isDigit() || sample < 1 || sample > size())
        return QString();
    return pictures_.directory + QLatin1Char('/') + name;
}

void RunList::placePicture(RunItem &item, const QString &besidePath) const
{
    switch (pictures_.kind) {
    case PicturePlacement::Kind::BesideInputs:
        item.picture = besidePath;
        break;
    case PicturePlacement::Kind::Numbered:
        // The width is that of the largest sample number, so 250 items give 007-4.bmp for sample 7
        // with label 4.
        item.numberedPicture =
            NumberedPicture{pictures_.directory, pictures_.prefix, int(QString::number(size()).size())};
        break;
    case PicturePlacement::Kind::Nowhere:
        break;
    }
}

RunItem RunList::folderItem(const Segment &segment, qint64 offset) const
{
    RunItem item;
    // At ten digits to a folder, offset 23 is digit 3 of the segment's third folder.
    item.folderIndex = segment.firstFolder + offset / kDigitsPerFolder;
    item.folder = segment.folders[qsizetype(offset / kDigitsPerFolder)];
    item.label = int(offset % kDigitsPerFolder);
    item.source = digitSource(item.folder, item.label);
    placePicture(item, digitPicturePath(item.folder, item.label, pictures_.cells));
    return item;
}

RunItem RunList::classItem(const Segment &segment, qint64 offset) const
{
    RunItem item;
    // The first class that ends beyond offset holds it, which steps over empty classes: with ends
    // 3, 3, 5, offset 3 belongs to digit 2.
    const auto classEnd = std::upper_bound(segment.classEnds.cbegin(), segment.classEnds.cend(), offset);
    item.label = int(classEnd - segment.classEnds.cbegin());
    item.folderIndex = segment.firstFolder + segment.classesWithFilesBefore(item.label);
    item.folder = classFolderPath(segment.root, item.label);
    item.inClassFolder = true;
    const ClassEntry kind = segment.entries.kinds[std::size_t(offset)];
    // There is no file to name, so the folder itself is the source, and no picture is placed.
    if (kind == ClassEntry::MissingFolder) {
        item.source = item.folder;
        return item;
    }
    // The zero byte after each name lets a pointer into the joined names serve as a C string.
    const char *name = segment.entries.names.constData() + segment.entries.starts[std::size_t(offset)];
    const QString decoded = QFile::decodeName(name);
    item.source = item.folder + QLatin1Char('/') + decoded;
    item.passedOver = passedOverBecause(kind, classSuffixes_);
    item.refusal = refusalOf(kind);
    // A name that does not come back to the same bytes would make source the path of another file.
    // A refusal by kind is kept in preference.
    if (item.refusal.isEmpty() && QFile::encodeName(decoded) != name)
        item.refusal = QStringLiteral("its name is not valid UTF-8");
    // Never beside the inputs: a class folder holds the data set and nothing else.
    if (item.passedOver.isEmpty())
        placePicture(item, QString());
    return item;
}

qint64 RunList::folders() const
{
    if (!kept_)
        return segments_.isEmpty() ? 0 : segments_.last().foldersEnd();
    // An empty range is settled first, as it has no last item to look up. Otherwise folder indices
    // do not fall along the list, so the first and last items give the count.
    if (kept_->end == kept_->first)
        return 0;
    return itemOfAll(kept_->end - 1).folderIndex - itemOfAll(kept_->first).folderIndex + 1;
}

qint64 RunList::entries() const
{
    qint64 entries = 0;
    // An entry is the unit keepEntries cuts at: a whole digit folder, or a single directory entry
    // of a class tree.
    for (const Segment &segment : segments_)
        entries += segment.isClassTree() ? segment.items() : segment.folders.size();
    return entries;
}

qint64 RunList::firstItemOf(qint64 entry) const
{
    // With two folders of ten items and then a class tree, entry 3 is the tree's second entry,
    // item 21. An entry equal to entries() falls through to allItems(), which makes it usable as
    // the end of a range.
    for (const Segment &segment : segments_) {
        const qint64 entries = segment.isClassTree() ? segment.items() : segment.folders.size();
        if (entry < entries)
            return segment.firstItem + (segment.isClassTree() ? entry : entry * kDigitsPerFolder);
        entry -= entries;
    }
    return allItems();
}

QByteArray RunList::entriesDigest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Segment &segment : segments_) {
        // Each name ends with a zero byte, which no name holds, so that no two lists hash alike.
        if (segment.isClassTree()) {
            // The root, the count and the class ends are hashed with the names, so the same names
            // divided otherwise among the classes give another digest.
            hash.addData(QFile::encodeName(segment.root) + '\0');
            hash.addData(QByteArray::number(qint64(segment.entries.starts.size())) + '\0');
            hash.addData(segment.entries.names);
            for (const qint64 classEnd : segment.classEnds)
                hash.addData(QByteArray::number(classEnd) + ',');
        } else {
            for (const QString &folder : segment.folders)
                hash.addData(QFile::encodeName(folder) + '\0');
        }
        // Marks the end of a segment, so folders a and b added together hash differently from a
        // and b added apart.
        hash.addData(QByteArrayView("\1", 1));
    }
    return hash.result().toHex();
}

void RunList::keepEntries(qint64 first, qint64 end)
{
    // Both bounds are positions in the whole list, whatever range was kept before, so a second
    // call replaces the first.
    kept_ = Kept{firstItemOf(first), firstItemOf(end)};
}

RunItem RunList::at(qint64 index) const
{
    return itemOfAll(kept_ ? kept_->first + index : index);
}

RunItem RunList::itemOfAll(qint64 index) const
{
    // Finds the first segment that starts after index; the one before it holds the item. The list
    // must not be empty, or there is no segment to step back to.
    const auto next =
        std::upper_bound(segments_.cbegin(), segments_.cend(), index,
                         [](qint64 i, const Segment &segment) { return i < segment.firstItem; });
    const Segment &segment = *(next - 1);
    const qint64 offset = index - segment.firstItem;
    RunItem item = segment.isClassTree() ? classItem(segment, offset) : folderItem(segment, offset);
    // Counted over the whole list, so an item has the same index whether or not a range is kept.
    item.index = index;
    const SampleGroups::Group group = groups_.groupOf(item.source, item.folder, item.inClassFolder);
    item.group = group.name;
    item.groupMatched = group.matched;
    item.heldOut = group.heldOut;
    return item;
}

} // namespace digitprep
