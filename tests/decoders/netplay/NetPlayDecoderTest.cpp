/*
 * Runs the decoder plug-in against a double that stands in for the play library, and checks both
 * sides of it: which library calls each host message causes, and which frames come back. Messages
 * go in through Send, the double logs its calls as text, and TakeCalls hands over what was logged
 * since it was last asked, so the order of sends and takes matters. Pictures and sound enter
 * through functions the double exports, which reach the decoder by the callback that Start
 * registers. The last test puts a driver and a second double in front, so packets travel the whole
 * way.
 */
#include "tests/support/Host.h"
#include "tests/support/LibraryDouble.h"
#include "tests/support/doubles/Pattern.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace test
{
namespace
{

constexpr char kDecoder[] = "KRDecoder-KR02-1.dll";
constexpr char kTag[] = "5a4f52455a5544455655445556000000";
constexpr char kReserved[] = "00000000000000000000000000000000";

// Written for port 0 only, so a test that expects these calls must have its decoder on that port.
// The comparison covers the order too: callback cleared, playing stopped, stream closed.
const Calls kStop = {"NetPlay_SetDecodeCallback(0, null, null)", "NetPlay_Stop(0)", "NetPlay_CloseStream(0)"};

// The calls are in the order Start makes them, and the test of failing calls relies on it: it cuts
// this list after the call that fails. `streamHeader` is the header's fields as the double prints
// them.
Calls StartCalls(int32_t port, const std::string& streamHeader)
{
    const std::string number = std::to_string(port);
    return {"NetPlay_OpenStream(" + number + ", " + kTag + ", 1, " + streamHeader + ", " + kReserved + ", 60)",
            "NetPlay_SetDecodeCallback(" + number + ", ptr, ptr)", "NetPlay_Play(" + number + ", 0)"};
}

/// What the NetClient driver reports.
win::MediaType VideoInput(int32_t width, int32_t height, DWORD fourCc = MAKEFOURCC('X', 'V', 'I', 'D'))
{
    return win::MakeVideoType(width, height, 24, fourCc, win::Coding::Compressed);
}

win::MediaType AudioInput(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    return win::MakeAudioType(tag, channels, rate, bits);
}

/// The double's pattern as the host should see it: Y, then V, then U, each row right after the last.
Bytes CompactYV12(int32_t width, int32_t height, uint8_t seed)
{
    Bytes picture;
    for (const auto plane : {fake::Plane::Y, fake::Plane::V, fake::Plane::U})
    {
        // Chroma is halved both ways: 352 x 288 gives 288 rows of 352, then twice 144 rows of 176,
        // 152064 bytes in all.
        const bool luma = plane == fake::Plane::Y;
        for (int32_t row = 0; row < (luma ? height : height / 2); ++row)
        {
            for (int32_t column = 0; column < (luma ? width : width / 2); ++column)
                picture.push_back(fake::PatternSample(plane, row, column, seed));
        }
    }
    return picture;
}

class NetPlayDecoder : public testing::Test
{
protected:
    /// Sets the types of a 352 x 288 stream and starts.
    static void Start(const Plugin& decoder)
    {
        const win::MediaType video = VideoInput(352, 288);
        // A failing ASSERT here leaves Start only; the test that called it runs on.
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    }

    // As a member it exists before the test body loads a decoder and outlives the decoders
    // declared there, so their last calls still find it.
    LibraryDouble sdk{"NetPlaySDK.dll"};
};

TEST_F(NetPlayDecoder, PlaysAPortOpenedWithAHeaderOfTheInputTypes)
{
    {
        const Plugin decoder{kDecoder};
        EXPECT_EQ(sdk.TakeCalls(), Calls{"NetPlay_Startup(0)"});
        const win::MediaType video = VideoInput(704, 576, MAKEFOURCC('H', '2', '6', '4'));
        const win::MediaType audio = AudioInput(0x55, 2, 22050, 16);
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, 3), PLUGIN_OK);
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &audio), PLUGIN_OK);
        EXPECT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, 3, &audio), PLUGIN_OK);
        EXPECT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        // 88200 bytes a second go as their low 16 bits.
        EXPECT_EQ(sdk.TakeCalls(), StartCalls(0, "0x34363248, 0, 704, 576, 0x55, 1, 2, 22664, 22050"));

        // Five bytes go in, but the log shows "01020304, 5": the double prints the first four and
        // then the length it was given.
        const uint8_t data[] = {1, 2, 3, 4, 5};
        const FrameHeader header{FRAME_KIND_VIDEO, 5, 0, 1};
        EXPECT_EQ(decoder.Send(DEC_MSG_INPUT, &header, data), PLUGIN_OK);
        // A length past the largest int never reaches the library as a negative one.
        const FrameHeader huge{FRAME_KIND_VIDEO, 0xFFFFFFFFu, 0, 1};
        // As a 32-bit int this length would be -1. The message fails before any library call, so
        // the log below has no entry for it.
        EXPECT_EQ(decoder.Send(DEC_MSG_INPUT, &huge, data), PLUGIN_FAILED);
        // From here the library reports an error for input, but the decoder does not pass it on:
        // the answer stays PLUGIN_OK, unlike for Start and Stop.
        sdk.Set("NetPlay_InputData", 1);
        EXPECT_EQ(decoder.Send(DEC_MSG_INPUT, &header, data), PLUGIN_OK);
        EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
        // With no port held, a second Stop fails and logs nothing. Input is still handed to the
        // library then, with port -1.
        EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_FAILED);
        EXPECT_EQ(decoder.Send(DEC_MSG_INPUT, &header, data), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({{"NetPlay_InputData(0, 01020304, 5)", "NetPlay_InputData(0, 01020304, 5)"},
                                         kStop,
                                         {"NetPlay_InputData(-1, 01020304, 5)"}}));

        // Without input types the header keeps its defaults; destruction closes the port before the library goes.
        const Plugin started{kDecoder};
        EXPECT_EQ(started.Send(DEC_MSG_START), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), StartCalls(0, "0x58564944, 0, 352, 288, 0x55, 1, 1, 24, 16000"));
        // A second Start gives up the port before it opens one again, with the same number.
        EXPECT_EQ(started.Send(DEC_MSG_START), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kStop, StartCalls(0, "0x58564944, 0, 352, 288, 0x55, 1, 1, 24, 16000")}));
    }
    // Both decoders shared one Startup and one Cleanup: creating `started` logged no second
    // Startup. It is destroyed first, being declared last, and closes port 0; `decoder` was
    // stopped already and adds no stop calls.
    EXPECT_EQ(sdk.TakeCalls(), Join({kStop, {"NetPlay_Cleanup()"}}));
}

