#include "programs/processpolicy.h"

#include "programs/standarddescriptors.h"
#include "programs/stopsignals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>
#include <sys/resource.h>

namespace digitprep {

namespace {

const char *programName(Program program)
{
    return program == Program::Window ? "digitprep" : "digitprep-batch";
}

// The C library gives every thread a memory arena of its own, each reserving 64 MiB of address
// space: under a limit on address space (ulimit -v) that a one-thread run fits, a run with
// workers could then fail where the one-thread run does not, so there the workers share the one
// arena. Without a limit each keeps its own, so that their small allocations do not wait for
// each other's lock.
void shareArenaUnderAddressLimit()
{
    struct rlimit addressSpace;
    if (::getrlimit(RLIMIT_AS, &addressSpace) != 0 || addressSpace.rlim_cur != RLIM_INFINITY)
        ::mallopt(M_ARENA_MAX, 1);
}

} // namespace

void installProcessPolicy(Program program)
{
    // Before anything else opens a file, which could otherwise be given a standard number.
    const QString failure = holdStandardDescriptors();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", programName(program), qPrintable(failure));
        std::_Exit(1);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    if (program == Program::CommandLine)
        ::signal(SIGPIPE, SIG_IGN);
    shareArenaUnderAddressLimit();
    letSavesFinishOnStop();
}

} // namespace digitprep
