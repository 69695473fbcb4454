// What the player plays, as the launcher's sound device records it: at other speeds, and with the volume and pan
// that the client set.

#include "tests/support/Sound.h"
#include "tests/player/nimbrel/exports/NimbrelApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace test
{
namespace
{

constexpr int kCaptureRate = 48000;
/// The tones' amplitude: a quarter of full scale.
constexpr int kAmplitude = 8192;
constexpr int kLoud = 2000;

/// One player with an audio part, in wait play, so that nothing offered is lost.
class Sound : public testing::Test
{
protected:
    Sound()
    {
        // Before any player: Wine's DirectSound can hang when one thread makes its device while another lets it go.
        EXPECT_EQ(api.TestAudioSupport(), 1);
        Renew();
    }

    /// A new player: no sound buffer yet.
    void Renew()
    {
        m_player.reset();
        m_player = std::make_unique<Player>(api, 1, 0, 1);
    }
    void* Get() const { return m_player->Get(); }

    /// What the left channel played while the MPEG audio stream was offered `passes` times over, each piece again
    /// until it was taken. What was offered last waits in the player and is not played: at 64 kbit/s up to 2 s in the
    /// decoder, and 400 ms in the sound queue.
    std::vector<int16_t> Play(const char* media, int passes)
    {
        const Bytes stream = ReadMedia(media);
        const size_t from = Captured().size();
        taken = 0;
        for (int pass = 0; pass < passes; ++pass)
            for (size_t offset = 0; offset < stream.size(); offset += 500)
            {
                const int size = static_cast<int>(std::min<size_t>(500, stream.size() - offset));
                EXPECT_TRUE(WaitFor([&] { return api.InputAudio(Get(), stream.data() + offset, size) == 0; },
                                    std::chrono::seconds{30}));
                taken += size;
            }
        const std::vector<int16_t> played = Captured();
        return std::vector<int16_t>(played.begin() + static_cast<ptrdiff_t>(std::min(from, played.size())),
                                    played.end());
    }

    static int Peak(const std::vector<int16_t>& samples)
    {
        int peak = 0;
        for (const int16_t sample : samples)
            peak = std::max(peak, std::abs(int{sample}));
        return peak;
    }

    NimbrelApi api;
    size_t taken = 0; ///< bytes of the stream that the last Play offered

private:
    std::unique_ptr<Player> m_player;
};

struct SpeedRow
{
    const char* name;
    const char* media;
    float speed;
    double frequency; ///< of the left channel
    int bitrate;
};

void PrintTo(const SpeedRow& row, std::ostream* out)
{
    *out << row.name;
}

class Speeds : public Sound, public testing::WithParamInterface<SpeedRow>
{
};

TEST_P(Speeds, PlayWholeSampleFramesInTheirChannels)
{
    // Amounts of the FIFO that split a sample, or take one channel's samples for the other's, turn the tone into
    // noise at full scale or into the other channel's tone until the FIFO next empties.
    const SpeedRow& row = GetParam();
    ASSERT_EQ(api.InitAudioStream(Get(), 6), 0);
    ASSERT_EQ(api.SetPlayMode(Get(), 2), 0);
    ASSERT_EQ(api.SetPlaySpeed(Get(), row.speed), 0);
    struct Decoded
    {
        static void Add(const DecodedAudio* block, void* self)
        {
            *static_cast<double*>(self) += double(block->bytes) / (2.0 * block->channels * block->rate);
        }
    };
    double seconds = 0;
    ASSERT_EQ(api.NBSetAudioDecodeCallback(Get(), Decoded::Add, &seconds), 0);
    ASSERT_EQ(api.StartPlayer(Get()), 0);
    const std::vector<int16_t> played = Play(row.media, 2);
    // Input waits for the sound in the decoder's 8 KiB, and what the MPEG decoder was last given: taken no faster
    // than it is played.
    EXPECT_LT(double(taken) - seconds * row.bitrate / 8, 18 * 1024) << "bytes taken and not yet decoded";
    const auto loud = std::ranges::count_if(played, [](int16_t sample) { return std::abs(sample) > kLoud; });
    ASSERT_GT(loud, kCaptureRate / 10) << "it played";
    EXPECT_LT(Peak(played), kAmplitude * 13 / 10);
    EXPECT_NEAR(ToneFrequency(played, kCaptureRate), row.frequency, 15);
}

INSTANTIATE_TEST_SUITE_P(OtherThanOne, Speeds,
                         testing::Values(SpeedRow{"Stereo44kAt0_3", "player-stereo.mp3", 0.3f, 440,
                                                  128000}, // 1000 Hz on the right
                                         SpeedRow{"Mono22kAt1_1", "player-mono.mp3", 1.1f, 660, 64000}),
                         [](const testing::TestParamInfo<SpeedRow>& row) { return std::string{row.param.name}; });

TEST_F(Sound, VolumeAndPanHoldFromBeforeTheStreamAndForEveryBufferOfIt)
{
    // Set before there is any sound buffer; the stream then makes two: 8000 Hz mono for InitAudioStream, and 22050 Hz
    // stereo for the tone's first block. Full attenuation, or the pan all to the right, leaves the left silent.
    struct Row
    {
        const char* name;
        std::function<int(int)> set;
    };
    const Row rows[] = {
        {"volume", [&](int attenuation) { return api.SetVolume(Get(), -attenuation); }},
        {"pan", [&](int attenuation) { return api.SetPan(Get(), attenuation); }},
    };
    for (const Row& row : rows)
    {
        Renew();
        ASSERT_EQ(row.set(10000), 0);
        ASSERT_EQ(api.InitAudioStream(Get(), 6), 0);
        ASSERT_EQ(api.SetPlayMode(Get(), 2), 0);
        ASSERT_EQ(api.StartPlayer(Get()), 0);
        EXPECT_LT(Peak(Play("player-tone.mp3", 5)), 200) << row.name;

        // The same with the setting undone: the tone was there to be heard.
        ASSERT_EQ(row.set(0), 0);
        EXPECT_NEAR(ToneFrequency(Play("player-tone.mp3", 5), kCaptureRate), 660, 15) << row.name;
    }
}

} // namespace
} // namespace test
