#include "output/filereplace.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "base/saveguard.h"
#include "output/siblingfile.h"
#include "output/writtenfiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digitprep {

namespace {

// Whether fd, open for reading on a file whose status is status, is a regular file holding
// exactly bytes. One more byte is asked for than expected, so a file that grew since the status
// was taken shows.
bool holdsExactly(int fd, const struct stat &status, const QByteArray &bytes)
{
    if (!S_ISREG(status.st_mode) || status.st_size != bytes.size())
        return false;
    QByteArray held(bytes.size() + 1, Qt::Uninitialized);
    return ::read(fd, held.data(), size_t(held.size())) == bytes.size() && held.startsWith(bytes);
}

// Opens name for the comparison: without following a link put there since and without blocking,
// so a FIFO of that name does not stall the run.
int openForComparison(const QByteArray &name)
{
    return ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

// Symbolic links followed before a chain counts as a loop, as the kernel counts them.
constexpr int kMaxLinksFollowed = 40;

// The kernel's rule for links in a folder that anyone may write to and that is sticky, such as
// /tmp (fs.protected_symlinks): a link there is followed only when it belongs to the process
// (its effective user) or to the folder's owner, since anyone else could have planted it to
// point at a file of the process's user. Applied whatever that setting says, because the chain
// is followed here, with readlink, rather than by the kernel. Returns the reason for refusing the
// link at name (linkStatus: its lstat), or an empty string.
QString sharedFolderRefusal(const QByteArray &name, const struct stat &linkStatus)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    struct stat folderStatus;
    if (::stat(folder.constData(), &folderStatus) != 0)
        return systemReason(errno);
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folderStatus.st_mode & shared) != shared || linkStatus.st_uid == ::geteuid()
        || linkStatus.st_uid == folderStatus.st_uid)
        return {};
    return QStringLiteral("refusing to follow the link %1 in a shared folder")
        .arg(QDir::toNativeSeparators(QFile::decodeName(name)));
}

using PathError = Error (*)(const QString &path, const QString &reason);

// resolveWriteTarget with its failures made by fail.
bool followLinkChain(const QString &path, QByteArray &target, struct stat &status, PathError fail)
{
    target = QFile::encodeName(path);
    for (int followed = 0;; ++followed) {
        if (::lstat(target.constData(), &status) != 0) {
            if (errno == ENOENT)
                return false;
            throw fail(path, systemReason(errno));
        }
        if (!S_ISLNK(status.st_mode))
            return true;
        if (followed == kMaxLinksFollowed)
            throw fail(path, systemReason(ELOOP));
        const QString refusal = sharedFolderRefusal(target, status);
        if (!refusal.isEmpty())
            throw fail(path, refusal);
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(target.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            throw fail(path, systemReason(errno));
        if (length >= link.size())
            throw fail(path, systemReason(ENAMETOOLONG));
        link.truncate(length);
        const qsizetype slash = target.lastIndexOf('/');
        target = link.startsWith('/') || slash < 0 ? link : target.left(slash + 1) + link;
    }
}

// What lies at the name a replacement renames over.
enum class Replaced {
    Nothing,
    File,
    // A symbolic link, itself replaced: the rename takes its name, and the file it points at is
    // never opened.
    Link,
};

// replaceFile for target, the end of path's chain of links, or path itself; existing is the
// status of what is there, when anything is.
void replaceTarget(const QString &path, const QByteArray &target, Replaced replaced,
                   const struct stat &existing, const QByteArray &bytes, WrittenFiles &written)
{
    const bool exists = replaced == Replaced::File;
    // Renaming over anything but a regular file would replace a device or a FIFO itself.
    if (exists && S_ISDIR(existing.st_mode))
        throw writeError(path, QStringLiteral("a directory is in the way"));
    if (exists && !S_ISREG(existing.st_mode))
        throw writeError(path, QStringLiteral("not a regular file"));

    // A stop signal meanwhile waits for the rename or the removal.
    const SaveInProgress saving;
    QByteArray temporary;
    const int fd = createSiblingFile(target, temporary, written);
    if (fd < 0)
        throw writeError(path, systemReason(errno));

    bool whole = writeAll(fd, bytes);
    // A replaced file keeps its permissions; the new one already has them when the old file was
    // made as any new file in its folder is, which spares most replacements a call.
    const mode_t kept = existing.st_mode & 07777;
    if (whole && exists && written.noteFileSystemOfNewFile(target, fd, path) != kept)
        whole = ::fchmod(fd, kept) == 0;
    int error = whole ? 0 : errno;
    if (whole && !exists)
        written.noteFileSystemOfNewFile(target, fd, path);
    if (::close(fd) != 0 && whole) {
        whole = false;
        error = errno;
    }
    const bool renaming = whole;
    if (whole && ::rename(temporary.constData(), target.constData()) != 0) {
        whole = false;
        error = errno;
    }
    if (whole)
        return;
    QString reason = systemReason(error);
    // Another user's link in a sticky folder (/tmp) may not be renamed over.
    if (renaming && replaced == Replaced::Link)
        reason = QStringLiteral("the link there cannot be replaced (%1)").arg(reason);
    // In a folder that only takes new names (chattr +a) the temporary file cannot go either.
    if (::unlink(temporary.constData()) != 0)
        reason += QStringLiteral("; its temporary file %1 could not be removed (%2)")
                      .arg(QDir::toNativeSeparators(QFile::decodeName(temporary)), systemReason(errno));
    throw writeError(path, reason);
}

} // namespace

