#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace digitprep {

// Replaces the file at path with bytes. The bytes go to a new file beside it that is then renamed
// over the old one, so a failed write, a crash or a kill at any moment leaves either the previous
// file or the new one, whole. A new file gets the permissions the process would give any new file;
// a replaced one keeps its own. A symbolic link is followed to the end of its chain, as opening the
// path would, and the file there is replaced; a directory, device or FIFO there is refused, since
// renaming over it would replace the node itself. Throws Error "cannot write PATH: REASON".
// SIGINT, SIGTERM and SIGHUP are held back in the calling thread during the call, so that they
// leave no temporary file; only a crash or SIGKILL can.
//
// There is deliberately no sync to disk per file: the run rewrites the data file once per digit,
// and a sync per write made up half the cost of a run over small bitmaps.
void replaceFile(const QString &path, const QByteArray &bytes);

// The file a write to path lands in: path itself, or the end of its chain of symbolic links, each
// relative link read against the folder it lies in. Returns whether that file exists, with its
// status in status; throws Error "cannot write PATH: REASON" when the chain cannot be followed.
bool resolveWriteTarget(const QString &path, QByteArray &target, struct stat &status);

// replaceFile, unless path is a regular file (or a link to one) that already holds exactly bytes:
// then it is left as it is, with its time stamps. Returns whether the file was written. A run over
// bitmaps that have not changed since the last one thus rewrites none of its pictures; each
// replacement costs the file system a flush of the new file and the release of the old one.
bool replaceFileUnlessSame(const QString &path, const QByteArray &bytes);

// Under a file size limit (ulimit -f) a write past it raises a signal that kills the process by
// default, with no word of which file, and leaves the half-written temporary file. After this
// call such a write fails with "File too large" and is reported like any other failed write.
// Both programs call it first thing.
void reportWritesPastFileSizeLimit();

} // namespace digitprep
