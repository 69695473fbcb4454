/*
 * Checks the time line that extends the port's wrapping clock, then drives the decoder plugin
 * through its messages: media types, start, input, stop and destruction. Pictures come back on the
 * decoder's own thread while the test or a feeder thread sends frames, so most tests wait for a
 * count of pictures before they stop or compare. The later tests put Stop under strain: with a
 * callback that faults, with one that waits for a lock the feeder holds, and with frames still
 * arriving.
 */
#include "decoders/kaer/PlayerTimeline.h"
#include "tests/decoders/kaer/DecoderFeed.h"
#include "tests/kaer/play/KaerStream.h"
#include "tests/support/Host.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace test
{
namespace
{

constexpr int32_t kWidth = 176, kHeight = 144;
// YV12 has a full Y plane and two chroma planes of a quarter each: 176 * 144 * 3 / 2 = 38016
// bytes.
constexpr size_t kPicture = kWidth * kHeight * 3 / 2;

TEST(PlayerTimeline, ExtendsThePortsTimeAcrossItsWrapsAndDropsLateBlocks)
{
    CPlayerTimeline line;
    // The input counts hundredths of a second and the result units of 100 ns, so each step is
    // worth 100'000.
    EXPECT_EQ(line.Next(12345), 1'234'500'000);
    EXPECT_EQ(line.Next(6'553'599), 655'359'900'000);
    // The input wraps at 65536 s, or 6'553'600 hundredths: 50 after the wrap stands for 6'553'650,
    // which gives 655'365'000'000.
    EXPECT_EQ(line.Next(50), 655'365'000'000) << "a restart within the first second is a wrap";
    EXPECT_EQ(line.Next(5000), 655'860'000'000);
    // A step back from 5000 to 4000 is too small for a wrap, so the block gets no time and leaves
    // the line as it was.
    EXPECT_EQ(line.Next(4000), std::nullopt) << "late";
    EXPECT_EQ(line.Next(5004), 655'860'400'000) << "the last time stayed 5000";
    line.Reset();
    EXPECT_EQ(line.Next(10), 1'000'000) << "the first block after a reset starts a new line";
}

win::MediaType CompressedVideo(int32_t width, int32_t height)
{
    return win::MakeVideoType(width, height, 12, win::FourCc("AVC1"), win::Coding::Compressed);
}

TEST(KaerDecoder, DescribesYv12AndPcm)
{
    Plugin decoder{"KRDecoder-KR03-1.dll"};
    const win::MediaType input = CompressedVideo(352, 288);
    // Format tag 7 is mu-law, here mono at 8000 Hz with 8 bits a sample; the decoder is to
    // describe its output as 16-bit PCM.
    const win::MediaType muLaw = win::MakeAudioType(7, 1, 8000, 8);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &input), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &muLaw), PLUGIN_OK);
    // Another stream number is accepted too, and must leave the video type checked below
    // untouched.
    EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, 7, &muLaw), PLUGIN_OK);

    const win::MediaType video = decoder.Type(STREAM_VIDEO);
    const auto* format = win::FormatOf<VIDEOINFOHEADER>(&video);
    ASSERT_TRUE(format);
    EXPECT_EQ(video.subtype, MEDIASUBTYPE_YV12);
    EXPECT_EQ(format->bmiHeader.biWidth, 352);
    EXPECT_EQ(format->bmiHeader.biHeight, 288);
    EXPECT_EQ(format->bmiHeader.biBitCount, 12);
    EXPECT_EQ(format->bmiHeader.biSizeImage, 352u * 288 * 3 / 2);
    EXPECT_EQ(video.lSampleSize, 352u * 288 * 3 / 2);
    // 400000 units of 100 ns are 40 ms, or 25 pictures a second.
    EXPECT_EQ(format->AvgTimePerFrame, 400000);

    const win::MediaType audio = decoder.Type(STREAM_AUDIO);
    const auto* wave = win::FormatOf<WAVEFORMATEX>(&audio);
    ASSERT_TRUE(wave);
    EXPECT_EQ(audio.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave->nChannels, 1);
    EXPECT_EQ(wave->nSamplesPerSec, 8000u);
    EXPECT_EQ(wave->nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    EXPECT_EQ(audio.lSampleSize, 2u);
}

TEST(KaerDecoder, DecodesDriverFramesToWhatFfmpegDecodes)
{
    Plugin decoder{"KRDecoder-KR03-1.dll"};
    const win::MediaType input = CompressedVideo(kWidth, kHeight);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &input), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    Feed(decoder, PlayFrames(), FRAME_KIND_VIDEO, 8);
    // The pictures must all be in before Stop, since none come out after it.
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) == 48; }));
    ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);

    const Bytes expected = ToYv12(ReadMedia("kaer-play.h264.yuv"), kWidth, kHeight);
    const std::vector<Frame> pictures = decoder.Frames(FRAME_KIND_VIDEO);
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const Frame& picture = pictures[i];
        ASSERT_EQ(picture.header.length, kPicture);
        EXPECT_EQ(picture.header.sync, 1);
        EXPECT_TRUE(std::equal(picture.data.begin(), picture.data.end(), expected.begin() + i * kPicture))
            << "picture " << i;
        // The frames are stamped 1000 s + 40 ms each; the port's time of a picture is that of a later frame.
        EXPECT_EQ(picture.header.time % 100'000, 0);
        // Picture i is stamped no earlier than frame i + 2, so picture 0 has at least
        // 10'000'800'000, which is 1000.08 s.
        EXPECT_GE(picture.header.time, 10'000'000'000 + 400'000 * static_cast<int64_t>(i + 2));
        // Times may repeat but not run back; the first picture is compared with itself.
        EXPECT_GE(picture.header.time, pictures[i > 0 ? i - 1 : 0].header.time);
    }
}

