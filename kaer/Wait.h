#pragma once

#include "win/Win32.h"

#include <cstdint>

namespace kaer
{

constexpr int32_t kWaitSignalled = 0;
constexpr int32_t kWaitAbandoned = 128;
constexpr int32_t kWaitTimedOut = 258;

/// Waits for `handle` up to `milliseconds` (INFINITE: no limit) while dispatching the calling thread's window
/// messages, so that a caller that owns windows is not frozen. 0 when signalled, 128 when abandoned, 258 on time-out
/// or failure.
int32_t WaitWithMessages(HANDLE handle, DWORD milliseconds);

} // namespace kaer
