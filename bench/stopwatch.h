#pragma once

#include <chrono>

namespace bench {

// Wall-clock seconds on the monotonic clock.
class Stopwatch
{
public:
    // Seconds since the stopwatch was made or last lapped; starts the next lap.
    double lap()
    {
        const Clock::time_point now = Clock::now();
        const std::chrono::duration<double> elapsed = now - start_;
        start_ = now;
        return elapsed.count();
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

} // namespace bench
