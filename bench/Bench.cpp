/*
 * Takes the readings that the benchmarks measure with and prints their results. The processor-time
 * readings turn FILETIME counts into seconds and give 0 when the system call fails. Every report
 * line goes out through Line, which keeps the columns aligned. No state is kept between calls, so
 * a caller reads before and after its work and subtracts.
 */
#include "bench/Bench.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench
{

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessSeconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME& time) {
        // A FILETIME counts steps of 100 ns in two 32-bit halves, so 1e7 make a second: low
        // 25,000,000 with high 0 gives 2.5.
        return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double ThreadSeconds(void* thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME& time) {
        return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double ThreadSeconds()
{
    // The pseudo handle stands for whichever thread calls, and needs no closing.
    return ThreadSeconds(GetCurrentThread());
}

size_t PrivateBytes()
{
    // The regions that the process committed for itself; Wine's process counters leave this figure out.
    size_t committed = 0;
    MEMORY_BASIC_INFORMATION region{};
    // Each step lands on the next region's base; past the last user address VirtualQuery returns
    // 0, which ends the walk.
    for (auto* at = static_cast<uint8_t*>(nullptr); VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<uint8_t*>(region.BaseAddress) + region.RegionSize)
    {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            committed += region.RegionSize;
    }
    return committed;
}

double Option(int argc, char** argv, const std::string& name, double fallback)
{
    // The bound leaves room for a value: a name given as the last argument is ignored. The first
    // match wins.
    for (int index = 1; index + 1 < argc; ++index)
    {
        if (argv[index] == "--" + name)
            return std::atof(argv[index + 1]);
    }
    return fallback;
}

double Budget(int argc, char** argv, double full)
{
    return Option(argc, argv, "seconds", full);
}

namespace
{

void Line(const std::string& what, const std::string& figures, const char* verdict)
{
    std::printf("%-58s %-66s %s\n", what.c_str(), figures.c_str(), verdict);
    std::fflush(stdout);
}

} // namespace

void Compare(const std::string& what, double ours, double bare, const std::string& unit, double goal,
             bool higherIsBetter, const std::string& counterpart)
{
    // Either way a larger ratio is better: 95 against a bare 100 gives 0.95, and, when lower is
    // better, 2.0 against 1.8 gives 0.90.
    const double ratio = higherIsBetter ? ours / bare : bare / ours;
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.1f %s, %s %.1f: %.3f (goal %.2f)", ours, unit.c_str(),
                  counterpart.c_str(), bare, ratio, goal);
    Line(what, figures, ratio >= goal ? "met" : "NOT MET");
}

void Verdict(const std::string& what, const std::string& figures, bool met)
{
    Line(what, figures, met ? "met" : "NOT MET");
}

void Memory(const std::string& what, size_t baseline, size_t warm, size_t end, int streams, const std::string& kind)
{
    const auto megabytes = [](double bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
        return std::string{text};
    };
    const double perStream = (double(end) - double(baseline)) / streams;
    // Subtracted as doubles, since size_t would wrap if memory had shrunk after the warm-up.
    const double growth = double(end) - double(warm);
    char figures[200];
    std::snprintf(figures, sizeof figures, "%s once warm, %s at the end; %s a stream", megabytes(double(warm)).c_str(),
                  megabytes(double(end)).c_str(), megabytes(perStream).c_str());
    // With 20 MB before, 148 MB at the end and 64 streams, a stream takes 2 MB, growth may reach
    // 2.56 MB, and 990 streams fit.
    Verdict(what + ": memory flat", figures, growth <= 0.02 * (double(end) - double(baseline)));
    // The rest of a 32-bit process is about what this one had before its streams.
    std::snprintf(figures, sizeof figures, "about %.0f (2 GB less %s, at %s each)",
                  (2e9 - double(baseline)) / perStream, megabytes(double(baseline)).c_str(),
                  megabytes(perStream).c_str());
    Note("streams of " + kind + " in a 32-bit process", figures);
}

void Note(const std::string& what, const std::string& figures)
{
    Line(what, figures, "");
}

} // namespace bench
