#include "tests/kaer/play/PlayClient.h"

#include <cstring>

namespace test
{
namespace
{

constexpr size_t kWavHeader = 44;

/// Feeds audio packets as a live source does, at most `ahead` before what has come out.
void Feed(const Client& client, int32_t port, Output& output, const std::vector<Bytes>& packets, size_t ahead = 30)
{
    for (size_t i = 0; i < packets.size(); ++i)
    {
        ASSERT_TRUE(WaitFor([&] { return i < output.AudioBlocks() + ahead; })) << "packet " << i;
        ASSERT_EQ(client.input(port, packets[i].data(), static_cast<int32_t>(packets[i].size())), 0);
    }
}

TEST(PlaySound, DecodesMuLawToWhatFfmpegDecodes)
{
    Client client;
    Output output;
    const int32_t port = Start(client, output);
    const Bytes tone = ReadMedia("av-tone.ul");
    const Bytes expected = ReadMedia("av-tone.ul.pcm");
    ASSERT_EQ(tone.size(), 8000u);
    std::vector<Bytes> packets;
    for (uint16_t i = 0; i < 50; ++i)
        packets.push_back(AudioPacket(i, {tone.data() + 160 * i, 160}));
    Feed(client, port, output, packets);
    ASSERT_TRUE(WaitFor([&] { return output.AudioBlocks() == 50; }));
    Finish(client, port, output);

    Bytes pcm;
    for (size_t i = 0; i < output.wav.size(); ++i)
    {
        const Bytes& block = output.wav[i];
        ASSERT_EQ(block.size(), kWavHeader + 320);
        EXPECT_EQ(std::memcmp(block.data(), "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(block.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(block[4] | block[5] << 8, 356);
        EXPECT_EQ(block[40] | block[41] << 8, 320);
        EXPECT_EQ(output.audioTimes[i], 100000 + 2 * i);
        pcm.insert(pcm.end(), block.begin() + kWavHeader, block.end());
    }
    EXPECT_EQ(pcm, expected);
    EXPECT_EQ(output.late, 0);
}

TEST(PlaySound, DropsRepeatedTimesAndGivesNoSamplesForFramesTheEngineRefuses)
{
    Client client;
    Output output;
    const int32_t port = Start(client, output);
    const Bytes tone = ReadMedia("av-tone.ul");
    std::vector<Bytes> packets;
    for (uint16_t i = 0; i < 20; ++i)
        packets.push_back(AudioPacket(i, {tone.data(), 160}));
    packets[5] = AudioPacket(4, {tone.data(), 160});   // the time of the one before
    packets[9] = AudioPacket(9, {tone.data(), 100});   // not a whole number of 10 ms blocks
    packets[12] = AudioPacket(12, {tone.data(), 320}); // two blocks in one
    packets[14] = AudioPacket(14, {tone.data(), 161}); // 80 words, and a byte left over
    Feed(client, port, output, packets);
    ASSERT_TRUE(WaitFor([&] { return output.AudioBlocks() == 19; }));
    Finish(client, port, output);
    EXPECT_EQ(output.wav[8].size(), kWavHeader);
    EXPECT_EQ(output.wav[11].size(), kWavHeader + 640);
    EXPECT_EQ(output.wav[13].size(), kWavHeader + 320);
    for (size_t i = 1; i < output.audioTimes.size(); ++i)
        EXPECT_GT(output.audioTimes[i], output.audioTimes[i - 1]);
}

TEST(PlaySound, StopSoundEmptiesTheQueueAndDeliveryWaitsForFifteenAgain)
{
    Client client;
    Output output;
    const int32_t port = Start(client, output);
    const Bytes tone = ReadMedia("av-tone.ul");
    std::vector<Bytes> packets;
    for (uint16_t i = 0; i < 14; ++i)
        packets.push_back(AudioPacket(i, {tone.data(), 160}));
    Feed(client, port, output, packets);
    EXPECT_EQ(client.stopSound(port), 0);
    EXPECT_EQ(client.playSound(port), 0);
    // Fourteen again, then one more: only the fifteenth starts delivery, and what was queued before is gone.
    for (Bytes& packet : packets)
        packet[8] = static_cast<uint8_t>(packet[8] + 50);
    Feed(client, port, output, packets);
    const Bytes last = AudioPacket(99, {tone.data(), 160});
    EXPECT_EQ(output.AudioBlocks(), 0u);
    ASSERT_EQ(client.input(port, last.data(), static_cast<int32_t>(last.size())), 0);
    ASSERT_TRUE(WaitFor([&] { return output.AudioBlocks() == 15; }));
    Finish(client, port, output);
    EXPECT_EQ(output.audioTimes.front(), 100050u);
}

TEST(PlaySound, TakesTheLow16BitsOfADevicesSecondsAsItsTime)
{
    // A device whose clock counts seconds since 1970, as real encoders do.
    constexpr uint32_t kSeconds = 1'798'765'432; // 64,376 in its low 16 bits
    Client client;
    Output output;
    const int32_t port = Start(client, output);
    const Bytes tone = ReadMedia("av-tone.ul");
    std::vector<Bytes> packets;
    for (uint16_t i = 0; i < 20; ++i)
        packets.push_back(MediaPacket(0, i, kSeconds + i * 2 / 100, static_cast<uint8_t>(i * 2 % 100), 20,
                                      {tone.data() + 160 * i, 160}));
    Feed(client, port, output, packets);
    ASSERT_TRUE(WaitFor([&] { return output.AudioBlocks() == 20; }));
    Finish(client, port, output);
    for (size_t i = 0; i < output.audioTimes.size(); ++i)
        EXPECT_EQ(output.audioTimes[i], 64376 * 100 + 2 * i) << i;
}

} // namespace
} // namespace test
