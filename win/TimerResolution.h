#pragma once

#include "win/Win32.h"

#include <mmsystem.h>

namespace win
{

/// Holds the system timer at 1 ms. Without it Windows rounds every short wait up to 15.6 ms.
class TimerResolution
{
public:
    TimerResolution() { timeBeginPeriod(1); }
    ~TimerResolution() { timeEndPeriod(1); }
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};

} // namespace win