TEST_F(NetPlayDecoder, DescribesItsOutputAsPcmAndYV12)
{
    // Block align is channels * bits / 8 and the byte rate is that times the sample rate: 2 * 16 /
    // 8 = 4 and 44100 * 4 = 176400. The sample size counts one channel only, so it is 2 there and
    // not 4.
    struct Case
    {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint16_t blockAlign;
        uint32_t bytesPerSecond, sampleSize;
    };
    const Plugin decoder{kDecoder};
    // Until an audio input type is set, the output type has no format block.
    EXPECT_EQ(decoder.Type(STREAM_AUDIO).cbFormat, 0u);
    for (const auto& [channels, rate, bits, blockAlign, bytesPerSecond, sampleSize] :
         {Case{1, 16000, 16, 2, 32000, 2}, {2, 8000, 8, 2, 16000, 1}, {2, 44100, 16, 4, 176400, 2}})
    {
        const win::MediaType input = AudioInput(0x55, channels, rate, bits);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &input), PLUGIN_OK);
        const win::MediaType audio = decoder.Type(STREAM_AUDIO);
        const auto* wave = win::FormatOf<WAVEFORMATEX>(&audio);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(audio.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(audio.subtype, MEDIASUBTYPE_PCM);
        // Tag 1 is WAVE_FORMAT_PCM: the input's 0x55 must not carry over, while channels, rate and
        // bits do.
        EXPECT_EQ(std::tie(wave->wFormatTag, wave->nChannels, wave->nSamplesPerSec, wave->nAvgBytesPerSec,
                           wave->nBlockAlign, wave->wBitsPerSample, wave->cbSize),
                  std::make_tuple(1, channels, rate, bytesPerSecond, blockAlign, bits, 0));
        EXPECT_TRUE(audio.bFixedSizeSamples && !audio.bTemporalCompression);
        EXPECT_EQ(audio.lSampleSize, sampleSize);
    }

    // The first two sizes are width * height * 3 / 2. For 350 x 20 that would be 10500, but 10560
    // is expected: 528 bytes for each of the 20 rows, where 350 pixels of 12 bits need 525, which
    // fits rows rounded up to four bytes.
    for (const auto& [width, height, size] : {std::tuple{352, 288, 152064u}, {704, 576, 608256u}, {350, 20, 10560u}})
    {
        const win::MediaType input = VideoInput(width, height);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &input), PLUGIN_OK);
        const win::MediaType video = decoder.Type(STREAM_VIDEO);
        const auto* format = win::FormatOf<VIDEOINFOHEADER>(&video);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(video.majortype, MEDIATYPE_Video);
        EXPECT_EQ(video.subtype, MEDIASUBTYPE_YV12);
        EXPECT_EQ(format->bmiHeader.biCompression, MAKEFOURCC('Y', 'V', '1', '2'));
        EXPECT_EQ(std::tie(format->bmiHeader.biWidth, format->bmiHeader.biHeight), std::tie(width, height));
        EXPECT_EQ(format->bmiHeader.biBitCount, 12);
        EXPECT_EQ(format->bmiHeader.biSizeImage, size);
        EXPECT_EQ(
            std::tie(format->rcSource.right, format->rcSource.bottom, format->rcTarget.right, format->rcTarget.bottom),
            std::tie(width, height, width, height));
        // In units of 100 ns: 40 ms a picture, or 25 pictures a second.
        EXPECT_EQ(format->AvgTimePerFrame, 400000);
        EXPECT_TRUE(video.bFixedSizeSamples && !video.bTemporalCompression);
        EXPECT_EQ(video.lSampleSize, size);
    }
}

