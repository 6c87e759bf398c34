#pragma once

#include <QByteArray>

namespace digitprep {

class WrittenFiles;

// Creates a new, empty file beside target, named after it with the process id and a counter as
// suffix ("NAME.PID-N", N from written, NAME cut short at a character boundary where the whole
// would exceed the limit for a name), as a new file would be created (mode 0666 less the umask);
// a name that exists already is never opened, a link included. flags are added to the open
// (O_APPEND, say). Returns its descriptor, open for writing, and sets name; -1 with errno set
// when no file could be created.
int createSiblingFile(const QByteArray &target, QByteArray &name, WrittenFiles &written, int flags = 0);

// Gives the file at target a second name beside it, named as createSiblingFile names a new file
// and ended by '~' ("NAME.PID-N~"); a name that exists already, a link included, is skipped and
// never followed. Returns 0 and sets name; -1 with errno set when no name could be made.
int linkSiblingName(const QByteArray &target, QByteArray &name, WrittenFiles &written);

// Writes all of bytes to fd, going on after an interrupted write. Returns false with errno set
// when a write fails.
bool writeAll(int fd, const QByteArray &bytes);

} // namespace digitprep
