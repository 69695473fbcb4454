#pragma once

#include <cstdint>

namespace kaer
{

/// The time of the client's timing rules: heartbeats, idle limits, liveness, re-login, media recovery. It runs at the
/// system's pace unless the environment variable KORVANE_KAER_CLOCK_RATE, read by AVC_Initialize, names a whole
/// factor from 1 to 1000 by which it runs faster; test rigs use that to pass minutes in seconds.
/// Waits for network replies and send completions are real time whatever the rate.
class Clock
{
public:
    /// Reads the rate from the environment and starts the clock's time line afresh.
    static void Start();

    /// Milliseconds on the clock's own line (unsigned, wraps).
    static uint32_t Milliseconds();
    /// Seconds since 1970 on the clock's line: the real time at Start plus the clock's elapsed time.
    static int32_t Seconds();
    /// Real milliseconds that pass while the clock advances by `clockMilliseconds`; at least 1 for a non-zero span.
    static uint32_t RealSpan(uint32_t clockMilliseconds);
    static uint32_t Rate();
};

} // namespace kaer
