#include "tests/support/Host.h"
#include "tests/support/LibraryDouble.h"

#include <future>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR02-1.dll";

const Calls kOpen = {
    "NetClient_Logon(10.1.2.3, 3000, 0, 0, admin, secret, 3, 0, 2, 0, 20, 0, 0xa0a0a, 10.1.2.3, ptr, ptr)",
    "NetClient_GetLogonStatus(11)", "NetClient_GetStreamInfo(11, ptr)"};
const Calls kStart = {"NetClient_StartReceive(11, ptr, ptr, ptr, ptr)",
                      "NetClient_RequestKeyFrame(0, 10.1.2.3, 258, admin, secret, 3000)"};
const Calls kClose = {"NetClient_StopReceive(11)", "NetClient_Logoff(11)"};

enum LogonMode
{
    kCallBackAfter = 0,
    kCallBackBefore = 1,
    kNoCallBack = 2,
};

class NetClientDriver : public testing::Test
{
protected:
    /// Channel 258 goes to the logon as its low byte; the port as its low 16 bits.
    static int32_t Open(const Plugin& driver, int32_t* error = nullptr)
    {
        return driver.Open(Connection("10.1.2.3", 0x10000 + 3000, "admin", "secret", "258"), error);
    }

    LibraryDouble sdk{"NetClient.dll"};
};

TEST_F(NetClientDriver, CallsTheLibraryFromOpenToDestructionInOrder)
{
    {
        const Plugin driver{kDriver};
        EXPECT_EQ(sdk.TakeCalls(), Calls{"NetClient_Startup(0, 0, 0, 0, 0)"});
        for (const int mode : {kCallBackAfter, kCallBackBefore})
        {
            sdk.Set("logon", mode);
            int32_t error = 5;
            EXPECT_EQ(Open(driver, &error), PLUGIN_OK) << mode;
            EXPECT_EQ(error, 0);
            EXPECT_EQ(sdk.TakeCalls(), kOpen) << mode;
            EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
            EXPECT_EQ(sdk.TakeCalls(), kClose);
        }

        ASSERT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_OK);
        sdk.Set("NetClient_RequestKeyFrame", 0);
        EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_FAILED);
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kOpen, kStart, {kStart[1], kStart[1], kClose[0]}}));
        // A second Start ends the reception of the first.
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kStart, {kClose[0]}, kStart, {kClose[0]}, kStart}));
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        sdk.TakeCalls();

        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), kClose);

        // Destruction logs off before the library goes.
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        sdk.TakeCalls();
    }
    EXPECT_EQ(sdk.TakeCalls(), Join({kClose, {"NetClient_Cleanup()"}}));
}

TEST_F(NetClientDriver, TakesTheHandleNumberedZeroThatTheLibraryMayHandOutFirst)
{
    sdk.Set("NetClient_Logon", 0);
    const Plugin driver{kDriver};
    for (const int mode : {kCallBackAfter, kCallBackBefore})
    {
        sdk.Set("logon", mode);
        sdk.TakeCalls();
        ASSERT_EQ(Open(driver), PLUGIN_OK) << mode;
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        const Calls calls = sdk.TakeCalls();
        ASSERT_EQ(calls.size(), 7u) << mode;
        EXPECT_EQ(Calls(calls.begin() + 1, calls.end()),
                  (Calls{"NetClient_GetLogonStatus(0)", "NetClient_GetStreamInfo(0, ptr)",
                         "NetClient_StartReceive(0, ptr, ptr, ptr, ptr)", kStart[1], "NetClient_StopReceive(0)",
                         "NetClient_Logoff(0)"}))
            << mode;
    }
}

