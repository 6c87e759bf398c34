#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

#include <sys/types.h>

namespace digitprep {

// What one run has written, as its outputs need to know it: the file systems its files went to,
// to be flushed together, and the numbers its temporary files were given. Safe to use from any
// thread.
//
// A replacement is a rename over the old file, and not every file system writes the new file's
// bytes before the rename: after a power cut the name can hold an empty file. A flush per file
// would make each save wait for the disk, so the files written are made durable together, with
// one syncfs per file system, once the run is over.
class WrittenFiles
{
public:
    WrittenFiles();
    // Lets go of the descriptors held for the flush, without flushing.
    ~WrittenFiles();

    WrittenFiles(const WrittenFiles &) = delete;
    WrittenFiles &operator=(const WrittenFiles &) = delete;

    // Notes the file system of fd, open on a file just made at target (path names it in a
    // failure), so that flush() flushes it. The descriptor is duplicated the first time its file
    // system is seen, so the caller may close fd. Every file made in one folder lies on that
    // folder's file system, so fd is examined only for the first file of each folder. One that
    // cannot be examined is not noted: its write has failed, or will, and is reported there.
    // Returns the permission bits that first file of the folder was made with, which every new
    // file there gets (the umask and the folder's default ACL decide them, and a run changes
    // neither), so that a replacement need not set them when the old file had the same; kNoMode
    // when fd cannot be examined.
    mode_t noteFileSystemOfNewFile(const QByteArray &target, int fd, const QString &path);
    static constexpr mode_t kNoMode = mode_t(-1);

    // The same for fd where the caller knows its file system already: device, as a status of the
    // file it replaces gave it. Nothing is looked up when that file system is known.
    void noteFileSystem(dev_t device, int fd, const QString &path);

    // The same for a writer that keeps no descriptor, or a delete: the file system of the regular
    // file or directory at path, else of its folder. A path that cannot be examined is not noted.
    void noteFileSystem(const QString &path);

    // Flushes every file system noted since the last call to disk and forgets them, all of them
    // even when one fails. Throws Error "cannot flush PATH to disk: REASON" for the first that
    // failed, PATH being the first file noted on that file system.
    void flush();

    // ".PID-N": a suffix no other temporary file of this run has had, the process id keeping it
    // apart from other processes' files.
    QByteArray nextTemporarySuffix();

private:
    struct NotedFileSystem
    {
        dev_t device;
        int fd;       // a descriptor on it, held until the flush
        QString path; // what was noted first on it, to name in a failure
    };

    template<typename Open>
    void noteLocked(dev_t device, const QString &path, Open openHeld);

    std::mutex mutex_;
    QList<NotedFileSystem> noted_;
    // What the first file made in a folder showed: the file system the folder lies on and the
    // permission bits new files get there.
    struct FolderFacts
    {
        dev_t device;
        mode_t newFileMode;
    };
    QHash<QByteArray, FolderFacts> folders_;
    std::atomic<unsigned> temporaryNumbers_{0};
    const QByteArray processPrefix_;
};

} // namespace digitprep
