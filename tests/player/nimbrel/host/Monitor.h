#pragma once

// The randomized host's record of what it did and found: every export call is counted and watched, the last steps are
// kept for the report of a finding, and a watchdog reports a call that has not returned within its limit.

#include "tests/player/nimbrel/exports/NimbrelApi.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace host
{

enum class Export : int
{
#define ENUMERATE(name) name,
    NIMBREL_EXPORTS(ENUMERATE)
#undef ENUMERATE
    Count
};

/// One thread that calls exports; the watchdog reads what it is inside.
struct Caller
{
    std::atomic<int> inside{-1}; ///< the export being called, -1 none
    std::atomic<int64_t> since{0};
    std::atomic<int> player{-1};
    int index = 0;
};

class Monitor
{
public:
    /// `keepGoing`: a wrong picture, block or result is counted and reported, and the run goes on; a crash or a call
    /// that does not return ends the run whatever this says.
    Monitor(uint32_t seed, bool keepGoing, std::chrono::milliseconds limit);
    ~Monitor();

    /// Runs one export call on the caller's behalf; a call longer than the limit is a finding.
    template <class Call>
    auto Watch(Caller& caller, Export which, int player, Call call)
    {
        caller.player = player;
        caller.since = Now();
        caller.inside = static_cast<int>(which);
        const auto result = call();
        caller.inside = -1;
        m_calls[static_cast<size_t>(which)].fetch_add(1, std::memory_order_relaxed);
        return result;
    }

    /// A step of the run, numbered; the last ones are printed with a finding.
    uint64_t Step(const Caller& caller, const std::string& what);
    /// Reports a finding with the seed and the last steps; ends the run unless it keeps going.
    void Finding(const std::string& what);
    uint64_t FindingCount() const { return m_findings; }
    uint64_t TotalCalls() const;

    void Count(const std::string& figure, uint64_t amount = 1);
    void PrintFigures(std::chrono::steady_clock::duration elapsed) const;

    /// Watches these callers until the monitor is destroyed.
    void StartWatchdog(const std::deque<Caller>* callers);
    /// Prints a crash with the run's steps before the process ends; set once for the process.
    void CatchCrashes();

private:
    static int64_t Now();
    void PrintSteps() const;
    bool LockForReport();
    static LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* exception);
    void WatchLoop();

    const uint32_t m_seed;
    const bool m_keepGoing;
    const std::chrono::milliseconds m_limit;
    std::array<std::atomic<uint64_t>, static_cast<size_t>(Export::Count)> m_calls{};
    std::atomic<uint64_t> m_steps{0};
    std::atomic<uint64_t> m_findings{0};
    mutable std::mutex m_lock; ///< guards the three below
    std::deque<std::string> m_recent;
    std::map<std::string, uint64_t> m_figures;
    bool m_printing = false;
    const std::deque<Caller>* m_callers = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_watchdog;
};

} // namespace host
