/*
 * Reads time straight from the system; the millisecond count is cut to 32 bits and wraps after
 * about 49.7 days.
 */
#include "kaer/Clock.h"

#include "win/Win32.h"

#include <ctime>

namespace kaer
{

void Clock::Start() {}

uint32_t Clock::Milliseconds()
{
    return static_cast<uint32_t>(GetTickCount64());
}

int32_t Clock::Seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

uint32_t Clock::RealSpan(uint32_t clockMilliseconds)
{
    return clockMilliseconds;
}

} // namespace kaer
