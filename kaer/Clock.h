#pragma once

#include <cstdint>

namespace kaer
{

/// The time of the client's timing rules: heartbeats, idle limits, liveness, re-login, media recovery. The library
/// links the system's clock; waits for network replies and send completions do not use it and are always real time.
class Clock
{
public:
    /// Starts the clock's time line afresh; called by AVC_Initialize.
    static void Start();

    /// Milliseconds on the clock's line (unsigned, wraps).
    static uint32_t Milliseconds();
    /// Seconds since 1970 on the clock's line.
    static int32_t Seconds();
    /// Real milliseconds that pass while the clock advances by `clockMilliseconds`.
    static uint32_t RealSpan(uint32_t clockMilliseconds);
};

} // namespace kaer