TEST_F(NetPlayDecoder, TakesTheLowestFreePortNumber)
{
    // Optionals, so that one decoder can be destroyed in mid-test. The first takes 0 and the
    // second 1; the third gets the 0 that the first gave back; destroying the second frees 1,
    // which the first then takes.
    std::optional<Plugin> first{kDecoder}, second{kDecoder}, third{kDecoder};
    first->Send(DEC_MSG_START);
    second->Send(DEC_MSG_START);
    first->Send(DEC_MSG_STOP);
    third->Send(DEC_MSG_START);
    second.reset();
    first->Send(DEC_MSG_START);
    Calls opened;
    for (const std::string& call : sdk.TakeCalls())
    {
        // Dropping the 8 characters of "NetPlay_" and all from the first comma leaves the function
        // and its port. A close call has no comma, so it keeps its closing bracket: "OpenStream(0"
        // but "CloseStream(0)".
        if (call.starts_with("NetPlay_OpenStream") || call.starts_with("NetPlay_CloseStream"))
            opened.push_back(call.substr(8, call.find(',') == call.npos ? call.npos : call.find(',') - 8));
    }
    EXPECT_EQ(opened, (Calls{"OpenStream(0", "OpenStream(1", "CloseStream(0)", "OpenStream(0", "CloseStream(1)",
                             "OpenStream(1"}));
}

