#include "tests/support/Host.h"
#include "tests/support/LibraryDouble.h"

#include <algorithm>

namespace test
{
namespace
{

struct Build
{
    const char* dll;
    Calls stop; ///< what Stop calls, in the build's order
};

const Build kBuilds[] = {
    {"KRDriver-KR06-1.dll", {"NET_DVR_SetRealDataCallBack(9, null, null)", "NET_DVR_StopRealPlay(9)"}},
    {"KRDriver-KR04-1.dll", {"NET_DVR_StopRealPlay(9)", "NET_DVR_SetRealDataCallBack(9, null, null)"}},
};

const Calls kOpen = {"NET_DVR_Login(10.1.2.3, 8000, admin, secret, ptr)", "NET_DVR_MakeKeyFrame(7, 2)",
                     "NET_DVR_GetDVRConfig(7, 200, 2, ptr, 892, ptr)", "NET_DVR_GetDVRConfig(7, 106, 2, ptr, 28, ptr)"};
const Calls kStart = {"NET_DVR_RealPlay(7, 2, 0, null, null)", "NET_DVR_SetPlayerBufNumber(9, 20)",
                      "NET_DVR_ThrowBFrame(9, 1)", "NET_DVR_SetRealDataCallBack(9, ptr, ptr)"};

class HCNetDriver : public testing::TestWithParam<Build>
{
protected:
    /// Port 8000 and 65536 more, which only its low 16 bits may reach the library of.
    static int32_t Open(const Plugin& driver, int32_t* error = nullptr)
    {
        return driver.Open(Connection("10.1.2.3", 0x10000 + 8000, "admin", "secret", "2"), error);
    }

    const Build& build = GetParam();
    LibraryDouble sdk{"HCNetSDK.dll"};
};

void PrintTo(const Build& build, std::ostream* out)
{
    *out << build.dll;
}

TEST_P(HCNetDriver, CallsTheLibraryFromOpenToDestructionInOrder)
{
    {
        const Plugin driver{build.dll};
        EXPECT_EQ(sdk.TakeCalls(), (Calls{"NET_DVR_Init()", "NET_DVR_SetConnectTime(500, 0)"}));
        int32_t error = 5;
        EXPECT_EQ(Open(driver, &error), PLUGIN_OK);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(sdk.TakeCalls(), kOpen);

        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kStart, {"NET_DVR_MakeKeyFrame(7, 2)"}}));
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), build.stop);

        // Close stops; a second Close and a second Start leave nothing behind.
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kStart, build.stop, kStart, build.stop, {"NET_DVR_Logout_V30(7)"}}));

        // Destruction ends the live view and the login before the library goes.
        EXPECT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        sdk.TakeCalls();
    }
    EXPECT_EQ(sdk.TakeCalls(), Join({build.stop, {"NET_DVR_Logout_V30(7)", "NET_DVR_Cleanup()"}}));
}