TEST(KaerDecoder, GoesOnDecodingAfterTheHostsPictureCallbackFaults)
{
    Plugin decoder{"KRDecoder-KR03-1.dll"};
    FaultingHost host;
    host.Attach(decoder);
    const win::MediaType input = CompressedVideo(kWidth, kHeight);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &input), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    Feed(decoder, PlayFrames(), FRAME_KIND_VIDEO, 8, [&] { return host.frames.load(); });
    // Of the 48 pictures that these frames give, the first faults before it is counted.
    EXPECT_TRUE(WaitFor([&] { return host.frames == 47; })) << "every picture but the one whose call faulted";
    EXPECT_TRUE(host.faulted);
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK) << "the callback's lock was left";
}

/// A host that writes every frame into one file under its own lock: the frames that it feeds (on the driver's thread)
/// and the pictures that come out (on the decoder's thread).
struct WritingHost
{
    // Blocks the decoder's thread for as long as the feeder holds the file's lock, which includes
    // its whole call of Input.
    static void __stdcall OnPicture(const FrameHeader*, const uint8_t*, void* user)
    {
        auto& self = *static_cast<WritingHost*>(user);
        const std::lock_guard lock{self.file};
        ++self.pictures;
    }

    std::mutex file;
    std::atomic<size_t> pictures{0};
};

