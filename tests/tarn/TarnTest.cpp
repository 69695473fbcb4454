#include "tarn/memory/mem_allocator"
#include "tarn/smart_ptr/shared_ptr"
#include "tarn/system/error_category"
#include "tarn/utils/once"
#include "tests/support/Host.h"

#include <atomic>
#include <thread>

namespace test
{
namespace
{

struct Counted
{
    explicit Counted(std::atomic<int>& counter) : deleted{counter} {}
    virtual ~Counted() { ++deleted; }
    std::atomic<int>& deleted;
};

struct Derived : Counted
{
    using Counted::Counted;
};

TEST(SharedPtr, EmptyPointersHaveNoCountAndCopiesShareOne)
{
    const tarn::shared_ptr<Counted> empty;
    const tarn::shared_ptr<Counted> copy = empty;
    EXPECT_FALSE(copy.valid());
    EXPECT_EQ(copy.use_count(), 0);
    EXPECT_EQ(tarn::shared_ptr<Counted>{nullptr}.use_count(), 0);

    std::atomic<int> deleted{0};
    {
        tarn::shared_ptr<Counted> first{new Derived{deleted}};
        tarn::shared_ptr<Counted> second = first;
        EXPECT_EQ(second.use_count(), 2);
        second = empty;
        EXPECT_EQ(first.use_count(), 1);
        first.reset(new Counted{deleted});
        EXPECT_EQ(deleted, 1) << "the old object goes when its last pointer takes another";
    }
    EXPECT_EQ(deleted, 2);
}

TEST(SharedPtr, TheLastReleaseOnAnyThreadDeletesOnce)
{
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> deleted{0};
        std::vector<std::thread> threads;
        {
            const tarn::shared_ptr<Counted> shared{new Counted{deleted}};
            for (int thread = 0; thread < 8; ++thread)
                threads.emplace_back([copy = shared] {
                    for (int i = 0; i < 2000; ++i)
                        const tarn::shared_ptr<Counted> local = copy;
                });
        }
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(deleted, 1);
    }
}

TEST(SharedPtrDeathTest, MisuseEndsTheProcessWithTheReport)
{
    EXPECT_DEATH(
        {
            tarn::shared_ptr<int> held{new int{1}};
            held.reset(held.get());
        },
        "assertion failed: get\\(\\) != px, file tarn/smart_ptr/shared_ptr, line 291\n");
    EXPECT_DEATH(tarn::shared_ptr<int>{}.reset(nullptr), "get\\(\\) != px, file tarn/smart_ptr/shared_ptr, line 291");
    EXPECT_DEATH(*tarn::shared_ptr<int>{}, "assertion failed: valid\\(\\), file tarn/smart_ptr/shared_ptr, line 238\n");
}

TEST(DefaultAllocator, ThreadsAskingFirstAtOnceShareOneObject)
{
    std::vector<tarn::mem_allocator*> seen(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t thread = 0; thread < seen.size(); ++thread)
        threads.emplace_back([&, thread] {
            while (!go)
                std::this_thread::yield();
            seen[thread] = tarn::default_allocator::instance().get();
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::ranges::count(seen, seen[0]), 8);

    tarn::mem_allocator& heap = *tarn::default_allocator::instance();
    void* p = heap.allocate(100);
    EXPECT_NE(p, nullptr);
    heap.deallocate(p, 100);
    EXPECT_FALSE(heap.pooled());
    EXPECT_FALSE(heap.exceeds(1u << 31));
    EXPECT_EQ(heap.statistic(1, 2, 3, 4), 0u);
}

TEST(Once, TheMutexNameCarriesProcessAndFlagLowestDigitFirst)
{
    EXPECT_EQ(tarn::once_mutex_name(0x00001A2F, 0x00AB1234),
              L"ONCE{36D1C5A3-9FA6-4291-8AFB-A9027550F0C6}?2:100004321;:00");
    EXPECT_EQ(tarn::once_mutex_name(0, 0).size(), 58u);
}

std::atomic<int> g_runs{0};
std::atomic<bool> g_running{false};

void SlowAction()
{
    EXPECT_FALSE(g_running.exchange(true)) << "two runs at once";
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    ++g_runs;
    g_running = false;
}

TEST(Once, ThreadsAtOnceRunTheActionOnceAndAllReturnAfterIt)
{
    volatile int32_t flag = 0;
    std::vector<std::thread> threads;
    std::atomic<int> returnedAfterRun{0};
    for (int thread = 0; thread < 6; ++thread)
        threads.emplace_back([&] {
            tarn::call_once(&SlowAction, &flag);
            returnedAfterRun += g_runs.load();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(returnedAfterRun, 6);
    EXPECT_EQ(flag, tarn::once_done);
    tarn::call_once(&SlowAction, &flag);
    EXPECT_EQ(g_runs, 1);
}

TEST(Once, ADoneFlagTakesNoLock)
{
    volatile int32_t flag = tarn::once_done;
    std::atomic<bool> held{false}, done{false};
    std::thread holder{[&] {
        const tarn::once_lock lock{&flag};
        held = true;
        while (!done)
            std::this_thread::yield();
    }};
    while (!held)
        std::this_thread::yield();
    std::thread caller{[&] {
        tarn::call_once(&SlowAction, &flag);
        done = true;
    }};
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, std::chrono::seconds{20})) << "it waited for the flag's mutex";
    done = true;
    caller.join();
    holder.join();
}

int g_attempts = 0;

void FailsFirst()
{
    if (++g_attempts == 1)
        throw std::runtime_error{"not yet"};
}

TEST(Once, AThrowingActionLeavesTheFlagForTheNextCaller)
{
    volatile int32_t flag = 0;
    EXPECT_THROW(tarn::call_once(&FailsFirst, &flag), std::runtime_error);
    EXPECT_EQ(flag, 0);
    tarn::call_once(&FailsFirst, &flag);
    EXPECT_EQ(g_attempts, 2);
    EXPECT_EQ(flag, tarn::once_done);
}

TEST(AtExit, UnloadRunsTheActionsLastFirstAndTheSingletonIsDeadAfterItsTeardown)
{
    std::string log;
    {
        win::Library probe = Load("tarn_probe.dll");
        const auto start = win::FindExport<void (*)(std::string*)>(probe.Get(), "ProbeStart");
        ASSERT_NE(start, nullptr);
        start(&log);
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(log, "c b a:dead reference error@63");
}

TEST(ErrorCategory, NamesAndTexts)
{
    EXPECT_STREQ(tarn::generic_category().name(), "generic");
    EXPECT_STREQ(tarn::system_category().name(), "system");
    EXPECT_EQ(tarn::generic_category().message(5), "");
    EXPECT_EQ(tarn::system_category().message(0x2FFFFFFF), "Unknown system error");
    EXPECT_NE(tarn::system_category().message(ERROR_ACCESS_DENIED), "Unknown system error");
    EXPECT_TRUE(tarn::system_category().succeeded(0));
    EXPECT_FALSE(tarn::generic_category().succeeded(1));
    EXPECT_EQ(tarn::system_category().translate(1, 7), 7);
}

} // namespace
} // namespace test