TEST_P(HCNetDriver, DescribesThePictureSizeOfTheStandardAndResolution)
{
    struct Case
    {
        int standard, resolution, width, height;
    };
    for (const auto& [standard, resolution, width, height] : {
             Case{1, 0, 528, 320},
             {2, 0, 528, 384},
             {1, 1, 352, 240},
             {2, 1, 352, 288},
             {1, 2, 176, 120},
             {2, 2, 176, 144},
             {1, 3, 704, 480},
             {2, 3, 704, 576},
             {1, 4, 704, 240},
             {2, 4, 704, 288},
             {0, 3, 352, 288},
             {3, 0, 352, 288},
             {0, 4, 352, 288},
         })
    {
        SCOPED_TRACE(testing::Message() << "standard " << standard << ", resolution " << resolution);
        sdk.Set("standard", standard);
        sdk.Set("resolution", resolution);
        const Plugin driver{build.dll};
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Streams(), STREAM_AUDIO | STREAM_VIDEO);

        const win::MediaType video = driver.Type(STREAM_VIDEO);
        const auto* format = win::FormatOf<VIDEOINFOHEADER>(&video);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(video.majortype, MEDIATYPE_Video);
        EXPECT_EQ(video.subtype, MEDIASUBTYPE_YV12);
        EXPECT_EQ(video.formattype, FORMAT_VideoInfo);
        EXPECT_EQ(format->bmiHeader.biWidth, width);
        EXPECT_EQ(format->bmiHeader.biHeight, height);
        EXPECT_EQ(format->bmiHeader.biBitCount, 12);
        EXPECT_EQ(format->bmiHeader.biCompression, MAKEFOURCC('Y', 'V', '1', '2'));
        EXPECT_EQ(format->bmiHeader.biSizeImage, static_cast<DWORD>(width * height * 3 / 2));
        EXPECT_EQ(format->AvgTimePerFrame, 400000);
        EXPECT_TRUE(video.bFixedSizeSamples && !video.bTemporalCompression);
        EXPECT_EQ(video.lSampleSize, format->bmiHeader.biSizeImage);
    }

    const Plugin driver{build.dll};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    const win::MediaType audio = driver.Type(STREAM_AUDIO);
    const auto* wave = win::FormatOf<WAVEFORMATEX>(&audio);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(audio.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(audio.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(audio.cbFormat, 18u);
    EXPECT_EQ(std::tie(wave->wFormatTag, wave->nChannels, wave->nSamplesPerSec, wave->nAvgBytesPerSec,
                       wave->nBlockAlign, wave->wBitsPerSample, wave->cbSize),
              std::make_tuple(1, 1, 16000, 32000, 2, 16, 0));
    EXPECT_TRUE(audio.bFixedSizeSamples && !audio.bTemporalCompression);
    EXPECT_EQ(audio.lSampleSize, 2u);
}

TEST_P(HCNetDriver, AFailedOpenGivesTheLibrarysLastErrorAndCloseStillLogsOut)
{
    struct Case
    {
        const char* setting;
        int value;
        size_t callsMade; ///< of kOpen
    };
    for (const auto& [setting, value, callsMade] : {
             Case{"NET_DVR_Login", -1, 1},
             {"NET_DVR_MakeKeyFrame", 0, 2},
             {"NET_DVR_GetDVRConfig 200", 0, 3},
             {"NET_DVR_GetDVRConfig 106", 0, 4},
             {"resolution", 5, 4},
             {"resolution", 7, 4},
         })
    {
        SCOPED_TRACE(setting);
        sdk.Set(setting, value);
        sdk.Set("NET_DVR_GetLastError", 43);
        const Plugin driver{build.dll};
        sdk.TakeCalls();
        int32_t error = 0;
        EXPECT_EQ(Open(driver, &error), PLUGIN_FAILED);
        EXPECT_EQ(error, 43);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        Calls expected{kOpen.begin(), kOpen.begin() + callsMade};
        expected.push_back("NET_DVR_GetLastError()");
        if (callsMade > 1)
            expected.push_back("NET_DVR_Logout_V30(7)");
        EXPECT_EQ(sdk.TakeCalls(), expected);
        sdk.Reset();
    }
}

TEST_P(HCNetDriver, StartFailsWhenTheLibraryRefusesTheLiveView)
{
    const Plugin driver{build.dll};
    EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_FAILED);
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    sdk.TakeCalls();
    sdk.Set("NET_DVR_RealPlay", -1);
    EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    EXPECT_EQ(sdk.TakeCalls(), Calls{"NET_DVR_RealPlay(7, 2, 0, null, null)"});
}

TEST_P(HCNetDriver, IgnoresTheResultsThatItDoesNotRelyOn)
{
    for (const char* function :
         {"NET_DVR_Init", "NET_DVR_SetConnectTime", "NET_DVR_SetPlayerBufNumber", "NET_DVR_ThrowBFrame",
          "NET_DVR_SetRealDataCallBack", "NET_DVR_StopRealPlay", "NET_DVR_PTZControl", "NET_DVR_PTZPreset",
          "NET_DVR_TransPTZ", "NET_DVR_Logout_V30", "NET_DVR_Cleanup"})
        sdk.Set(function, FALSE);
    {
        const Plugin driver{build.dll};
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        sdk.Set("NET_DVR_MakeKeyFrame", FALSE);
        const uint8_t byte = 1;
        for (const auto& [message, p3, p4] : {std::tuple<int32_t, intptr_t, int32_t>{DRV_MSG_START, 0, 0},
                                              {DRV_MSG_KEYFRAME, 0, 0},
                                              {DRV_MSG_PTZ_CONTROL, 1 << 16, 0},
                                              {DRV_MSG_PTZ_CONTROL, 0, 0},
                                              {DRV_MSG_PTZ_CONTROL, 7 << 16, 1},
                                              {DRV_MSG_PTZ_TRANSPARENT, reinterpret_cast<intptr_t>(&byte), 1},
                                              {DRV_MSG_STOP, 0, 0},
                                              {DRV_MSG_CLOSE, 0, 0}})
            EXPECT_EQ(driver.Send(message, p3, p4), PLUGIN_OK) << message;
    }
    const Calls calls = sdk.TakeCalls();
    // Key frame, motion, 6 stops, preset, transparent bytes; then the stop, the logout and the clean-up.
    EXPECT_EQ(calls.size(), 2 + kOpen.size() + kStart.size() + 10 + build.stop.size() + 2);
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"NET_DVR_Logout_V30(7)", "NET_DVR_Cleanup()"}));
}