// A callback waits for the lock that the feeder holds inside Input. Were Stop to wait for that
// callback while keeping Input from returning, none of the three could go on. Ten rounds give the
// timing several chances to occur.
TEST(KaerDecoder, StopsWhilePictureCallbacksWaitForTheThreadThatFeedsIt)
{
    const std::vector<Bytes> frames = PlayFrames();
    const win::MediaType input = CompressedVideo(kWidth, kHeight);
    for (int round = 0; round < 10; ++round)
    {
        Plugin decoder{"KRDecoder-KR03-1.dll"};
        WritingHost host;
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_FRAME_CALLBACK, WritingHost::OnPicture, &host), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &input), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        // The feeding thread writes a frame, and gives it to the decoder, with the file's lock held.
        std::atomic<bool> feeding{true};
        std::thread feeder{[&] {
            for (size_t i = 0; feeding; i = (i + 1) % frames.size())
            {
                const std::lock_guard lock{host.file};
                // Sleeping with the lock held makes it likely that a callback is waiting when Stop
                // comes.
                Sleep(1);
                Input(decoder, frames[i]);
            }
        }};
        ASSERT_TRUE(WaitFor([&] { return host.pictures >= 3; })) << round;
        std::atomic<bool> stopped{false};
        // Stop runs on a thread of its own so that the test can give up on it after 20 seconds.
        std::thread stopper{[&] {
            decoder.Send(DEC_MSG_STOP);
            stopped = true;
        }};
        if (!WaitFor([&] { return stopped.load(); }, std::chrono::seconds{20}))
        {
            // The three threads wait for each other for good: no join can end.
            ADD_FAILURE() << "Stop never returned, round " << round;
            // TerminateProcess does not flush the C streams, so without this the failure's text
            // could be lost.
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        // The feeder keeps sending until Stop has returned, and is joined before the decoder and
        // host that it refers to go out of scope.
        feeding = false;
        feeder.join();
        stopper.join();
    }
}

TEST(KaerDecoder, FailsWithoutAPortAndForgetsItsPortAtStop)
{
    Plugin decoder{"KRDecoder-KR03-1.dll"};
    const std::vector<Bytes> frames = PlayFrames();
    EXPECT_EQ(Input(decoder, frames[0]), PLUGIN_FAILED) << "before Start";
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    EXPECT_EQ(Input(decoder, frames[0]), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_FAILED);
    EXPECT_EQ(Input(decoder, frames[1]), PLUGIN_FAILED) << "after Stop";

    // Its old port now serves another decoder, which a late call of the first must not disturb.
    Plugin other{"KRDecoder-KR03-1.dll"};
    ASSERT_EQ(other.Send(DEC_MSG_START), PLUGIN_OK);
    // A second Stop has to fail without touching the port, or it would end the other decoder's
    // stream.
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_FAILED);
    Feed(other, {frames.begin(), frames.begin() + 12}, FRAME_KIND_VIDEO, 8);
    // Two frames stay held back inside, so 12 frames give 10 pictures.
    EXPECT_TRUE(WaitFor([&] { return other.FrameCount(FRAME_KIND_VIDEO) == 10; }));
    EXPECT_EQ(decoder.FrameCount(), 0u);
}

TEST(KaerDecoder, CallsBackNoMoreOnceStoppedOrDestroyedWhileFramesArrive)
{
    const std::vector<Bytes> frames = PlayFrames();
    for (const bool destroy : {false, true})
    {
        Plugin decoder{"KRDecoder-KR03-1.dll"};
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        std::atomic<bool> feeding{true};
        std::thread feeder{[&] {
            for (size_t i = 0; feeding; i = (i + 1) % frames.size())
            {
                Input(decoder, frames[i]);
                Sleep(2);
            }
        }};
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount() >= 5; }));
        if (destroy)
        {
            // The feeder calls into the decoder, so it must have ended before Destroy; in the
            // other case it runs on through Stop.
            feeding = false;
            feeder.join();
            decoder.Destroy();
        }
        else
        {
            EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
        }
        const size_t count = decoder.FrameCount();
        // A late callback would raise the count during this wait, while in the stopped case frames
        // still arrive every 2 ms or so.
        Sleep(200);
        EXPECT_EQ(decoder.FrameCount(), count) << (destroy ? "destroyed" : "stopped");
        feeding = false;
        // After Destroy the feeder is already joined, and a second join would throw.
        if (feeder.joinable())
            feeder.join();
    }
}

} // namespace
} // namespace test
