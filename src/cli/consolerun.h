#pragma once

#include "plan/exitstatus.h"

struct Options;
struct RunPlan;
class RunRecords;

namespace digitprep {
class RunContext;
}

// The "Begin" button's run over each folder of plan in turn: the data file is deleted once, then
// every folder's digits are appended to it, each item's 16 x 16 file written where the plan puts
// it. With more than one job the digits are worked out, and their 16 x 16 files saved, on that
// many threads ahead of the run, which writes the log, the messages and the data file itself, in
// the order of a one-thread run. The records are fed as the run goes and saved at its end.
// Returns the exit status; the log and every message are on the console.
ExitStatus runOnConsole(const RunPlan &plan, const Options &options, RunRecords &records,
                        digitprep::RunContext &context);