TEST_F(NetClientDriver, DescribesTheStreamsThatTheServerReports)
{
    struct Case
    {
        int width, height;
        uint32_t fourCc;
        uint32_t imageSize;
    };
    for (const auto& [width, height, fourCc, imageSize] : {
             Case{704, 576, MAKEFOURCC('H', '2', '6', '4'), 704 * 3 * 576},
             {350, -288, MAKEFOURCC('D', 'I', 'V', 'X'), 1052 * 288},
             {352, 288, BI_RGB, 352 * 3 * 288},
         })
    {
        sdk.Set("width", width);
        sdk.Set("height", height);
        sdk.Set("fourcc", fourCc);
        sdk.Set("rate", 16000);
        sdk.Set("tag", 0x55);
        sdk.Set("bytes per second", 4000);
        const Plugin driver{kDriver};
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Streams(), STREAM_AUDIO | STREAM_VIDEO);

        const win::MediaType video = driver.Type(STREAM_VIDEO);
        const auto* format = win::FormatOf<VIDEOINFOHEADER>(&video);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(video.majortype, MEDIATYPE_Video);
        EXPECT_EQ(video.subtype, fourCc == BI_RGB ? MEDIASUBTYPE_RGB24 : win::FourCcSubtype(fourCc));
        EXPECT_EQ(format->bmiHeader.biWidth, width);
        EXPECT_EQ(format->bmiHeader.biHeight, height);
        EXPECT_EQ(format->bmiHeader.biBitCount, 24);
        EXPECT_EQ(format->bmiHeader.biCompression, fourCc);
        EXPECT_EQ(format->bmiHeader.biSizeImage, imageSize);
        EXPECT_EQ(format->AvgTimePerFrame, 400000);
        EXPECT_TRUE(!video.bFixedSizeSamples && video.bTemporalCompression);
        EXPECT_EQ(video.lSampleSize, imageSize);

        const win::MediaType audio = driver.Type(STREAM_AUDIO);
        const auto* wave = win::FormatOf<WAVEFORMATEX>(&audio);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(audio.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(std::tie(wave->wFormatTag, wave->nChannels, wave->nSamplesPerSec, wave->nAvgBytesPerSec,
                           wave->nBlockAlign, wave->wBitsPerSample, wave->cbSize),
                  std::make_tuple(0x55, 1, 16000, 4000, 2, 16, 0));
        EXPECT_TRUE(audio.bFixedSizeSamples && !audio.bTemporalCompression);
        EXPECT_EQ(audio.lSampleSize, 4000u);
        sdk.Reset();
    }

    // Without stream information the logon still succeeds, and the types stay empty.
    sdk.Set("NetClient_GetStreamInfo", 0);
    const Plugin driver{kDriver};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    EXPECT_EQ(driver.Type(STREAM_VIDEO).majortype, GUID_NULL);
    EXPECT_EQ(driver.Type(STREAM_AUDIO).cbFormat, 0u);
}

TEST_F(NetClientDriver, ARefusedLogonGoesToTheStatusCallbackAndFailsTheOpen)
{
    for (const int mode : {kCallBackAfter, kCallBackBefore})
    {
        sdk.Set("logon", mode);
        sdk.Set("NetClient_GetLogonStatus", 5);
        const Plugin driver{kDriver};
        sdk.TakeCalls();
        int32_t error = 0;
        EXPECT_EQ(Open(driver, &error), PLUGIN_FAILED) << mode;
        EXPECT_EQ(error, 5);
        EXPECT_EQ(driver.Statuses(), std::vector{5});
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({{kOpen[0], kOpen[1]}, kClose}));
        sdk.Reset();
    }
}

TEST_F(NetClientDriver, CloseWakesAnOpenThatWaits)
{
    sdk.Set("logon", kNoCallBack);
    const Plugin driver{kDriver};
    sdk.TakeCalls();
    int32_t error = 0;
    auto opening = std::async(std::launch::async, [&] { return Open(driver, &error); });
    ASSERT_TRUE(WaitFor([&] { return !sdk.TakeCalls().empty(); }));
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    EXPECT_EQ(opening.get(), PLUGIN_FAILED);
    EXPECT_EQ(error, -1);
    // A Close that comes before the logon call has given its handle leaves the logoff to Open.
    const Calls calls = sdk.TakeCalls();
    EXPECT_TRUE(calls == kClose || calls == Calls{kClose[1]}) << testing::PrintToString(calls);
}

TEST_F(NetClientDriver, OpenGivesUpWhenTheLibraryDoesNotCallBackAndTakesTheResultLater)
{
    sdk.Set("logon", kNoCallBack);
    const Plugin driver{kDriver};
    sdk.TakeCalls();
    int32_t error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(driver, &error), PLUGIN_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds{9});
    EXPECT_EQ(error, -1);
    EXPECT_EQ(sdk.TakeCalls(), Calls{kOpen[0]});

    sdk.Set("NetClient_GetLogonStatus", 5);
    ASSERT_TRUE(sdk.Export<int32_t (*)()>("DoubleLogonStatus")());
    EXPECT_EQ(driver.Statuses(), std::vector{5});
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    EXPECT_EQ(sdk.TakeCalls(), Join({{kOpen[1]}, kClose}));
    ASSERT_TRUE(sdk.Export<int32_t (*)()>("DoubleLogonStatus")());
    EXPECT_EQ(sdk.TakeCalls(), Calls{});
}

TEST_F(NetClientDriver, IgnoresTheResultsThatItDoesNotRelyOn)
{
    for (const char* function : {"NetClient_Startup", "NetClient_Cleanup", "NetClient_StartReceive",
                                 "NetClient_StopReceive", "NetClient_Logoff", "NetClient_PtzControl"})
        sdk.Set(function, 1);
    {
        const Plugin driver{kDriver};
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        sdk.Set("NetClient_RequestKeyFrame", 0);
        for (const auto& [message, p3] : {std::pair{DRV_MSG_START, 0},
                                          {DRV_MSG_PTZ_CONTROL, 1 << 16},
                                          {DRV_MSG_PTZ_CONTROL, 0},
                                          {DRV_MSG_STOP, 0},
                                          {DRV_MSG_CLOSE, 0}})
            EXPECT_EQ(driver.Send(message, p3), PLUGIN_OK) << message;
    }
    const Calls calls = sdk.TakeCalls();
    EXPECT_EQ(calls.size(), 1 + kOpen.size() + kStart.size() + 2 + 1 + kClose.size() + 1);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), Join({kClose, {"NetClient_Cleanup()"}}));
}

