#pragma once

#include <QString>

#include <sys/types.h>

// Makes sure that only one run at a time works in directory, whose data file it deletes and
// writes. The lock is held on the directory itself, so nothing is created for it, and
// it goes with the process however that ends: a killed run leaves no stale lock.
//
// Returns 0 once the lock is held (until the process ends), or the id of the process that holds
// it, or -1 when another process holds it but its id cannot be found. A directory that cannot be
// locked at all (one the process may not read) is run in without the lock.
pid_t lockDirectory(const QString &directory);
