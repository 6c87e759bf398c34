#pragma once

#include <QByteArray>

namespace digitprep {

// Creates a new, empty file beside target, named after it with the process id and a counter as
// suffix (target.PID-N), as a new file would be created (mode 0666 less the umask); a name that
// exists already is never opened, a link included. Returns its descriptor, open for appending,
// and sets name; -1 with errno set when no file could be created.
int createSiblingFile(const QByteArray &target, QByteArray &name);

} // namespace digitprep
