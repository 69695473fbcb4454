// The client's clock for tests: the environment variable KORVANE_KAER_CLOCK_RATE, read by AVC_Initialize, names a
// whole factor from 1 to 1000 by which it runs faster than the system's, so that minutes of the timing rules pass in
// seconds.
#include "kaer/Clock.h"

#include "win/Win32.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace kaer
{
namespace
{

constexpr uint32_t kMaxRate = 1000;

std::atomic<uint32_t> g_rate{1};
std::atomic<uint64_t> g_startTicks{GetTickCount64()};
std::atomic<int64_t> g_startSeconds{static_cast<int64_t>(std::time(nullptr))};

uint64_t ElapsedClockMilliseconds()
{
    return (GetTickCount64() - g_startTicks.load()) * g_rate.load();
}

} // namespace

void Clock::Start()
{
    uint32_t rate = 1;
    char text[16] = {};
    if (GetEnvironmentVariableA("KORVANE_KAER_CLOCK_RATE", text, sizeof text) - 1 < sizeof text - 1)
    {
        const long value = std::strtol(text, nullptr, 10);
        if (value >= 1 && value <= static_cast<long>(kMaxRate))
            rate = static_cast<uint32_t>(value);
    }
    g_startTicks = GetTickCount64();
    g_startSeconds = static_cast<int64_t>(std::time(nullptr));
    g_rate = rate;
}

uint32_t Clock::Milliseconds()
{
    return static_cast<uint32_t>(ElapsedClockMilliseconds());
}

int32_t Clock::Seconds()
{
    return static_cast<int32_t>(g_startSeconds.load() + static_cast<int64_t>(ElapsedClockMilliseconds() / 1000));
}

uint32_t Clock::RealSpan(uint32_t clockMilliseconds)
{
    if (clockMilliseconds == 0)
        return 0;
    const uint32_t real = clockMilliseconds / g_rate.load();
    return real ? real : 1;
}

} // namespace kaer
