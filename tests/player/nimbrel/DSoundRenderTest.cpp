#include "player/nimbrel/DSoundRender.h"
#include "tests/player/nimbrel/FakeDirectSound.h"
#include "tests/support/Support.h"

#include <algorithm>

namespace test
{
namespace
{

/// A render over a fake device, without the audio thread.
class SoundRender : public testing::Test
{
protected:
    SoundRender() { UseFakeDirectSound(&log); }

    /// 8000 Hz mono at `bits`: 3200 bytes a second at 8 bits, 6400 at 16, of which the buffer holds 400 ms.
    void Open(int bits)
    {
        ASSERT_EQ(render.init(), 0);
        ASSERT_EQ(render.setFormat(bits, 8000, 1, 400), 0);
        ASSERT_EQ(render.getBufferSize(), bits * 8000 / 8 / 1000 * 400);
    }

    SoundLog log;
    DSoundRender render{FakeDirectSoundCreate};
};

TEST_F(SoundRender, PlaysASegmentOnceFromItsStartAndReturnsWhenItHasStopped)
{
    Open(16);
    ASSERT_EQ(render.setPosition(1234), 0);
    EXPECT_EQ(log.position, DWORD{1234});

    log.playingPolls = 3;
    ASSERT_EQ(render.playSeg(), 0);
    EXPECT_EQ(log.position, DWORD{0});
    EXPECT_EQ(log.playFlags, DWORD{0}) << "played in a loop";
    EXPECT_EQ(log.statusPolls, 4) << "did not wait for the end";

    log.playFailures = 1;
    log.playError = DSERR_BUFFERLOST;
    EXPECT_EQ(render.playSeg(), -1);
}

TEST_F(SoundRender, WritesAndSilencesOnlyWithinItsBuffer)
{
    EXPECT_EQ(render.playSeg(), -1);
    const uint8_t samples[] = {1, 2, 3, 4};
    EXPECT_EQ(render.write(0, samples, sizeof samples), -1) << "no buffer yet";
    EXPECT_EQ(render.fillSilence(0, 16), -1);
    EXPECT_EQ(render.setPosition(0), -1);

    // A new buffer is silent, whatever the device left in it (the fake leaves 0xA5).
    Open(16);
    Bytes bytes = log.Bytes();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(render.write(100, samples, sizeof samples), 0);
    EXPECT_EQ(render.write(6398, samples, sizeof samples), -1) << "past the end";
    EXPECT_EQ(render.fillSilence(6400, 1), -1);
    bytes = log.Bytes();
    EXPECT_EQ(Bytes(bytes.begin() + 100, bytes.begin() + 104), Bytes(samples, samples + 4));
    EXPECT_EQ(bytes[6398], 0xFF);
    ASSERT_EQ(render.fillSilence(0, 6400), 0);
    bytes = log.Bytes();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));

    // Unsigned 8-bit samples are silent at their midpoint.
    Open(8);
    ASSERT_EQ(render.write(2996, samples, sizeof samples), 0);
    ASSERT_EQ(render.fillSilence(3000, 200), 0);
    bytes = log.Bytes();
    EXPECT_EQ(bytes[2999], 4);
    EXPECT_TRUE(std::all_of(bytes.begin() + 3000, bytes.end(), [](uint8_t b) { return b == 0x80; }));
}

} // namespace
} // namespace test
