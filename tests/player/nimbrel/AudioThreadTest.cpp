#include "player/nimbrel/AudioPlayer.h"
#include "player/nimbrel/ShareBuf.h"
#include "tests/player/nimbrel/FakeDirectSound.h"
#include "tests/support/Support.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace test
{
namespace
{

// 8000 Hz, 16-bit mono: a 6400-byte buffer in halves of 3200.
constexpr int kHalf = 3200;

struct FifoDeleter
{
    void operator()(ShareBuf* fifo) const { DestroyShareBuf(fifo); }
};

int Held(ShareBuf* fifo)
{
    int held = 0;
    GetShareBufCount(fifo, &held);
    return held;
}

/// An audio thread over a fake device whose play cursor the test moves.
class AudioThread : public testing::Test
{
protected:
    AudioThread()
    {
        UseFakeDirectSound(&log);
        AllocShareBuf(fifo.get(), 0x40000);
        player.StartAudioPlayer();
        player.PostFifo(fifo.get());
    }

    /// Starts playing 8000 Hz mono with the cursor at 0: the first refill is due once it passes half the buffer.
    void Play()
    {
        ASSERT_EQ(player.SetAudioFormat(16, 8000, 1), 0);
        ASSERT_EQ(log.bufferBytes, DWORD{2 * kHalf});
        player.PostPlay();
        ASSERT_TRUE(WaitFor([&] { return log.plays == 1; }));
    }

    /// Moves the cursor into the other half and waits until the thread has refilled the half just played.
    bool Cross(DWORD cursor, int locksBefore)
    {
        log.cursor = cursor;
        return WaitFor([&] { return log.locks > locksBefore; }, std::chrono::seconds{10});
    }

    Bytes Region(int first, int size)
    {
        const Bytes bytes = log.Bytes();
        return Bytes(bytes.begin() + first, bytes.begin() + first + size);
    }

    SoundLog log;
    std::unique_ptr<ShareBuf, FifoDeleter> fifo{CreateShareBuf()};
    AudioPlayer player{FakeDirectSoundCreate};
};

TEST_F(AudioThread, AsksForALooping400MillisecondBufferOfTheFormat)
{
    ASSERT_EQ(player.SetAudioFormat(16, 44100, 2), 0);
    EXPECT_EQ(log.buffers, 1);
    EXPECT_EQ(log.flags, DWORD{0x1C1E8});
    EXPECT_EQ(log.bufferBytes, DWORD{70400});
    EXPECT_EQ(log.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(log.format.nChannels, 2);
    EXPECT_EQ(log.format.nSamplesPerSec, DWORD{44100});
    EXPECT_EQ(log.format.wBitsPerSample, 16);
    EXPECT_EQ(log.format.nBlockAlign, 4);
    EXPECT_EQ(log.format.nAvgBytesPerSec, DWORD{176400});
    EXPECT_EQ(log.format.cbSize, 0);
    EXPECT_EQ(player.SetAudioFormat(16, 44100, 2), 0);
    EXPECT_EQ(log.buffers, 1) << "the same format again changes nothing";

    HWND window = reinterpret_cast<HWND>(0x1234);
    player.PostWindow(window);
    player.PostVolume(-1234);
    player.PostPan(500);
    EXPECT_TRUE(WaitFor([&] { return log.window == window && log.volume == -1234 && log.pan == 500; }));
}

TEST_F(AudioThread, RefillsThePlayedHalfFromTheFifoAndSilenceAfterIt)
{
    // Speeds that mean nothing are ignored: the refills below take a half each, as at 1.0.
    for (const float speed : {0.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f})
        player.PostSpeed(speed);
    Play();
    EXPECT_EQ(Region(0, 2 * kHalf), Bytes(2 * kHalf, 0xFF)) << "play starts from silence";
    const Bytes sound = RandomBytes(kHalf + 1000, 4);
    ASSERT_EQ(WriteShareBuf(fifo.get(), sound.data(), static_cast<int>(sound.size())), 0);

    int locks = log.locks;
    ASSERT_TRUE(Cross(kHalf + 100, locks));
    ASSERT_TRUE(WaitFor([&] { return Held(fifo.get()) == 1000; }));
    EXPECT_EQ(Region(0, kHalf), Bytes(sound.begin(), sound.begin() + kHalf));

    locks = log.locks;
    ASSERT_TRUE(Cross(100, locks));
    ASSERT_TRUE(WaitFor([&] { return Held(fifo.get()) == 0; }));
    Bytes second = Region(kHalf, kHalf);
    EXPECT_TRUE(std::equal(sound.begin() + kHalf, sound.end(), second.begin()));
    EXPECT_TRUE(std::all_of(second.begin() + 1000, second.end(), [](uint8_t b) { return b == 0xFF; }))
        << "an underrun is silence, never stale sound";
}

TEST_F(AudioThread, ANewFormatWhilePlayingPlaysSilenceUntilItsFirstRefill)
{
    Play();
    // 8-bit: silence is 0x80. The fake device's new buffers hold 0xA5 until written.
    ASSERT_EQ(player.SetAudioFormat(8, 8000, 1), 0);
    ASSERT_TRUE(WaitFor([&] { return log.plays == 2; }));
    EXPECT_EQ(Region(0, 3200), Bytes(3200, 0x80));
}

TEST_F(AudioThread, ALostBufferIsRestoredAndTheNextRefillGoesOn)
{
    Play();
    const Bytes sound = RandomBytes(2 * kHalf, 5);
    ASSERT_EQ(WriteShareBuf(fifo.get(), sound.data(), 2 * kHalf), 0);
    log.lockError = DSERR_BUFFERLOST;
    log.lockFailures = 1;
    int locks = log.locks;
    ASSERT_TRUE(Cross(kHalf + 100, locks));
    EXPECT_TRUE(WaitFor([&] { return log.restores == 1; }));
    EXPECT_EQ(Held(fifo.get()), 2 * kHalf) << "nothing is read for a half that could not be locked";

    locks = log.locks;
    ASSERT_TRUE(Cross(100, locks));
    EXPECT_TRUE(WaitFor([&] { return Held(fifo.get()) == kHalf; }));
    EXPECT_EQ(Region(kHalf, kHalf), Bytes(sound.begin(), sound.begin() + kHalf));
}

TEST_F(AudioThread, AFailedPlayOfALostBufferRestoresIt)
{
    ASSERT_EQ(player.SetAudioFormat(16, 8000, 1), 0);
    log.playError = DSERR_BUFFERLOST;
    log.playFailures = 1;
    player.PostPlay();
    EXPECT_TRUE(WaitFor([&] { return log.restores == 1; }));
}

TEST_F(AudioThread, ARefusedFormatLeavesNoBufferUntilOneIsAccepted)
{
    log.refuseBuffers = true;
    ASSERT_EQ(player.SetAudioFormat(16, 8000, 1), 0);
    player.PostPlay();
    Sleep(100);
    EXPECT_EQ(log.locks, 0);
    EXPECT_EQ(log.plays, 0);
    log.refuseBuffers = false;
    ASSERT_EQ(player.SetAudioFormat(16, 16000, 1), 0);
    EXPECT_EQ(log.bufferBytes, DWORD{12800});
    EXPECT_TRUE(WaitFor([&] { return log.plays == 1; })) << "a format change while playing plays the new buffer";
}

TEST_F(AudioThread, PauseKeepsThePositionAndStopRewinds)
{
    Play();
    const Bytes sound = RandomBytes(1000, 6);
    ASSERT_EQ(WriteShareBuf(fifo.get(), sound.data(), 1000), 0);
    player.PostPause();
    ASSERT_TRUE(WaitFor([&] { return log.stops >= 1 && Held(fifo.get()) == 0; })) << "real-time pause empties";
    EXPECT_EQ(log.rewinds, 0);

    player.PostPlayMode(2);
    player.PostPlay();
    ASSERT_TRUE(WaitFor([&] { return log.plays == 2; }));
    ASSERT_EQ(WriteShareBuf(fifo.get(), sound.data(), 1000), 0);
    player.PostPause();
    Sleep(100);
    EXPECT_EQ(Held(fifo.get()), 1000) << "waiting play keeps what is queued over a pause";
    player.PostStop();
    EXPECT_TRUE(WaitFor([&] { return log.rewinds == 1 && Held(fifo.get()) == 0; }));
}

TEST_F(AudioThread, TellsARefusedWriterOnceTheFifoHasDrained)
{
    struct Drained
    {
        static void Seen(int held, void* user)
        {
            auto* self = static_cast<Drained*>(user);
            self->held = held;
            ++self->calls;
        }
        std::atomic<int> calls{0};
        std::atomic<int> held{-1};
    } drained;
    player.PostDequeCallback(Drained::Seen, &drained);
    Play();
    const Bytes full = RandomBytes(2 * kHalf, 7);
    ASSERT_EQ(WriteShareBuf(fifo.get(), full.data(), 2 * kHalf), 0);
    EXPECT_GT(WriteShareBuf(fifo.get(), full.data(), 1), 0) << "the FIFO holds one buffer's worth";
    player.PostFifoFull();
    // The thread takes the message on one of its passes; a refill before that one does not count, so the cursor
    // goes on crossing until the refusal has been answered.
    for (int crossing = 0; crossing < 4 && drained.calls == 0; ++crossing)
    {
        ASSERT_TRUE(Cross(crossing % 2 ? 100 : kHalf + 100, log.locks));
        (void)WaitFor([&] { return drained.calls > 0; }, std::chrono::seconds{1});
    }
    ASSERT_EQ(drained.calls, 1);
    EXPECT_LE(drained.held, kHalf);
    ASSERT_TRUE(Cross(drained.held == kHalf ? 100 : kHalf + 100, log.locks));
    Sleep(100);
    EXPECT_EQ(drained.calls, 1) << "once per refusal";
}

} // namespace
} // namespace test
