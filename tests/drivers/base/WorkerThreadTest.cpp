#include "plugin/WorkerThread.h"
#include "tests/support/Support.h"

#include <atomic>

namespace test
{
namespace
{

struct Counter
{
    static int32_t __stdcall Count(void* user, int32_t result)
    {
        ++static_cast<Counter*>(user)->calls;
        return result;
    }

    std::atomic<int> calls = 0;
};

TEST(WorkerThread, CallsUntilStoppedAndStartsAgainAfterwards)
{
    Counter counter;
    CWorkerThread thread;
    thread.Stop(); // nothing runs: returns at once
    thread.SetCallback(Counter::Count, &counter, CWorkerThread::kContinue);
    for (int round = 0; round < 3; ++round)
    {
        const int before = counter.calls;
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitFor([&] { return counter.calls >= before + 5; }));
        thread.Stop();
        const int stopped = counter.calls;
        Sleep(20);
        EXPECT_EQ(counter.calls, stopped) << "no call after Stop";
    }
}

TEST(WorkerThread, EndsWhenTheCallbackSaysSo)
{
    Counter counter;
    CWorkerThread thread;
    thread.SetCallback(Counter::Count, &counter, CWorkerThread::kFinish);
    thread.SetPeriod(0);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return counter.calls == 1; }));
    Sleep(20);
    EXPECT_EQ(counter.calls, 1);
    thread.Stop();
    thread.Stop();
}

TEST(WorkerThread, WaitsItsPeriodBetweenCalls)
{
    // A loose bound both ways: a busy system delays a wake-up, but neither skips the wait nor rounds it up to 15.6 ms.
    for (const uint32_t period : {1u, 20u})
    {
        Counter counter;
        CWorkerThread thread;
        thread.SetCallback(Counter::Count, &counter, CWorkerThread::kContinue);
        thread.SetPeriod(period);
        const ULONGLONG start = GetTickCount64();
        ASSERT_TRUE(thread.Start());
        Sleep(400); // the time over which the calls are counted
        thread.Stop();
        const double elapsed = double(GetTickCount64() - start), calls = counter.calls;
        EXPECT_LE(calls, 2 * elapsed / period + 2) << "period " << period;
        EXPECT_GE(calls, elapsed / period / 6) << "period " << period;
    }
}

TEST(WorkerThread, DestructionStopsARunningThread)
{
    Counter counter;
    {
        CWorkerThread thread;
        thread.SetCallback(Counter::Count, &counter, CWorkerThread::kContinue);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitFor([&] { return counter.calls > 0; }));
    }
    const int stopped = counter.calls;
    Sleep(20);
    EXPECT_EQ(counter.calls, stopped);
}

} // namespace
} // namespace test
