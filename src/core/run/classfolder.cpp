/*
 * Lists one class folder and sorts its entries into kinds without opening any of them.
 * listClassFolder reads the directory, has kindOf judge each entry, and appends the result in name
 * order to lists shared by a whole tree. Those lists grow in step: entry i has its name at
 * names[starts[i]] and its kind in kinds[i]. The functions after it turn a kind into a decision or
 * a text for the run.
 */
#include "run/classfolder.h"

#include "base/error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace digitprep {

namespace {

// The kind of entry in directory. The type the listing gives is taken where it is one; a link, or
// an entry of a file system that gives none, is looked up.
ClassEntry kindOf(int directory, const dirent &entry, const InputSuffixes &suffixes)
{
    unsigned char type = entry.d_type;
    // Noted now, since type is overwritten below by the type of what the link leads to.
    bool link = type == DT_LNK;
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat status;
        // Only a look that does not follow the link can tell that an untyped entry is one; the
        // second look follows it and gives the target's type.
        if (type == DT_UNKNOWN && ::fstatat(directory, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            link = S_ISLNK(status.st_mode);
        // A link that leads nowhere is taken by its name, so that the run reports it as missing.
        type = ::fstatat(directory, entry.d_name, &status, 0) == 0 ? (unsigned char)(IFTODT(status.st_mode))
                                                                   : (unsigned char)(DT_REG);
    }
    // The type is settled before the name, so a folder named .cache is a Folder and a FIFO named
    // 0.png is a Fifo.
    switch (type) {
    case DT_DIR:
        return link ? ClassEntry::LinkToFolder : ClassEntry::Folder;
    case DT_FIFO:
        return ClassEntry::Fifo;
    case DT_CHR:
    case DT_BLK:
        return ClassEntry::Device;
    case DT_SOCK:
        return ClassEntry::Socket;
    default:
        break;
    }
    // Tested before the suffix, as ._x.png would otherwise count as a bitmap.
    if (entry.d_name[0] == '.')
        return ClassEntry::Hidden;
    // fromRawData wraps the entry's name without copying it, which holds because matches keeps no
    // reference to it.
    return suffixes.matches(QByteArray::fromRawData(entry.d_name, qsizetype(std::strlen(entry.d_name))))
               ? ClassEntry::Bitmap
               : ClassEntry::OtherName;
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

void listClassFolder(const QString &folder, const InputSuffixes &suffixes, ClassEntries &entries)
{
    std::unique_ptr<DIR, int (*)(DIR *)> directory(::opendir(QFile::encodeName(folder).constData()),
                                                   ::closedir);
    // The placeholder keeps the three lists in step and gives the missing class one item of its
    // own.
    if (!directory && errno == ENOENT) {
        entries.starts.push_back(entries.names.size());
        entries.names.append('\0');
        entries.kinds.push_back(ClassEntry::MissingFolder);
        return;
    }
    if (!directory)
        throw readError(folder, systemReason(errno));

    // The folder's entries are gathered apart and sorted there, so that the tree's lists only
    // grow by them.
    QByteArray found;
    std::vector<qint64> foundStarts;
    std::vector<ClassEntry> foundKinds;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared before each call because kindOf may leave one behind, as ENOENT from a link
        // that leads nowhere.
        errno = 0;
        const dirent *entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                throw readError(folder, systemReason(errno));
            break;
        }
        if (isDotOrDotDot(entry->d_name))
            continue;
        // The start is taken before the name is appended: b.png and then a.png start at 0 and 6,
        // the zero byte included.
        foundStarts.push_back(found.size());
        foundKinds.push_back(kindOf(::dirfd(directory.get()), *entry, suffixes));
        found.append(entry->d_name, qsizetype(std::strlen(entry->d_name))).append('\0');
    }

    // Indices are sorted in place of the names, so that each start stays paired with its kind.
    std::vector<std::size_t> order(foundStarts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const char *text = found.constData();
    // strcmp compares as unsigned bytes, which is the order asked for.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::strcmp(text + foundStarts[a], text + foundStarts[b]) < 0;
    });
    entries.names.reserve(entries.names.size() + found.size());
    entries.starts.reserve(entries.starts.size() + order.size());
    entries.kinds.reserve(entries.kinds.size() + order.size());
    for (const std::size_t i : order) {
        const char *name = text + foundStarts[i];
        entries.starts.push_back(entries.names.size());
        entries.names.append(name, qsizetype(std::strlen(name))).append('\0');
        entries.kinds.push_back(foundKinds[i]);
    }
}

bool passesOver(ClassEntry kind)
{
    // These must be the kinds passedOverBecause gives a reason for: RunList counts with this
    // function but marks its items by that text.
    return kind == ClassEntry::Hidden || kind == ClassEntry::OtherName || kind == ClassEntry::Folder
           || kind == ClassEntry::LinkToFolder;
}

QString passedOverBecause(ClassEntry kind, const InputSuffixes &suffixes)
{
    switch (kind) {
    case ClassEntry::Hidden:
        return QStringLiteral("its name starts with a dot");
    case ClassEntry::OtherName:
        return QStringLiteral("its name does not end in ") + suffixes.described();
    case ClassEntry::Folder:
        return QStringLiteral("a folder");
    case ClassEntry::LinkToFolder:
        return QStringLiteral("a link to a folder");
    // Empty also for a FIFO, a device, a socket and a missing folder, which stay items of the run
    // and are not passed over.
    default:
        return QString();
    }
}

QString refusalOf(ClassEntry kind)
{
    switch (kind) {
    case ClassEntry::Fifo:
        return QStringLiteral("a FIFO, not a regular file");
    case ClassEntry::Device:
        return QStringLiteral("a device, not a regular file");
    case ClassEntry::Socket:
        return QStringLiteral("a socket, not a regular file");
    default:
        return QString();
    }
}

} // namespace digitprep
