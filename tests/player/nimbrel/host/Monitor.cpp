#include "tests/player/nimbrel/host/Monitor.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <exception>

namespace host
{
namespace
{

constexpr size_t kRecentSteps = 40;
constexpr UINT kFindingExit = 1, kHangExit = 3, kCrashExit = 4;

Monitor* g_monitor = nullptr;

} // namespace

Monitor::Monitor(uint32_t seed, bool keepGoing, std::chrono::milliseconds limit)
    : m_seed{seed}, m_keepGoing{keepGoing}, m_limit{limit}
{
    g_monitor = this;
}

Monitor::~Monitor()
{
    m_stop = true;
    if (m_watchdog.joinable())
        m_watchdog.join();
    g_monitor = nullptr;
}

int64_t Monitor::Now()
{
    return static_cast<int64_t>(GetTickCount64());
}

uint64_t Monitor::Step(const Caller& caller, const std::string& what)
{
    const uint64_t step = ++m_steps;
    const std::lock_guard lock{m_lock};
    m_recent.push_back("step " + std::to_string(step) + ", thread " + std::to_string(caller.index) + ": " + what);
    if (m_recent.size() > kRecentSteps)
        m_recent.pop_front();
    return step;
}

void Monitor::PrintSteps() const
{
    std::fprintf(stderr, "seed %u; the last steps, oldest first:\n", m_seed);
    for (const std::string& step : m_recent)
        std::fprintf(stderr, "  %s\n", step.c_str());
    std::fflush(stderr);
}

void Monitor::Finding(const std::string& what)
{
    const uint64_t count = ++m_findings;
    const std::lock_guard lock{m_lock};
    if (count <= 20)
    {
        std::fprintf(stderr, "FINDING at step %llu, seed %u: %s\n", static_cast<unsigned long long>(m_steps.load()),
                     m_seed, what.c_str());
        PrintSteps();
    }
    if (!m_keepGoing)
        TerminateProcess(GetCurrentProcess(), kFindingExit);
}

uint64_t Monitor::TotalCalls() const
{
    uint64_t total = 0;
    for (const auto& calls : m_calls)
        total += calls.load(std::memory_order_relaxed);
    return total;
}

void Monitor::Count(const std::string& figure, uint64_t amount)
{
    const std::lock_guard lock{m_lock};
    m_figures[figure] += amount;
}

void Monitor::PrintFigures(std::chrono::steady_clock::duration elapsed) const
{
    const std::lock_guard lock{m_lock};
    uint64_t total = 0;
    for (const auto& calls : m_calls)
        total += calls;
    std::printf("seed %u, %.1f minutes, %llu steps, %llu export calls, %llu findings\n", m_seed,
                std::chrono::duration<double>(elapsed).count() / 60, static_cast<unsigned long long>(m_steps.load()),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(m_findings.load()));
    std::printf("calls by export:\n");
    for (size_t i = 0; i < m_calls.size(); ++i)
        std::printf("  %-26s %llu\n", test::ExportNames()[i].c_str(), static_cast<unsigned long long>(m_calls[i]));
    std::printf("figures:\n");
    for (const auto& [figure, amount] : m_figures)
        std::printf("  %-50s %llu\n", figure.c_str(), static_cast<unsigned long long>(amount));
    std::fflush(stdout);
}

void Monitor::StartWatchdog(const std::deque<Caller>* callers)
{
    m_callers = callers;
    m_watchdog = std::thread{[this] { WatchLoop(); }};
}

void Monitor::WatchLoop()
{
    while (!m_stop)
    {
        Sleep(100);
        for (const Caller& caller : *m_callers)
        {
            const int inside = caller.inside;
            if (inside < 0 || Now() - caller.since < m_limit.count())
                continue;
            const std::lock_guard lock{m_lock};
            std::fprintf(stderr, "FINDING at step %llu, seed %u: %s on player %d has not returned within %lld ms\n",
                         static_cast<unsigned long long>(m_steps.load()), m_seed,
                         test::ExportNames()[static_cast<size_t>(inside)].c_str(), caller.player.load(),
                         static_cast<long long>(m_limit.count()));
            PrintSteps();
            TerminateProcess(GetCurrentProcess(), kHangExit);
        }
    }
}

bool Monitor::LockForReport()
{
    // The other threads go on while a crash is reported: the steps are printed if their lock comes soon.
    for (int tries = 0; tries < 500; ++tries, Sleep(1))
        if (m_lock.try_lock())
            return true;
    return false;
}

LONG WINAPI Monitor::OnUnhandled(EXCEPTION_POINTERS* exception)
{
    if (g_monitor)
    {
        void* const address = exception->ExceptionRecord->ExceptionAddress;
        HMODULE module = nullptr;
        char name[MAX_PATH] = "?";
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<const char*>(address), &module))
            GetModuleFileNameA(module, name, sizeof name);
        const bool locked = g_monitor->LockForReport();
        std::fprintf(
            stderr, "FINDING at step %llu, seed %u: exception 0x%08lx at %p (%s + 0x%llx) on thread %lu\n",
            static_cast<unsigned long long>(g_monitor->m_steps.load()), g_monitor->m_seed,
            exception->ExceptionRecord->ExceptionCode, address, name,
            static_cast<unsigned long long>(static_cast<const char*>(address) - reinterpret_cast<const char*>(module)),
            GetCurrentThreadId());
        // Words on the stack that point into a module are likely return addresses: where the fault was called from.
#ifdef _WIN64
        const auto* stack = reinterpret_cast<const uintptr_t*>(exception->ContextRecord->Rsp);
#else
        const auto* stack = reinterpret_cast<const uintptr_t*>(exception->ContextRecord->Esp);
#endif
        for (int word = 0; word < 256; ++word)
        {
            MEMORY_BASIC_INFORMATION region{};
            if (!VirtualQuery(stack + word, &region, sizeof region) || region.State != MEM_COMMIT)
                break;
            HMODULE caller = nullptr;
            char callerName[MAX_PATH] = "";
            if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<const char*>(stack[word]), &caller) &&
                GetModuleFileNameA(caller, callerName, sizeof callerName))
                std::fprintf(stderr, "  stack: %s + 0x%llx\n", callerName,
                             static_cast<unsigned long long>(stack[word] - reinterpret_cast<uintptr_t>(caller)));
        }
        if (locked)
            g_monitor->PrintSteps();
    }
    TerminateProcess(GetCurrentProcess(), kCrashExit);
    return EXCEPTION_EXECUTE_HANDLER;
}

void Monitor::CatchCrashes()
{
    SetUnhandledExceptionFilter(OnUnhandled);
    const auto abortHandler = [](int) {
        if (g_monitor)
        {
            const bool locked = g_monitor->LockForReport();
            std::fprintf(stderr, "FINDING at step %llu, seed %u: the process aborted\n",
                         static_cast<unsigned long long>(g_monitor->m_steps.load()), g_monitor->m_seed);
            if (locked)
                g_monitor->PrintSteps();
        }
        TerminateProcess(GetCurrentProcess(), kCrashExit);
    };
    std::signal(SIGABRT, abortHandler);
    std::set_terminate([] {
        std::fprintf(stderr, "FINDING: the host's own code threw\n");
        std::abort();
    });
}

} // namespace host
