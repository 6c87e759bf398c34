#include "programs/processpolicy.h"

#include "programs/standarddescriptors.h"
#include "programs/programanswer.h"
#include "programs/stopsignals.h"

#include <csignal>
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

// Large blocks (a big bitmap's plane) are mapped on their own and handed back to the system as
// soon as they are freed. Left to itself, the C library raises that threshold to the size of the
// largest block freed so far and from then on serves such blocks from the arenas, where each
// thread's arena held on to what its large bitmaps had freed: a run with workers over large scans
// grew by hundreds of megabytes a second, and under a limit on address space failed where a
// one-thread run fits.
void mapLargeBlocks()
{
    constexpr int kMappedFromBytes = 256 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
}

} // namespace

void installProcessPolicy(Program program)
{
    // Before anything else opens a file, which could otherwise be given a standard number.
    const QString failure = holdStandardDescriptors();
    if (!failure.isEmpty()) {
        printProblem(programName(program), failure);
        std::_Exit(1);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    if (program == Program::CommandLine)
        ::signal(SIGPIPE, SIG_IGN);
    shareArenaUnderAddressLimit();
    mapLargeBlocks();
    letSavesFinishOnStop();
}

} // namespace digitprep
