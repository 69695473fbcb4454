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
