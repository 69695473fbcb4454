/*
 * Runs a VideoFramePlayer on its own thread between a real record queue and a real slot ring, with
 * a fake decoder in place of the codec. A test posts commands, pushes records whose first byte
 * identifies them, and takes pictures out of the ring as a display would. The decoder, the flag
 * callback and Take write to one event list, from which the order across threads is read.
 */
#include "player/nimbrel/FrameQueue.h"
#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/ShareBuf.h"
#include "player/nimbrel/VideoFramePlayer.h"
#include "player/nimbrel/VideoStreamDecoder.h"
#include "tarn/memory/mem_allocator"
#include "tests/support/Support.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace test
{
namespace
{

/// What happened, in order, on the frame player's thread and the test's.
struct Events
{
    void Add(std::string event)
    {
        const std::lock_guard lock{mutex};
        list.push_back(std::move(event));
    }
    // Gives the first match, or SIZE_MAX for an event that has not happened, which compares as
    // later than any real index.
    size_t IndexOf(const std::string& event)
    {
        const std::lock_guard lock{mutex};
        for (size_t index = 0; index < list.size(); ++index)
            if (list[index] == event)
                return index;
        return SIZE_MAX;
    }
    std::mutex mutex;
    std::vector<std::string> list;
};

// The decoder factory and the flag callback have no parameter for the fixture, so they find its
// event list here.
Events* g_events = nullptr;
std::atomic<int> g_resets{0};

/// Gives a 16 × 16 grey picture whose luma is the frame's first byte; a frame that begins with 0 gives none.
class FakeDecoder final : public VideoStreamDecoder
{
public:
    int decode(const uint8_t*, int, DecodedFrame*) override { return kVideoError; }
    int next(DecodedFrame*) override { return kVideoNeedMore; }
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override
    {
        const uint8_t value = block->block().data()[0];
        g_events->Add("decode " + std::to_string(value));
        // A frame of 0 is used up without filling a slot, so a queue of such frames can drain
        // while nobody takes pictures.
        if (value == 0)
            return kVideoNeedMore;
        std::fill(std::begin(m_luma), std::end(m_luma), value);
        // 128 is neutral chroma, so the picture is grey whatever the luma.
        std::fill(std::begin(m_chroma), std::end(m_chroma), 128);
        *out = {};
        out->kind = 1;
        out->width = 16;
        out->height = 16;
        out->format = kFormatPlanar;
        // The planes point into this decoder and hold until the next picture overwrites them. Luma
        // is 16 × 16 = 256 bytes; both chroma planes share one array of 8 × 8 = 64.
        out->plane_y = m_luma;
        out->plane_u = m_chroma;
        out->plane_v = m_chroma;
        out->stride_y = 16;
        out->stride_uv = 8;
        return kVideoPicture;
    }
    void reset() override { ++g_resets; }

private:
    uint8_t m_luma[256];
    uint8_t m_chroma[64];
};

VideoStreamDecoder* MakeFake(int type)
{
    // Any stream type but 100 gives no decoder.
    return type == 100 ? new FakeDecoder : nullptr;
}

struct RingDeleter
{
    void operator()(SlotRing* ring) const { DestroySlotRing(ring); }
};

class FramePlayer : public testing::Test
{
protected:
    // The members, the player included, exist before this body runs. The pool and the queue are
    // opened here, before a test posts or pushes anything.
    FramePlayer()
    {
        g_events = &events;
        g_resets = 0;
        pool.reset(tarn::default_allocator::instance(), 20480, 20);
        deque.Open(20);
    }
    // The player holds pointers to the pool, the queue and the ring, so it has to go before them.
    ~FramePlayer() override { player.reset(); }

    /// A picture record whose frame begins with `value`, stamped (stamp, stamp + 1); or a flag record.
    int Push(uint8_t value, int32_t stamp = 0, bool flag = false, bool withData = true)
    {
        VideoFrameInfo info{};
        info.words[0] = value;
        info.words[1] = flag ? -1 : 0;
        info.words[6] = stamp;
        info.words[7] = stamp + 1;
        tarn::shared_ptr<PooledBuffer> buffer;
        // Without data the record carries an empty pointer, which the flag callback sees as null
        // and length 0.
        if (withData)
        {
            buffer = CreatePooledBuffer(100, &pool);
            const Bytes frame(100, value);
            buffer->block().write(frame.data(), 100, true);
        }
        if (deque.PushBack(CreateFrameRecord(buffer, info)) != 0)
        {
            // The refusal is also posted to the player, so that it can report when the queue has
            // room again.
            player->PostQueueFull();
            return -3;
        }
        return 0;
    }

    /// What the display does: the next stored picture's head and luma, then the slot goes.
    bool Take(DecodedFrame* head, uint8_t* luma = nullptr)
    {
        int length = 0;
        uint8_t* slot = nullptr;
        if (!WaitFor([&] { return (slot = PeekSlot(ring.get(), &length)) != nullptr; }, std::chrono::seconds{10}))
            return false;
        // Head and luma are read, and the event is logged, before AdvanceSlot gives the slot up.
        // After that it is the one GetShownSlot returns, and the thread may fill the next.
        std::memcpy(head, slot, sizeof *head);
        if (luma)
            *luma = head->plane_y[0];
        events.Add("shown " + std::to_string(head->plane_y[0]));
        AdvanceSlot(ring.get());
        return true;
    }

    Events events;
    tarn::block_pool pool;
    FrameDeque deque;
    // Has to stay above `player`, whose initialiser takes ring.get(): members are initialised in
    // the order they are declared.
    std::unique_ptr<SlotRing, RingDeleter> ring{CreateSlotRing(static_cast<int>(kFrameSlotSize), 1)};
    std::unique_ptr<VideoFramePlayer> player{VideoFramePlayer::Create(&pool, &deque, ring.get(), MakeFake)};
};

TEST_F(FramePlayer, HandsAFlagBackInOrderWithThePicturesAroundIt)
{
    ASSERT_TRUE(player);
    struct Flag
    {
        static void Seen(const void* data, int length, const VideoFrameInfo* record, void* user)
        {
            auto* self = static_cast<Flag*>(user);
            self->data = data;
            self->length = length;
            g_events->Add("flag " + std::to_string(record->words[0]));
        }
        // Starting values that the callback must replace: the null and 0 expected at the end prove
        // that it ran.
        const void* data = reinterpret_cast<void*>(1);
        int length = -1;
    } flag;
    player->PostStreamType(100);
    player->PostFlagCallback(Flag::Seen, &flag);
    player->PostPlay();
    ASSERT_EQ(Push(10, 1000), 0);
    ASSERT_EQ(Push(77, 0, true, false), 0);
    ASSERT_EQ(Push(20, 2000), 0);

    DecodedFrame head{};
    uint8_t luma = 0;
    ASSERT_TRUE(Take(&head, &luma));
    EXPECT_EQ(luma, 10);
    EXPECT_EQ(head.stamped, 1);
    EXPECT_EQ(head.stamp[0], 1000);
    EXPECT_EQ(head.stamp[1], 1001);
    ASSERT_TRUE(Take(&head, &luma));
    EXPECT_EQ(luma, 20);
    EXPECT_EQ(head.stamp[0], 2000);
    EXPECT_LT(events.IndexOf("decode 10"), events.IndexOf("flag 77"));
    EXPECT_LT(events.IndexOf("flag 77"), events.IndexOf("decode 20"));
    // These fields are plain, not atomic. They can be read here because picture 20 has been taken,
    // and the flag was handed back before that picture was decoded.
    EXPECT_EQ(flag.data, nullptr);
    EXPECT_EQ(flag.length, 0);
}

TEST_F(FramePlayer, TellsARefusedCallerOnceTheQueueHasDrained)
{
    ASSERT_TRUE(player);
    struct Drained
    {
        static void Seen(int queued, void* user)
        {
            auto* self = static_cast<Drained*>(user);
            // Stored before `calls` goes up, so a test that sees the call also sees its number.
            self->queued = queued;
            ++self->calls;
        }
        std::atomic<int> calls{0};
        std::atomic<int> queued{-1};
    } drained;
    player->PostStreamType(100);
    player->PostDequeCallback(Drained::Seen, &drained);
    // Stopped: nothing is taken, so the 21st record is refused.
    for (int record = 0; record < 20; ++record)
        ASSERT_EQ(Push(0), 0);
    EXPECT_EQ(Push(0), -3);
    player->PostPlay();
    ASSERT_TRUE(WaitFor([&] { return drained.calls == 1; }));
    // With 20 records queued, at least five have to be gone before the player reports.
    EXPECT_LE(drained.queued, 15);
    ASSERT_TRUE(WaitFor([&] {
        int count = 0;
        deque.Count(&count);
        return count == 0;
    }));
    // Checked once the queue is empty, so that a second report during the rest of the drain would
    // show.
    EXPECT_EQ(drained.calls, 1);
}

TEST_F(FramePlayer, DecodesOneMorePictureWhilePausedAndKeepsRecordsWithoutDecoder)
{
    ASSERT_TRUE(player);
    player->PostPlay();
    ASSERT_EQ(Push(30), 0);
    // An absence cannot be waited for, so the thread gets 100 ms in which it could wrongly decode.
    Sleep(100);
    EXPECT_EQ(events.IndexOf("decode 30"), SIZE_MAX) << "no decoder yet: the record waits";
    player->PostStreamType(100);
    // Pausing does not stop the refill of a free slot: 30 fills the single slot, and 31 is decoded
    // once Take has emptied it.
    player->PostPause();
    ASSERT_EQ(Push(31), 0);
    ASSERT_TRUE(WaitFor([&] { return events.IndexOf("decode 30") != SIZE_MAX; }));
    Sleep(100);
    EXPECT_EQ(events.IndexOf("decode 31"), SIZE_MAX) << "the one slot is full until the display takes it";
    DecodedFrame head{};
    ASSERT_TRUE(Take(&head));
    EXPECT_TRUE(WaitFor([&] { return events.IndexOf("decode 31") != SIZE_MAX; }));
}

TEST_F(FramePlayer, AfterAStopTheShownPictureStaysAndTheNextGoesIntoAFreshSlot)
{
    ASSERT_TRUE(player);
    player->PostStreamType(100);
    player->PostPlay();
    ASSERT_EQ(Push(40), 0);
    DecodedFrame head{};
    uint8_t luma = 0;
    ASSERT_TRUE(Take(&head, &luma));
    // The thread has reserved the ring's other slot for the next picture by now.
    Sleep(50);
    ASSERT_EQ(player->Stop(), 0);
    // Read right after Stop returns, so the decoder must have been reset by then, not at some
    // later time.
    EXPECT_EQ(g_resets, 1);
    player->PostPlay();
    ASSERT_EQ(Push(50), 0);
    int length = 0;
    // Peeks rather than takes: Take would make picture 50 the shown one before the check on 40.
    ASSERT_TRUE(WaitFor([&] { return PeekSlot(ring.get(), &length) != nullptr; }));
    // The pixels follow the DecodedFrame head in the slot, so this index is the first luma byte.
    EXPECT_EQ(GetShownSlot(ring.get(), &length)[sizeof(DecodedFrame)], 40) << "the shown picture is intact";
    ASSERT_TRUE(Take(&head, &luma));
    EXPECT_EQ(luma, 50);
}

} // namespace
} // namespace test