TEST_F(NetPlayDecoder, DecodersThatStartAtOnceOnManyThreadsNeverShareAPort)
{
    // The library refuses to open a port that is open already, so a number given twice fails a Start.
    constexpr int kThreads = 8, kRounds = 200;
    std::atomic<int> failures = 0, ready = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
    {
        threads.emplace_back([&] {
            const Plugin decoder{kDecoder};
            // Each thread waits until all eight have loaded their decoder, so that the Starts
            // really overlap.
            for (++ready; ready < kThreads;)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
            {
                // The threads only count failures, in an atomic; the one check follows after the
                // join.
                failures += decoder.Send(DEC_MSG_START) != PLUGIN_OK;
                failures += decoder.Send(DEC_MSG_STOP) != PLUGIN_OK;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(NetPlayDecoder, StartAndStopFailAtAFailingCallAndStopGivesThePortBack)
{
    const Calls start = StartCalls(0, "0x58564944, 0, 352, 288, 0x55, 1, 1, 24, 16000");
    for (size_t failing = 0; failing < start.size(); ++failing)
    {
        const std::string function = start[failing].substr(0, start[failing].find('('));
        SCOPED_TRACE(function);
        const Plugin decoder{kDecoder};
        // Drops what loading the decoder logged, so that the next take holds Start's calls alone.
        sdk.TakeCalls();
        sdk.Set(function, 1);
        EXPECT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_FAILED);
        // The log must end with the failing call: if the second fails, Play is never tried.
        EXPECT_EQ(sdk.TakeCalls(), Calls(start.begin(), start.begin() + failing + 1));
        // Without this the error would hit Stop as well, which also calls
        // NetPlay_SetDecodeCallback.
        sdk.Reset();
        // The port is kept until Stop, which closes it.
        EXPECT_EQ(decoder.Send(DEC_MSG_STOP), failing == 0 ? PLUGIN_FAILED : PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), kStop);
    }

    for (const char* function : {"NetPlay_Stop", "NetPlay_CloseStream"})
    {
        SCOPED_TRACE(function);
        const Plugin decoder{kDecoder};
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        sdk.Set(function, 1);
        sdk.TakeCalls();
        EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_FAILED);
        // An error from NetPlay_Stop does not cut the sequence short: the stream is closed all the
        // same.
        EXPECT_EQ(sdk.TakeCalls(), kStop);
        sdk.Reset();
        // The number is free again, and the library's port with it.
        const Plugin next{kDecoder};
        // The new decoder is given 0 in both cases. After a failed NetPlay_Stop the close still
        // went through, so opening works; after a failed NetPlay_CloseStream the library still has
        // the port open and refuses it.
        EXPECT_EQ(next.Send(DEC_MSG_START), function == std::string{"NetPlay_Stop"} ? PLUGIN_OK : PLUGIN_FAILED);
        sdk.Reset();
    }
}

TEST_F(NetPlayDecoder, CopiesStridedPlanesIntoCompactYV12)
{
    // The arguments are port, width, height, Y stride, chroma stride, time in milliseconds and
    // pattern seed.
    const auto picture =
        sdk.Export<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t)>("DoublePicture");
    Plugin decoder{kDecoder};
    Start(decoder);
    // Both planes padded, neither, only Y, only chroma: a copy that used one stride for the
    // other's plane would fail on one of these.
    for (const auto& [yStride, chromaStride] : {std::pair{384, 192}, {352, 176}, {400, 176}, {352, 200}})
    {
        SCOPED_TRACE(testing::Message() << "strides " << yStride << ", " << chromaStride);
        const size_t before = decoder.FrameCount();
        ASSERT_TRUE(picture(0, 352, 288, yStride, chromaStride, 40, static_cast<uint8_t>(yStride)));
        const auto frames = decoder.Frames();
        // No wait is needed: the double runs the callback within the call, so the frame is there
        // when it returns.
        ASSERT_EQ(frames.size(), before + 1);
        const auto& [header, data] = frames.back();
        EXPECT_EQ(std::tie(header.kind, header.length, header.time, header.sync),
                  std::make_tuple(FRAME_KIND_VIDEO, 352u * 288 * 3 / 2, 400000, 1));
        EXPECT_TRUE(data == CompactYV12(352, 288, static_cast<uint8_t>(yStride)));
    }
    // The largest 32-bit time: the product, 42949672950000, needs 64 bits, and the time must not
    // be read as negative.
    ASSERT_TRUE(picture(0, 352, 288, 384, 192, 0xFFFFFFFF, 0));
    EXPECT_EQ(decoder.Frames().back().header.time, 0xFFFFFFFFll * 10'000);
}

TEST_F(NetPlayDecoder, PicturesDecodedOnTwoThreadsAtOnceReachTheHostWhole)
{
    // As when the decoding thread of a port being stopped overlaps that of the next: both write the one buffer.
    const auto picture =
        sdk.Export<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t)>("DoublePicture");
    Plugin decoder{kDecoder};
    Start(decoder);
    constexpr int kPictures = 60;
    std::vector<std::thread> threads;
    // The seed is captured by value, because the loop variable is gone or changed by the time the
    // thread reads it.
    for (const uint8_t seed : {1, 2})
        threads.emplace_back([&, seed] {
            for (int i = 0; i < kPictures; ++i)
                picture(0, 352, 288, 384, 192, 40, seed);
        });
    for (auto& thread : threads)
        thread.join();
    const Bytes first = CompactYV12(352, 288, 1), second = CompactYV12(352, 288, 2);
    const auto frames = decoder.Frames(FRAME_KIND_VIDEO);
    // Nothing may be dropped when the two collide: 2 * 60 frames must arrive.
    ASSERT_EQ(frames.size(), 2u * kPictures);
    // A frame with rows from both seeds equals neither picture, so it would be counted here.
    EXPECT_EQ(
        std::ranges::count_if(frames, [&](const auto& frame) { return frame.data != first && frame.data != second; }),
        0);
}

TEST_F(NetPlayDecoder, DropsPicturesOfAnotherSizeOrWithRowsThatOverlap)
{
    const auto picture =
        sdk.Export<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t)>("DoublePicture");
    const auto other = sdk.Export<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint32_t)>("DoubleAudio");
    Plugin decoder{kDecoder};
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(picture(0, 352, 288, 352, 176, 40, 1)); // no output type yet
    const win::MediaType video = VideoInput(352, 288);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
    // The first four differ from 352 x 288 in one side or both, once by a single row. The last two
    // have the right size, but a stride one byte shorter than the row it must hold.
    for (const auto& [width, height, yStride, chromaStride] : {
             std::tuple{704, 576, 704, 352},
             {352, 576, 352, 176},
             {176, 144, 176, 88},
             {352, 287, 352, 176},
             {352, 288, 351, 176},
             {352, 288, 352, 175},
         })
        ASSERT_TRUE(picture(0, width, height, yStride, chromaStride, 40, 1));
    // The sound test passes 2 as the second argument; with 3, no data and no length, nothing may
    // reach the host either.
    ASSERT_TRUE(other(0, 3, nullptr, 0, 40));
    EXPECT_EQ(decoder.FrameCount(), 0u);
}