bool resolveWriteTarget(const QString &path, QByteArray &target, struct stat &status)
{
    return followLinkChain(path, target, status, writeError);
}

int openWriteTargetForReading(const QString &path)
{
    QByteArray target;
    struct stat status;
    if (!followLinkChain(path, target, status, readError))
        throw readError(path, systemReason(ENOENT));
    if (S_ISDIR(status.st_mode))
        throw readError(path, QStringLiteral("a directory is in the way"));
    const int fd = openResolvedInputFile(path, target);
    if (fd < 0)
        throw readError(path, systemReason(errno));
    return fd;
}

bool replaceNameUnlessSame(const QString &path, const QByteArray &bytes, WrittenFiles &written)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat existing;
    const int fd = openForComparison(name);
    if (fd >= 0) {
        const bool known = ::fstat(fd, &existing) == 0;
        const int error = errno;
        const bool same = known && holdsExactly(fd, existing, bytes);
        ::close(fd);
        if (!known)
            throw writeError(path, systemReason(error));
        if (same)
            return false;
        replaceTarget(path, name, Replaced::File, existing, bytes, written);
        return true;
    }
    if (errno == ENOENT) {
        replaceTarget(path, name, Replaced::Nothing, existing, bytes, written);
        return true;
    }
    // A link (ELOOP), or a file this process may not read: looked at where it is, not followed.
    if (::lstat(name.constData(), &existing) != 0)
        throw writeError(path, systemReason(errno));
    replaceTarget(path, name, S_ISLNK(existing.st_mode) ? Replaced::Link : Replaced::File, existing, bytes,
                  written);
    return true;
}

void replaceFile(const QString &path, const QByteArray &bytes, WrittenFiles &written)
{
    QByteArray target;
    struct stat existing;
    const bool exists = resolveWriteTarget(path, target, existing);
    replaceTarget(path, target, exists ? Replaced::File : Replaced::Nothing, existing, bytes, written);
}

bool removeWriteTarget(const QString &path, WrittenFiles &written)
{
    QByteArray target;
    struct stat status;
    try {
        if (!resolveWriteTarget(path, target, status) || !S_ISREG(status.st_mode))
            return true;
    } catch (const Error &) {
        // The save refuses it too, and says why.
        return true;
    }
    if (::unlink(target.constData()) != 0)
        return false;
    written.noteFileSystem(QFile::decodeName(target));
    return true;
}

} // namespace digitprep
