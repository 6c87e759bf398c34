#pragma once

// The exit status of digitprep-batch.
enum ExitStatus { kSuccess = 0, kFailed = 1, kBadUsage = 2, kSomeMissing = 3 };