TEST_F(NetPlayDecoder, HandsDecodedAudioOnAsItIs)
{
    const auto audio = sdk.Export<int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint32_t)>("DoubleAudio");
    Plugin decoder{kDecoder};
    Start(decoder);
    const Bytes pcm = RandomBytes(320, 3);
    ASSERT_TRUE(audio(0, 2, pcm.data(), 320, 40));
    const auto frames = decoder.Frames();
    ASSERT_EQ(frames.size(), 1u);
    const auto& [header, data] = frames.front();
    EXPECT_EQ(std::tie(header.kind, header.length, header.time, header.sync),
              std::make_tuple(FRAME_KIND_AUDIO, 320u, 400000, 1));
    EXPECT_EQ(data, pcm);

    ASSERT_EQ(decoder.Send(DEC_MSG_SET_FRAME_CALLBACK), PLUGIN_OK) << "a NULL callback clears it";
    // The library still delivers this block; only the host's count shows that it was not passed
    // on.
    ASSERT_TRUE(audio(0, 2, pcm.data(), 320, 80));
    EXPECT_EQ(decoder.FrameCount(), 1u);
}

TEST(NetClientToNetPlay, TheHostGetsCompactYV12FromTheDriversPackets)
{
    // Both doubles are created before the plug-ins that use them.
    LibraryDouble client{"NetClient.dll"};
    LibraryDouble play{"NetPlaySDK.dll"};
    // Makes the play double answer input with pictures of its own; the strides are wider than 352
    // and 176, so the rows must be compacted here too.
    play.Set("decode", 1);
    play.Set("y stride", 384);
    play.Set("chroma stride", 192);
    const auto send = client.Export<int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t, int32_t)>("DoubleSendVideo");

    const Plugin driver{"KRDriver-KR02-1.dll"};
    ASSERT_EQ(driver.Open(Connection("10.1.2.3", 3000, "admin", "secret", "1")), PLUGIN_OK);
    Plugin decoder{kDecoder};
    // Connected before the driver starts, so that no packet is missed. No DEC_MSG_START is sent in
    // this test, yet the Stop at the end must succeed.
    decoder.DecodeFrom(driver);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    for (const uint8_t seed : {7, 8, 9})
    {
        const Bytes packet = RandomBytes(540, seed);
        Bytes withSeed = packet;
        // The play double takes the pattern's seed from the first byte of its input, which ties
        // each picture to its packet.
        withSeed[0] = seed;
        ASSERT_TRUE(send(withSeed.data(), 40, 500, seed * 40, 1));
    }
    // Unlike in the tests above, frames arrive some time after the call that sent them, so the
    // test has to wait.
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) == 3; }));
    EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);

    auto frames = decoder.Frames(FRAME_KIND_VIDEO);
    // Puts the pictures in order of seed by their first Y sample, so the loop below can count up
    // from 7. The order of arrival is therefore not checked.
    std::ranges::sort(frames, {}, [](const Frame& frame) { return frame.data[0]; });
    for (uint8_t seed = 7; const auto& [header, data] : frames)
    {
        EXPECT_EQ(header.length, 352u * 288 * 3 / 2);
        EXPECT_TRUE(data == CompactYV12(352, 288, seed++));
    }
}

} // namespace
} // namespace test
