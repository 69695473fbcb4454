/*
 * Runs a real frame player between a queue of encoded records and a ring of decoded pictures, and
 * checks what comes out and in which order. Push puts records into the deque, the player's thread
 * decodes them into the ring, and Display empties the ring as a screen would. Callbacks and
 * Display write into one Events log, so its order shows how pictures and flags interleave. The
 * ring queues a single picture, which means the player goes on only as fast as Display takes
 * pictures.
 */
#include "player/nimbrel/FrameStore.h"
#include "player/nimbrel/ShareBuf.h"
#include "player/nimbrel/VideoFramePlayer.h"
#include "tarn/memory/mem_allocator"
#include "tests/player/nimbrel/decode/CodecFraming.h"
#include "tests/support/Support.h"

#include <gtest/gtest.h>

#include <mutex>

namespace test
{
namespace
{

/// What the frame player's thread reports, in the order it happened.
struct Events
{
    // The player takes a plain function and a pointer, so the Events object comes back through
    // self. A flag with stamp 3 and no data is logged as "flag 3 0".
    static void OnFlag(const void* data, int length, const VideoFrameInfo* info, void* self)
    {
        auto& events = *static_cast<Events*>(self);
        const std::lock_guard lock{events.mutex};
        events.log.push_back("flag " + std::to_string(info->words[6]) + " " + std::to_string(length) +
                             (data ? " data" : ""));
    }
    // Logs whether the queue had fallen to 15 records or fewer, as 1 or 0, so a call that came too
    // early reads "drained 0".
    static void OnDrained(int queued, void* self)
    {
        auto& events = *static_cast<Events*>(self);
        const std::lock_guard lock{events.mutex};
        events.log.push_back("drained " + std::to_string(queued <= 15));
    }
    void Note(std::string text)
    {
        const std::lock_guard lock{mutex};
        log.push_back(std::move(text));
    }
    // Returns a copy, because the player's thread may append while the test compares.
    std::vector<std::string> Log() const
    {
        const std::lock_guard lock{mutex};
        return log;
    }

    mutable std::mutex mutex;
    std::vector<std::string> log;
};

struct RingDeleter
{
    void operator()(SlotRing* ring) const { DestroySlotRing(ring); }
};

class FramePlayer : public testing::Test
{
protected:
    FramePlayer()
    {
        pool.reset(tarn::default_allocator::instance(), 20480, 20);
        deque.Open(20);
    }

    // Word 1 set to -1 marks a flag and word 6 carries the stamp. Empty data gives a record
    // without a buffer. A failed assertion here ends only this call, not the test.
    void Push(const Bytes& data, int32_t stamp, bool flag = false)
    {
        VideoFrameInfo info{};
        info.words[1] = flag ? -1 : 0;
        info.words[6] = stamp;
        tarn::shared_ptr<PooledBuffer> buffer;
        if (!data.empty())
        {
            buffer = CreatePooledBuffer(static_cast<uint32_t>(data.size()), &pool);
            buffer->block().write(data.data(), static_cast<uint32_t>(data.size()), true);
        }
        ASSERT_EQ(deque.PushBack(CreateFrameRecord(buffer, info)), 0);
    }

    /// Takes the stored pictures out of the ring as the display does, noting each one's stamp.
    void Display(Events& events, size_t pictures)
    {
        for (size_t shown = 0; shown < pictures; ++shown)
        {
            const uint8_t* slot = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (slot = PeekSlot(ring.get(), nullptr)) != nullptr; }));
            const auto& head = *reinterpret_cast<const DecodedFrame*>(slot);
            // The note must come before the slot is released: once it is free, the player's thread
            // can go on and log the flag that belongs after this picture.
            events.Note("picture " + std::to_string(head.stamp[0]) + " " + std::to_string(head.width));
            AdvanceSlot(ring.get());
        }
    }

    // Declared first and so destroyed last, since records left in the deque still hold blocks of
    // this pool.
    tarn::block_pool pool;
    FrameDeque deque;
    std::unique_ptr<SlotRing, RingDeleter> ring{CreateSlotRing(static_cast<int>(kFrameSlotSize), 1)};
    const Bytes key = CodecFrame(1, 2, 0, ReadMedia("player-clip.jpeg"), 176, 144);
};

TEST_F(FramePlayer, HandsFlagsBackInOrderWithThePictures)
{
    // One JPEG picture, again and again; the first picture after a start of the decoder is swallowed.
    const Bytes& frame = key;
    Events events;
    const auto player = VideoFramePlayer::Create(&pool, &deque, ring.get());
    ASSERT_TRUE(player);
    player->PostFlagCallback(Events::OnFlag, &events);
    player->PostStreamType(100);
    player->PostPlay();
    Push(frame, 1);
    Push(frame, 2);
    Push({}, 3, true);
    Push(frame, 4);
    Push({1, 2, 3}, 5, true);
    Display(events, 2);
    ASSERT_TRUE(WaitFor([&] { return events.Log().size() == 4; }));
    // A record waits for a free slot, so the flag after picture 4 comes once the display has taken it.
    EXPECT_EQ(events.Log(), (std::vector<std::string>{"picture 2 176", "flag 3 0", "picture 4 176", "flag 5 3 data"}));
}

TEST_F(FramePlayer, TellsARefusedClientOnceTheQueueHasDrained)
{
    Events events;
    const auto player = VideoFramePlayer::Create(&pool, &deque, ring.get());
    player->PostDequeCallback(Events::OnDrained, &events);
    player->PostStreamType(100);
    // Play has not been posted yet, so nothing leaves the deque and the 20 records fill it; the
    // next one is refused with -1.
    for (int32_t i = 0; i < 20; ++i)
        Push(key, i);
    VideoFrameInfo info{};
    EXPECT_EQ(deque.PushBack(CreateFrameRecord({}, info)), -1);
    player->PostQueueFull();
    player->PostPlay();
    // Twenty records give 19 pictures, because the decoder swallows the first.
    Display(events, 19);
    ASSERT_TRUE(WaitFor([&] {
        // Starting at -1 keeps a count that was not filled in from passing for an empty queue.
        int count = -1;
        deque.Count(&count);
        return count == 0;
    }));
    const auto log = events.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "drained 1"), 1);
    EXPECT_EQ(pool.free_count(), pool.block_count()) << "every block went back to the pool";
}

TEST_F(FramePlayer, TakesAFreshSlotAfterAStop)
{
    Events events;
    const auto player = VideoFramePlayer::Create(&pool, &deque, ring.get());
    player->PostStreamType(100);
    player->PostPlay();
    Push(key, 1);
    Push(key, 2);
    Display(events, 1);
    // The thread has taken the next slot for its next picture; a stop makes that slot the shown one.
    ASSERT_TRUE(WaitFor([&] {
        int count = -1;
        deque.Count(&count);
        return count == 0;
    }));
    player->Stop();
    player->PostPlay();
    // The stop restarts the decoder, so picture 3 is swallowed as picture 1 was, and 4 is the
    // first to be shown.
    Push(key, 3);
    Push(key, 4);
    Display(events, 1);
    EXPECT_EQ(events.Log().back(), "picture 4 176");
    int length = 0;
    EXPECT_EQ(reinterpret_cast<const DecodedFrame*>(GetShownSlot(ring.get(), &length))->stamp[0], 4);
}

} // namespace
} // namespace test
