#pragma once

#include <QString>

namespace digitprep {

// A replacement is a rename over the old file, and not every file system writes the new file's
// bytes before the rename: after a power cut the name can hold an empty file. A flush per file
// would make each save wait for the disk, so the files written are made durable together, with
// one syncfs per file system, once the run is over. Safe to call from any thread.

// Notes the file system of fd, open on the file at path (which names it in a failure), so that
// syncWrittenFileSystems() flushes it. The descriptor is duplicated the first time its file system
// is seen, so the caller may close fd. One that cannot be examined is not noted: its write has
// failed, or will, and is reported there.
void noteWrittenFileSystem(int fd, const QString &path);

// The same for a writer that keeps no descriptor, or a delete: the file system of the regular file
// or directory at path, else of its folder. A path that cannot be examined is not noted.
void noteWrittenFileSystem(const QString &path);

// Flushes every file system noted since the last call to disk and forgets them, all of them even
// when one fails. Throws Error "cannot flush PATH to disk: REASON" for the first that failed,
// PATH being the first file noted on that file system.
void syncWrittenFileSystems();

// Flushes the noted file systems when it goes, whatever ended the run: what a failed run wrote
// before its error stays, so it is made durable too. A failure of that flush goes unreported, as
// the run has already failed; a run that went well calls finish() to have it reported.
class WrittenFilesFlush
{
public:
    WrittenFilesFlush() = default;
    ~WrittenFilesFlush();

    // syncWrittenFileSystems(); throws its Error.
    void finish();

    WrittenFilesFlush(const WrittenFilesFlush &) = delete;
    WrittenFilesFlush &operator=(const WrittenFilesFlush &) = delete;
};

} // namespace digitprep
