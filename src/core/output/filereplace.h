#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace digitprep {

class WrittenFiles;

// Replaces the file at path with bytes. The bytes go to a new file beside it that is then renamed
// over the old one, so a failed write, a crash or a kill at any moment leaves either the previous
// file or the new one, whole. A new file gets the permissions the process would give any new file;
// a replaced one keeps its own. A symbolic link is followed to the end of its chain, as opening the
// path would, and the file there is replaced; a directory, device or FIFO there is refused, since
// renaming over it would replace the node itself. Throws Error "cannot write PATH: REASON"; when
// the temporary file cannot be removed after a failure either (a folder that only takes new
// names), REASON goes on "; its temporary file TEMP could not be removed (REASON)".
// The temporary file is named "NAME.PID-N", NAME cut short where that would exceed the limit of
// 255 bytes for a name. Under each program's stop handling (base/saveguard.h) every signal that ends
// the program by default and comes from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGALRM, the real-time signals, ...) waits for the call to end, so that it leaves no temporary
// file; only a crash or SIGKILL can.
//
// There is deliberately no sync to disk per file: the run may replace a 16 x 16 file for every
// digit, and a sync per write made up half the cost of a run over small bitmaps. Instead the file system
// written to is noted in written, and the run flushes each such one once at its end.
void replaceFile(const QString &path, const QByteArray &bytes, WrittenFiles &written);

// The file a write to path lands in: path itself, or the end of its chain of symbolic links, each
// relative link read against the folder it lies in. A link in a folder that is sticky and that
// anyone may write to (/tmp) is followed only when it belongs to the process's effective user or
// to the folder's owner, the kernel's rule for such folders, applied whatever fs.protected_symlinks
// says. Returns whether that file exists, with its status in status; throws Error "cannot write
// PATH: REASON" when the chain cannot be followed, REASON "refusing to follow the link LINK in a
// shared folder" for a link that breaks that rule.
bool resolveWriteTarget(const QString &path, QByteArray &target, struct stat &status);

// The file a write to path lands in, opened for reading: a file written with replaceFile read
// back. The chain of links is followed as resolveWriteTarget follows it, and the file at its end
// is opened as base/inputfile.h opens an input, without following a link put there since. Returns
// the descriptor (the caller closes it). Throws Error "cannot read PATH: REASON": a refused link,
// "No such file or directory", "a directory is in the way", "not a regular file", or the system's
// reason.
int openWriteTargetForReading(const QString &path);

// Replaces what is at the name path with a regular file holding bytes, as replaceFile does, but
// never through a symbolic link: a link there is itself replaced by the file, and whatever it
// points at is neither read nor written, so a link planted under an output's name cannot make the
// run overwrite one of its inputs or any other file. A regular file that already holds exactly
// bytes is left as it is, with its time stamps. Returns whether the file was written. Throws
// Error "cannot write PATH: REASON" as replaceFile does ("a directory is in the way", "not a
// regular file"), REASON "the link there cannot be replaced (REASON)" for a link the process may
// not rename over (another user's, in a sticky folder). A run over bitmaps that have not changed
// since the last one thus rewrites none of its pictures; each replacement costs the file system
// a flush of the new file and the release of the old one.
bool replaceNameUnlessSame(const QString &path, const QByteArray &bytes, WrittenFiles &written);

// Removes the regular file a write to path lands in, when there is one, and leaves the links that
// lead there (see resolveWriteTarget), so that the next save through path lands where it would
// have. Notes the file system in written, so that the delete is made durable with the run's files.
// Returns false, errno set, when the file could not be removed; a link that is refused, or leads
// to anything but a regular file, is left as it is, and true returned.
bool removeWriteTarget(const QString &path, WrittenFiles &written);

} // namespace digitprep
