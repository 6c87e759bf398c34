#pragma once

namespace digitprep {

// What each program sets for the whole process, once, first thing in main; the core itself
// changes nothing process-wide.
enum class Program { Window, CommandLine };

// Opens /dev/null on any of standard input, output and error that the program was started
// without, so that no file it opens later takes their number: with standard output closed the
// log goes nowhere and the run is otherwise what it would be. Makes a write past the file size
// limit (ulimit -f) fail with "File too large" instead of killing the process with no word of
// which file; under a limit on address space (ulimit -v) lets worker threads share one memory
// arena, so a run with workers fits where a one-thread run fits; has large blocks of memory
// handed back to the system as they are freed, so that no thread's arena keeps what its large
// bitmaps held; has every stop signal first let
// the saves under way finish (see programs/stopsignals.h). The command line also ignores
// SIGPIPE, so that a reader of the log that goes away (a pipe into head) cannot end the run
// part-way: its failed writes are reported once the run is over. When /dev/null cannot be opened
// in place of a closed descriptor the program ends at once with status 1, saying why on standard
// error when that is open.
void installProcessPolicy(Program program);

} // namespace digitprep