TEST_F(NetClientDriver, SendsPtzCommandsAndStopsOnlyAMotion)
{
    struct Step
    {
        int32_t message, p3, p4;
        Calls calls;
    };
    const auto ptz = [](int32_t code, int32_t parameter) {
        return "NetClient_PtzControl(11, " + std::to_string(code) + ", " + std::to_string(parameter) + ", 0)";
    };
    const Step steps[] = {
        {DRV_MSG_PTZ_CONTROL, 1 << 16, 0, {ptz(2, 5)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {ptz(16, 5)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {}},
        {DRV_MSG_SET_PTZ_SPEED, 2, 0, {}},
        {DRV_MSG_PTZ_CONTROL, 4 << 16 | 0x55, 0, {ptz(1, 9)}},
        {DRV_MSG_PTZ_CONTROL, 0x1234, 0, {ptz(15, 9)}},
        {DRV_MSG_SET_PTZ_SPEED, 1, 0, {}},
        {DRV_MSG_PTZ_CONTROL, 5 << 16, 0, {ptz(8, 2)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {ptz(22, 2)}},
        {DRV_MSG_SET_PTZ_SPEED, 7, 0, {}},
        {DRV_MSG_PTZ_CONTROL, 2 << 16, 0, {ptz(3, 5)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {ptz(17, 5)}},
        {DRV_MSG_PTZ_CONTROL, 3 << 16, 0, {ptz(0, 5)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {ptz(14, 5)}},
        {DRV_MSG_PTZ_CONTROL, 6 << 16, 0, {ptz(9, 5)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {ptz(23, 5)}},
        {DRV_MSG_PTZ_CONTROL, 7 << 16, 4, {ptz(11, 4)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {}},
        {DRV_MSG_PTZ_CONTROL, 8 << 16, 4, {ptz(10, 4)}},
        {DRV_MSG_PTZ_CONTROL, 9 << 16, 6, {ptz(33, 6)}},
        {DRV_MSG_PTZ_CONTROL, 12 << 16, 6, {ptz(12, 5)}},
        {DRV_MSG_PTZ_CONTROL, -2 << 16, 6, {ptz(-2, 5)}},
        {DRV_MSG_PTZ_CONTROL, 0, 0, {}},
    };
    const Plugin driver{kDriver};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    sdk.TakeCalls();
    for (size_t index = 0; const auto& [message, p3, p4, calls] : steps)
    {
        EXPECT_EQ(driver.Send(message, p3, p4), PLUGIN_OK) << "step " << index;
        EXPECT_EQ(sdk.TakeCalls(), calls) << "step " << index++;
    }

    int32_t caps = 0;
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(driver.Send(DRV_MSG_GET_PTZ_CAPS, &caps), PLUGIN_OK);
    EXPECT_EQ(caps, 1);
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, bytes, 3), PLUGIN_FAILED);
}

TEST_F(NetClientDriver, HandsPacketsOnWithTheLibrarysHeaderInFront)
{
    struct Case
    {
        bool video;
        int32_t headerLength, payloadLength, milliseconds, keyFrame;
        int64_t time;
        int32_t sync;
    };
    const auto sendVideo =
        sdk.Export<int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t, int32_t)>("DoubleSendVideo");
    const auto sendAudio = sdk.Export<int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t)>("DoubleSendAudio");
    Plugin driver{kDriver};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    for (const auto& [video, headerLength, payloadLength, milliseconds, keyFrame, time, sync] : {
             Case{true, 40, 1000, 2000, 0, 20'000'000, 0},
             {true, 40, 1000, 2040, 1, 20'400'000, 1},
             {true, 0, 10, -1, 1, -10'000, 1},
             {false, 8, 320, 40, 0, 400'000, 1},
             {true, 40, 1000, INT32_MAX, 1, INT32_MAX * 10'000ll, 1},
         })
    {
        const Bytes packet = RandomBytes(headerLength + payloadLength, milliseconds);
        ASSERT_TRUE(video ? sendVideo(packet.data(), headerLength, payloadLength, milliseconds, keyFrame)
                          : sendAudio(packet.data(), headerLength, payloadLength, milliseconds));
        const auto frames = driver.Frames();
        ASSERT_FALSE(frames.empty());
        const auto& [header, data] = frames.back();
        EXPECT_EQ(std::tie(header.kind, header.length, header.time, header.sync),
                  std::make_tuple(video ? FRAME_KIND_VIDEO : FRAME_KIND_AUDIO, packet.size(), time, sync));
        EXPECT_EQ(data, packet);
    }
    EXPECT_EQ(driver.FrameCount(), 5u);

    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    EXPECT_FALSE(sendVideo(nullptr, 0, 0, 0, 0));
}

} // namespace
} // namespace test
