// A simulated encoder, the registered Kaer driver and decoder, and the host between them.
#include "registry/KRReg.h"
#include "tests/kaer/SimulatedEncoder.h"
#include "tests/kaer/play/KaerStream.h"
#include "tests/support/Host.h"

#include <atomic>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR03-1.dll";
constexpr int32_t kWidth = 352, kHeight = 288;
constexpr size_t kPicture = kWidth * kHeight * 3 / 2;
constexpr DWORD kFrameInterval = 40;
constexpr size_t kAudioBlock = 640; ///< 320 samples of 16 bits

class KaerEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(Register(kDriver), S_OK);
        ASSERT_EQ(Register("KRDecoder-KR03-1.dll"), S_OK);
    }

    static void TearDownTestSuite()
    {
        Unregister(kDriver);
        Unregister("KRDecoder-KR03-1.dll");
    }

    /// The decoder that the driver names, loaded from where it is registered.
    static Plugin DecoderFor(const Plugin& driver)
    {
        const std::string path = FindDecoder(driver.DecoderGuid());
        EXPECT_FALSE(path.empty());
        return Plugin{path};
    }

    static void Open(const Plugin& driver, const SimulatedEncoder& encoder)
    {
        int32_t error = -1;
        ASSERT_EQ(driver.Open(Connection(encoder.Address(), 22616, "admin", "1234"), &error), PLUGIN_OK);
        ASSERT_EQ(error, 0);
    }
};

/// Every picture equals ffmpeg's decode of the same frame, and every PCM block ffmpeg's decode of its packet.
void ExpectDecodedAsFfmpegDoes(const Plugin& decoder)
{
    const Bytes pictures = ToYv12(ReadMedia("kaer.h264.yuv"), kWidth, kHeight);
    const std::vector<Frame> video = decoder.Frames(FRAME_KIND_VIDEO);
    for (size_t i = 0; i < video.size(); ++i)
    {
        ASSERT_EQ(video[i].header.length, kPicture);
        ASSERT_TRUE(std::equal(video[i].data.begin(), video[i].data.end(), pictures.begin() + i * kPicture))
            << "picture " << i;
    }
    const Bytes pcm = ReadMedia("kaer.ul.pcm");
    for (const Frame& block : decoder.Frames(FRAME_KIND_AUDIO))
    {
        // Packet i of the clip is stamped 100 s + 40 ms x i.
        const int64_t index = (block.header.time - 1'000'000'000) / 400'000;
        ASSERT_EQ(block.header.length, kAudioBlock);
        ASSERT_TRUE(index >= 0 && (index + 1) * kAudioBlock <= pcm.size()) << block.header.time;
        EXPECT_TRUE(std::equal(block.data.begin(), block.data.end(), pcm.begin() + index * kAudioBlock))
            << "audio block " << index;
    }
}

TEST_F(KaerEndToEnd, PicturesAndSoundEqualFfmpegsDecodeHoweverTheStreamIsCut)
{
    const KaerClip clip;
    for (const std::vector<size_t>& cut : {std::vector<size_t>{4085}, {1, 5, 17, 700, 16, 3000, 11, 12, 13}})
    {
        SimulatedEncoder encoder;
        encoder.SetMedia(clip.Bursts(50), cut, kFrameInterval);
        Plugin driver{kDriver};
        Open(driver, encoder);
        Plugin decoder = DecoderFor(driver);
        decoder.DecodeFrom(driver);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        // 49 frames leave the driver (the last waits for a successor), 48 the port's input, one more stays queued.
        ASSERT_TRUE(WaitFor([&] {
            return decoder.FrameCount(FRAME_KIND_VIDEO) >= 47 && decoder.FrameCount(FRAME_KIND_AUDIO) >= 45;
        })) << decoder.FrameCount(FRAME_KIND_VIDEO)
            << ' ' << decoder.FrameCount(FRAME_KIND_AUDIO);
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
        ExpectDecodedAsFfmpegDoes(decoder);
    }
}

/// The clip `passes` times over, its clock running on from `firstSecond`, one burst a frame.
std::vector<Bytes> LongStream(int passes, uint32_t firstSecond)
{
    std::vector<Bytes> bursts;
    for (int pass = 0; pass < passes; ++pass)
    {
        const std::vector<Bytes> more = KaerClip{firstSecond + 3 * static_cast<uint32_t>(pass)}.Bursts(60);
        bursts.insert(bursts.end(), more.begin(), more.end());
    }
    return bursts;
}

std::atomic<int> g_driverFrames{0};

void __stdcall CountFrame(const FrameHeader*, const uint8_t*, void*)
{
    ++g_driverFrames;
}

TEST_F(KaerEndToEnd, DestroyingTheLastDecoderLeavesTheDriverStreaming)
{
    const KaerClip clip;
    SimulatedEncoder encoder;
    encoder.SetMedia(LongStream(10, 100), {1500}, 5);
    Plugin driver{kDriver};
    Open(driver, encoder);
    {
        Plugin decoder = DecoderFor(driver);
        decoder.DecodeFrom(driver);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= 3; }));
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_SET_FRAME_CALLBACK, CountFrame, nullptr), PLUGIN_OK);
    }
    const int before = g_driverFrames;
    EXPECT_TRUE(WaitFor([&] { return g_driverFrames > before + 50; })) << "the client ended with the decoder";
    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
}

TEST_F(KaerEndToEnd, AnEncoderThatRebootsIsLoggedInAgainAndItsPicturesResume)
{
    // Liveness, re-login and media recovery take 15, 5 and 10 s of the client's clock: run it 20 times as fast.
    SetEnvironmentVariableA("KORVANE_KAER_CLOCK_RATE", "20");
    {
        SimulatedEncoder encoder;
        encoder.SetMedia(LongStream(10, 100), {2000}, kFrameInterval);
        Plugin driver{kDriver};
        Open(driver, encoder);
        Plugin decoder = DecoderFor(driver);
        decoder.DecodeFrom(driver);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        encoder.AnswerDiscovery();
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= 10; }));

        // After the reboot its clock has gone on, and it answers discovery no more.
        encoder.SetMedia(LongStream(10, 200), {2000}, kFrameInterval);
        encoder.Reboot();
        const size_t before = decoder.FrameCount(FRAME_KIND_VIDEO);
        EXPECT_TRUE(WaitFor([&] { return encoder.Logins() >= 2; }));
        EXPECT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= before + 20; }));
        EXPECT_GE(encoder.Streams(), 2);
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }
    SetEnvironmentVariableA("KORVANE_KAER_CLOCK_RATE", nullptr);
}

TEST_F(KaerEndToEnd, StopCloseAndDestroyRacingWithMediaNeverCrashOrCallBackLate)
{
    SimulatedEncoder encoder;
    encoder.SetMedia(LongStream(20, 100), {900}, 2);
    for (int round = 0; round < 6; ++round)
    {
        Plugin driver{kDriver};
        Open(driver, encoder);
        Plugin decoder = DecoderFor(driver);
        decoder.DecodeFrom(driver);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount() >= 2; }));
        // The driver goes first, as a host does, in each of its ways.
        ASSERT_EQ(driver.Send(round % 3 == 0 ? DRV_MSG_STOP : DRV_MSG_CLOSE), PLUGIN_OK);
        if (round % 3 == 2)
            driver.Destroy();
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
        const size_t stopped = decoder.FrameCount();
        ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
        EXPECT_EQ(decoder.FrameCount(), stopped);
    }
}

} // namespace
} // namespace test
