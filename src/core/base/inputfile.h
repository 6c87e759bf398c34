#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace digitprep {

// Opens the file at path for reading, as an input of the run. The open does not block, so a FIFO
// or a device of that name (or one swapped in since the name was looked at) cannot stall it, and
// fstat then checks that what was opened is a regular file. Returns the descriptor (close-on-exec;
// the caller closes it), or -1 when no file of that name exists, with errno ENOENT (nothing of
// that name), ENOTDIR (a folder on the way is a file) or EISDIR (a directory of that name).
// Throws Error "cannot read PATH: REASON" for any other failure: a folder the process may not
// search, a name too long, a loop of links, "not a regular file" for a FIFO, device or socket.
// With size given, the file's size in bytes is stored there, as the check found it.
int openInputFile(const QString &path, std::int64_t *size = nullptr);

// The same for name, the end of path's chain of symbolic links as resolved by the caller: a link
// found there now was put there since, and is refused ("Too many levels of symbolic links")
// rather than followed. Messages name path.
int openResolvedInputFile(const QString &path, const QByteArray &name);

// openInputFile for a file that must be there: a missing one throws Error "cannot read PATH:
// REASON" too.
int openExistingInputFile(const QString &path);

} // namespace digitprep