TEST_P(HCNetDriver, SendsPtzCommandsToTheLiveView)
{
    struct Case
    {
        int32_t p3, preset;
        Calls calls;
    };
    const Case cases[] = {
        {1 << 16, 0, {"NET_DVR_PTZControl(9, 21, 0)"}},
        {2 << 16, 0, {"NET_DVR_PTZControl(9, 22, 0)"}},
        {3 << 16 | 0x1234, 0, {"NET_DVR_PTZControl(9, 23, 0)"}},
        {4 << 16, 0, {"NET_DVR_PTZControl(9, 24, 0)"}},
        {5 << 16, 0, {"NET_DVR_PTZControl(9, 11, 0)"}},
        {6 << 16, 0, {"NET_DVR_PTZControl(9, 12, 0)"}},
        {0x7777,
         0,
         {"NET_DVR_PTZControl(9, 21, 1)", "NET_DVR_PTZControl(9, 22, 1)", "NET_DVR_PTZControl(9, 23, 1)",
          "NET_DVR_PTZControl(9, 24, 1)", "NET_DVR_PTZControl(9, 11, 1)", "NET_DVR_PTZControl(9, 12, 1)"}},
        {7 << 16, 4, {"NET_DVR_PTZPreset(9, 8, 4)"}},
        {8 << 16, 5, {"NET_DVR_PTZPreset(9, 39, 5)"}},
        {9 << 16, 6, {"NET_DVR_PTZPreset(9, 9, 6)"}},
        {10 << 16, 0, {}},
        {-1, 0, {}},
    };
    const Plugin driver{build.dll};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    sdk.TakeCalls();
    for (const auto& [p3, preset, calls] : cases)
    {
        EXPECT_EQ(driver.Send(DRV_MSG_PTZ_CONTROL, p3, preset), PLUGIN_OK) << p3;
        EXPECT_EQ(sdk.TakeCalls(), calls) << p3;
    }

    int32_t caps = 0;
    const uint8_t bytes[] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(driver.Send(DRV_MSG_GET_PTZ_CAPS, &caps), PLUGIN_OK);
    EXPECT_EQ(caps, 1);
    EXPECT_EQ(driver.Send(DRV_MSG_SET_PTZ_SPEED, 2), PLUGIN_OK);
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, bytes, 3), PLUGIN_OK);
    EXPECT_EQ(sdk.TakeCalls(), Calls{"NET_DVR_TransPTZ(9, a1b2c3, 3)"});
    // Lengths that describe no bytes never reach the library.
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, bytes, -1), PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, nullptr, 3), PLUGIN_FAILED);
    EXPECT_EQ(sdk.TakeCalls(), Calls{});
}

TEST_P(HCNetDriver, HandsEveryBufferOnAsVideoWithoutTimeOrSync)
{
    const auto deliver = sdk.Export<int32_t (*)(uint32_t, const uint8_t*, uint32_t)>("DoubleDeliver");
    Plugin driver{build.dll};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    Bytes sent;
    for (const uint32_t dataType : {1, 2, 3, 8, 100})
    {
        const Bytes buffer = RandomBytes(100 + dataType, dataType);
        ASSERT_TRUE(deliver(dataType, buffer.data(), buffer.size()));
        sent.insert(sent.end(), buffer.begin(), buffer.end());
    }
    ASSERT_EQ(driver.FrameCount(), 5u);
    EXPECT_EQ(driver.Payload(), sent);
    for (const auto& [header, data] : driver.Frames())
        EXPECT_TRUE(header.kind == FRAME_KIND_VIDEO && header.time == 0 && header.sync == 0);

    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    EXPECT_FALSE(deliver(1, sent.data(), 1));
}

TEST_P(HCNetDriver, TakesTheFirstLoginAndLiveViewThatTheLibraryHandsOutNumberedZero)
{
    const auto deliver = sdk.Export<int32_t (*)(uint32_t, const uint8_t*, uint32_t)>("DoubleDeliver");
    sdk.Set("NET_DVR_Login", 0);
    sdk.Set("NET_DVR_RealPlay", 0);
    Plugin driver{build.dll};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    const Bytes buffer = RandomBytes(100, 1);
    ASSERT_TRUE(deliver(1, buffer.data(), buffer.size()));
    EXPECT_EQ(driver.Payload(), buffer);
    sdk.TakeCalls();
    ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    const Calls closed = sdk.TakeCalls();
    EXPECT_NE(std::ranges::find(closed, "NET_DVR_StopRealPlay(0)"), closed.end());
    EXPECT_NE(std::ranges::find(closed, "NET_DVR_Logout_V30(0)"), closed.end());
}

INSTANTIATE_TEST_SUITE_P(Builds, HCNetDriver, testing::ValuesIn(kBuilds));

} // namespace
} // namespace test
