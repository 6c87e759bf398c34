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

void RunContext::finish()
{
    written_.flush();
}

} // namespace digitprep
