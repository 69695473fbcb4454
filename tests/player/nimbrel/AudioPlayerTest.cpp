#include "player/nimbrel/AudioPlayer.h"
#include "player/nimbrel/DSoundRender.h"
#include "player/nimbrel/ShareBuf.h"
#include "tests/support/Sound.h"
#include "tests/support/Support.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace test
{
namespace
{

struct FifoDeleter
{
    void operator()(ShareBuf* fifo) const { DestroyShareBuf(fifo); }
};
using Fifo = std::unique_ptr<ShareBuf, FifoDeleter>;

Fifo MakeFifo()
{
    Fifo fifo{CreateShareBuf()};
    EXPECT_EQ(AllocShareBuf(fifo.get(), 0x40000), 0);
    return fifo;
}

/// 16-bit mono samples of a sine.
Bytes Tone(double frequency, int rate, double seconds)
{
    const int samples = static_cast<int>(rate * seconds);
    Bytes pcm(samples * 2);
    for (int index = 0; index < samples; ++index)
    {
        const auto sample = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * frequency * index / rate));
        pcm[2 * index] = static_cast<uint8_t>(sample);
        pcm[2 * index + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return pcm;
}

/// This program runs twice: with the launcher's sound device, and without one.
bool HaveSoundDevice()
{
    return std::getenv("KORVANE_SOUND_CAPTURE") != nullptr;
}

TEST(AudioPlayer, PlaysWhatTheFifoHoldsOnTheSoundDevice)
{
    if (!HaveSoundDevice())
        GTEST_SKIP() << "no sound device";
    const Fifo fifo = MakeFifo();
    AudioPlayer player;
    ASSERT_EQ(player.StartAudioPlayer(), 0);
    player.PostFifo(fifo.get());
    ASSERT_EQ(player.SetAudioFormat(16, 8000, 1), 0);
    EXPECT_EQ(player.PostPlay(), 0);

    // Two seconds of 440 Hz, offered as the 6400-byte FIFO takes it, with a deque notice once it was full.
    std::atomic<int> notices{0};
    player.PostDequeCallback(
        [](int held, void* user) {
            EXPECT_LE(held, 6400 * 3 / 4);
            ++*static_cast<std::atomic<int>*>(user);
        },
        &notices);
    const Bytes tone = Tone(440, 8000, 2);
    size_t offered = 0;
    bool reportedFull = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            while (offered < tone.size() && WriteShareBuf(fifo.get(), tone.data() + offered, 800) == 0)
                offered += 800;
            if (offered < tone.size() && !reportedFull)
            {
                player.PostFifoFull();
                reportedFull = true;
            }
            Sleep(5);
            return offered == tone.size();
        },
        std::chrono::seconds{20}));
    EXPECT_TRUE(WaitFor([&] { return notices > 0; }, std::chrono::seconds{10}));

    std::vector<int16_t> played;
    EXPECT_TRUE(WaitFor(
        [&] {
            played = Captured();
            return ToneFrequency(played, 48000) > 0 && played.size() > 48000 * 2;
        },
        std::chrono::seconds{20}));
    EXPECT_NEAR(ToneFrequency(played, 48000), 440, 10);
    player.PostStop();
    player.StopAudioPlayer();
}

/// The loudest of the last `count` samples played.
int RecentPeak(size_t count)
{
    const std::vector<int16_t> played = Captured();
    int peak = 0;
    for (size_t index = played.size() > count ? played.size() - count : 0; index < played.size(); ++index)
        peak = std::max(peak, std::abs(int{played[index]}));
    return peak;
}

TEST(AudioPlayer, SilenceIsQuietAtEightBitsAndMutingStillDrainsTheFifo)
{
    if (!HaveSoundDevice())
        GTEST_SKIP() << "no sound device";
    const Fifo fifo = MakeFifo();
    AudioPlayer player;
    ASSERT_EQ(player.StartAudioPlayer(), 0);
    player.PostFifo(fifo.get());
    // Unsigned 8-bit samples: silence is 0x80; 0xFF would come out as a loud offset.
    ASSERT_EQ(player.SetAudioFormat(8, 8000, 1), 0);
    player.PostPlay();
    Sleep(800);
    EXPECT_LT(RecentPeak(48000 / 4), 1000);

    ASSERT_EQ(player.SetAudioFormat(16, 8000, 1), 0);
    player.PostMute(1);
    const Bytes tone = Tone(440, 8000, 0.5);
    ASSERT_EQ(WriteShareBuf(fifo.get(), tone.data(), 6400), 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            int held = 0;
            GetShareBufCount(fifo.get(), &held);
            return held == 0;
        },
        std::chrono::seconds{10}));
    Sleep(300);
    EXPECT_LT(RecentPeak(48000 / 2), 1000) << "muted";
    player.PostStop();
}

TEST(DSoundRender, SizesItsBufferAt400MillisecondsOfTheFormat)
{
    if (!HaveSoundDevice())
        GTEST_SKIP() << "no sound device";
    DSoundRender render;
    ASSERT_EQ(render.init(), 0);
    struct Case
    {
        int bits, rate, channels, bytes;
    };
    for (const Case c : {Case{16, 8000, 1, 6400}, Case{16, 44100, 2, 70400}, Case{8, 22050, 1, 8800}})
    {
        ASSERT_EQ(render.setFormat(c.bits, c.rate, c.channels, 400), 0) << c.rate;
        EXPECT_EQ(render.getBufferSize(), c.bytes) << c.rate;
    }
    EXPECT_EQ(render.setFormat(16, 0, 1, 400), -1) << "a format of no sound";
    EXPECT_EQ(render.getBufferSize(), 8800) << "the last buffer's size stays";
    EXPECT_EQ(render.play(), -1) << "and there is no buffer to play";
}

TEST(AudioPlayerWithoutDevice, StaysIdleInsteadOfSpinning)
{
    if (HaveSoundDevice())
        GTEST_SKIP() << "a sound device";
    const Fifo fifo = MakeFifo();
    AudioPlayer player;
    ASSERT_EQ(player.StartAudioPlayer(), 0);
    player.PostFifo(fifo.get());
    EXPECT_EQ(player.SetAudioFormat(16, 8000, 1), 0);
    player.PostPlay();
    const auto busy = [] {
        FILETIME created, ended, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
        const auto ticks = [](FILETIME t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
        return (ticks(kernel) + ticks(user)) / 10000; // milliseconds
    };
    const uint64_t before = busy();
    Sleep(1000);
    EXPECT_LT(busy() - before, 300u) << "milliseconds of processor time in one second";
    player.PostStop();
}

} // namespace
} // namespace test
