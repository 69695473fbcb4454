/*
 * Feeds the decoder 50 mu-law packets of 160 bytes and checks what comes out, first against a
 * reference decode and then with a host callback that faults at its first call. Both tests hold
 * the input to 30 packets ahead of the output, so the counter that paces them must belong to
 * whichever host takes the frames.
 */
#include "tests/decoders/kaer/DecoderFeed.h"
#include "tests/kaer/play/KaerStream.h"
#include "tests/support/Host.h"

namespace test
{
namespace
{

TEST(KaerDecoder, DecodesAudioToWhatFfmpegDecodes)
{
    Plugin decoder{"KRDecoder-KR03-1.dll"};
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    const Bytes tone = ReadMedia("av-tone.ul");
    std::vector<Bytes> packets;
    for (uint16_t i = 0; i < 50; ++i)
        packets.push_back(AudioPacket(i, {tone.data() + 160 * i, 160}));
    Feed(decoder, packets, FRAME_KIND_AUDIO, 30);
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_AUDIO) == 50; }));
    ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);

    const std::vector<Frame> blocks = decoder.Frames(FRAME_KIND_AUDIO);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_EQ(blocks[i].header.length, 320u);
        // Each block holds 160 samples, which at 8000 Hz last 20 ms, or 200'000 units of 100 ns:
        // block 3 is due at 10'000'600'000.
        EXPECT_EQ(blocks[i].header.time, 10'000'000'000 + 200'000 * static_cast<int64_t>(i));
    }
    EXPECT_EQ(decoder.Payload(FRAME_KIND_AUDIO), ReadMedia("av-tone.ul.pcm"));
}

TEST(KaerDecoder, GoesOnPlayingAfterTheHostsAudioCallbackFaults)
{
    Plugin decoder{"KRDecoder-KR03-1.dll"};
    FaultingHost host;
    host.Attach(decoder);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    const Bytes tone = ReadMedia("av-tone.ul");
    std::vector<Bytes> packets;
    for (uint16_t i = 0; i < 50; ++i)
        packets.push_back(AudioPacket(i, {tone.data() + 160 * i, 160}));
    // The faulting call never reaches the counter, so the pace runs one block behind.
    Feed(decoder, packets, FRAME_KIND_AUDIO, 30, [&] { return host.frames.load(); });
    EXPECT_TRUE(WaitFor([&] { return host.frames == 49; })) << "every block but the one whose call faulted";
    EXPECT_TRUE(host.faulted);
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK) << "the callback's lock was left";
}

} // namespace
} // namespace test
