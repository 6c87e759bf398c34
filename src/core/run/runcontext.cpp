#include "run/runcontext.h"

#include "base/error.h"

namespace digitprep {

RunContext::~RunContext()
{
    try {
        written_.flush();
    } catch (const Error &) {
    }
}

const RunLock &RunContext::lockFolder(const QString &directory)
{
    if (!lock_ || !lock_->isHeld())
        lock_.emplace(directory);
    return *lock_;
}

void RunContext::finish()
{
    written_.flush();
}

} // namespace digitprep
