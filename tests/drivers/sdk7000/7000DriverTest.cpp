#include "drivers/sdk7000/7000Driver.h"
#include "tests/support/Host.h"
#include "tests/support/LibraryDouble.h"

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR07-1.dll";

const Calls kOpen = {"HB_SDVR_Login(10.1.2.3, 8000, admin, secret, ptr)", "HB_SDVR_MakeKeyFrame(7, 2)",
                     "HB_SDVR_GetDVRConfig(7, 106, 2, ptr, 29, ptr, 0)"};
const Calls kStart = {"HB_SDVR_RealPlay(7, 0, 2, 0, 0, 0)", "HB_SDVR_SetPlayerBufNumber(9, 20)",
                      "HB_SDVR_ThrowBFrame(9, 1)", "HB_SDVR_SetRealDataCallBack(9, ptr, ptr)"};
const Calls kStop = {"HB_SDVR_StopRealPlay(9)", "HB_SDVR_SetRealDataCallBack(9, null, null)"};

class Driver7000 : public testing::Test
{
protected:
    static int32_t Open(const Plugin& driver, int32_t* error = nullptr)
    {
        return driver.Open(Connection("10.1.2.3", 0x10000 + 8000, "admin", "secret", "2"), error);
    }

    LibraryDouble sdk{"7000SDK.dll"};
};

TEST_F(Driver7000, CallsTheLibraryFromOpenToDestructionInOrder)
{
    {
        const Plugin driver{kDriver};
        EXPECT_EQ(sdk.TakeCalls(), (Calls{"HB_SDVR_Init()", "HB_SDVR_SetConnectTime(500, 0)"}));
        int32_t error = 5;
        EXPECT_EQ(Open(driver, &error), PLUGIN_OK);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(sdk.TakeCalls(), kOpen);

        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kStart, {"HB_SDVR_MakeKeyFrame(7, 2)"}, kStop}));

        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(sdk.TakeCalls(), Join({kStart, kStop, {"HB_SDVR_Logout(7)"}}));

        EXPECT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        sdk.TakeCalls();
    }
    EXPECT_EQ(sdk.TakeCalls(), Join({kStop, {"HB_SDVR_Logout(7)", "HB_SDVR_Cleanup()"}}));
}

TEST_F(Driver7000, DescribesThePictureSizeOfTheResolution)
{
    struct Case
    {
        int resolution, returned, width, height;
    };
    for (const auto& [resolution, returned, width, height] : {
             Case{0, 29, 352, 288},
             {2, 29, 704, 576},
             {0, 3, 352, 288},
             {2, 1, 704, 576},
         })
    {
        SCOPED_TRACE(testing::Message() << "resolution " << resolution << ", returned " << returned);
        sdk.Set("resolution", resolution);
        sdk.Set("returned", returned);
        const Plugin driver{kDriver};
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        EXPECT_EQ(driver.Streams(), STREAM_AUDIO | STREAM_VIDEO);

        const win::MediaType video = driver.Type(STREAM_VIDEO);
        const auto* format = win::FormatOf<VIDEOINFOHEADER>(&video);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(video.majortype, MEDIATYPE_Video);
        EXPECT_EQ(video.subtype, MEDIASUBTYPE_YV12);
        EXPECT_EQ(format->bmiHeader.biWidth, width);
        EXPECT_EQ(format->bmiHeader.biHeight, height);
        EXPECT_EQ(format->bmiHeader.biBitCount, 12);
        EXPECT_EQ(format->bmiHeader.biCompression, MAKEFOURCC('Y', 'V', '1', '2'));
        EXPECT_EQ(format->bmiHeader.biSizeImage, static_cast<DWORD>(width * height * 3 / 2));
        EXPECT_EQ(format->AvgTimePerFrame, 400000);
        EXPECT_TRUE(video.bFixedSizeSamples && !video.bTemporalCompression);
        EXPECT_EQ(video.lSampleSize, format->bmiHeader.biSizeImage);

        const win::MediaType audio = driver.Type(STREAM_AUDIO);
        const auto* wave = win::FormatOf<WAVEFORMATEX>(&audio);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(audio.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(std::tie(wave->wFormatTag, wave->nChannels, wave->nSamplesPerSec, wave->nAvgBytesPerSec,
                           wave->nBlockAlign, wave->wBitsPerSample, wave->cbSize),
                  std::make_tuple(1, 1, 16000, 32000, 2, 16, 0));
        EXPECT_EQ(audio.lSampleSize, 2u);
        sdk.Reset();
    }
}

TEST(VideoSizeFromCode, GivesTheTableSizeOrNone)
{
    struct Case
    {
        int standard;
        uint32_t code;
        int width, height;
    };
    for (const auto& [standard, code, width, height] : {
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
             {1, 5, 0, 0},
             {2, 29, 0, 0},
             {3, 1, 0, 0},
             {0, 3, 0, 0},
         })
    {
        const PictureSize size = VideoSizeFromCode(standard, code);
        EXPECT_EQ(std::tie(size.width, size.height), std::tie(width, height)) << standard << ", " << code;
    }
}

TEST_F(Driver7000, AFailedOpenGivesTheLibrarysLastErrorAndCloseStillLogsOut)
{
    struct Case
    {
        const char* setting;
        int value;
        size_t callsMade; ///< of kOpen
    };
    // No byte but 0 and 2 has a size, however few bytes the configuration came in.
    for (const auto& [setting, value, callsMade] : {
             Case{"HB_SDVR_Login", -1, 1},
             {"HB_SDVR_MakeKeyFrame", 0, 2},
             {"HB_SDVR_GetDVRConfig", 0, 3},
             {"resolution", 1, 3},
             {"resolution", 3, 3},
             {"resolution", 4, 3},
             {"resolution", 200, 3},
         })
    {
        SCOPED_TRACE(testing::Message() << setting << " " << value);
        sdk.Set(setting, value);
        sdk.Set("returned", 3);
        sdk.Set("HB_SDVR_GetLastError", 43);
        const Plugin driver{kDriver};
        sdk.TakeCalls();
        int32_t error = 0;
        EXPECT_EQ(Open(driver, &error), PLUGIN_FAILED);
        EXPECT_EQ(error, 43);
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        Calls expected{kOpen.begin(), kOpen.begin() + callsMade};
        expected.push_back("HB_SDVR_GetLastError()");
        if (callsMade > 1)
            expected.push_back("HB_SDVR_Logout(7)");
        EXPECT_EQ(sdk.TakeCalls(), expected);
        sdk.Reset();
    }
}

TEST_F(Driver7000, StartFailsWhenTheLibraryRefusesTheLiveView)
{
    const Plugin driver{kDriver};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    sdk.TakeCalls();
    sdk.Set("HB_SDVR_RealPlay", -1);
    EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    EXPECT_EQ(sdk.TakeCalls(), Calls{"HB_SDVR_RealPlay(7, 0, 2, 0, 0, 0)"});
}

TEST_F(Driver7000, IgnoresTheResultsThatItDoesNotRelyOn)
{
    for (const char* function :
         {"HB_SDVR_Init", "HB_SDVR_SetConnectTime", "HB_SDVR_SetPlayerBufNumber", "HB_SDVR_ThrowBFrame",
          "HB_SDVR_SetRealDataCallBack", "HB_SDVR_StopRealPlay", "HB_SDVR_PTZControl", "HB_SDVR_PTZPreset",
          "HB_SDVR_TransPTZ", "HB_SDVR_Logout", "HB_SDVR_Cleanup"})
        sdk.Set(function, FALSE);
    {
        const Plugin driver{kDriver};
        ASSERT_EQ(Open(driver), PLUGIN_OK);
        sdk.Set("HB_SDVR_MakeKeyFrame", FALSE);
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
    // Key frame, motion, 8 stops, preset, transparent bytes; then the stop, the logout and the clean-up.
    EXPECT_EQ(calls.size(), 2 + kOpen.size() + kStart.size() + 12 + kStop.size() + 2);
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"HB_SDVR_Logout(7)", "HB_SDVR_Cleanup()"}));
}

TEST_F(Driver7000, SendsPtzCommandsToTheLiveView)
{
    struct Case
    {
        int32_t p3, preset;
        Calls calls;
    };
    const Case cases[] = {
        {1 << 16, 0, {"HB_SDVR_PTZControl(9, 0x1000c, 0)"}},
        {2 << 16, 0, {"HB_SDVR_PTZControl(9, 0x1000d, 0)"}},
        {3 << 16, 0, {"HB_SDVR_PTZControl(9, 0x1000e, 0)"}},
        {4 << 16, 0, {"HB_SDVR_PTZControl(9, 0x1000f, 0)"}},
        {5 << 16 | 3, 0, {"HB_SDVR_PTZControl(9, 0x10014, 0)"}},
        {6 << 16, 0, {"HB_SDVR_PTZControl(9, 0x10015, 0)"}},
        // Stop ends the zoom motions too.
        {0,
         0,
         {"HB_SDVR_PTZControl(9, 0x1000c, 1)", "HB_SDVR_PTZControl(9, 0x1000d, 1)", "HB_SDVR_PTZControl(9, 0x1000e, 1)",
          "HB_SDVR_PTZControl(9, 0x1000f, 1)", "HB_SDVR_PTZControl(9, 0x10016, 1)", "HB_SDVR_PTZControl(9, 0x10017, 1)",
          "HB_SDVR_PTZControl(9, 0x10014, 1)", "HB_SDVR_PTZControl(9, 0x10015, 1)"}},
        {7 << 16, 4, {"HB_SDVR_PTZPreset(9, 0x1001a, 4)"}},
        {8 << 16, 5, {"HB_SDVR_PTZPreset(9, 0x1001b, 5)"}},
        {9 << 16, 6, {"HB_SDVR_PTZPreset(9, 0x12, 6)"}},
        {10 << 16, 0, {}},
        {-1, 0, {}},
    };
    const Plugin driver{kDriver};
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
    EXPECT_EQ(sdk.TakeCalls(), Calls{"HB_SDVR_TransPTZ(9, a1b2c3, 3)"});
    // Lengths that describe no bytes never reach the library.
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, bytes, -1), PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, nullptr, 3), PLUGIN_FAILED);
    EXPECT_EQ(sdk.TakeCalls(), Calls{});
}

TEST_F(Driver7000, HandsOnVideoAndAudioBuffersAndDropsOtherTypes)
{
    struct Case
    {
        uint32_t dataType;
        int32_t kind, sync;
    };
    const auto deliver = sdk.Export<int32_t (*)(uint32_t, const uint8_t*, uint32_t)>("DoubleDeliver");
    Plugin driver{kDriver};
    ASSERT_EQ(Open(driver), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    for (const auto& [dataType, kind, sync] :
         {Case{1, FRAME_KIND_VIDEO, 1}, {2, FRAME_KIND_VIDEO, 0}, {8, FRAME_KIND_AUDIO, 1}, {3, 0, 0}, {0, 0, 0}})
    {
        const size_t before = driver.FrameCount();
        const Bytes buffer = RandomBytes(100 + dataType, dataType);
        ASSERT_TRUE(deliver(dataType, buffer.data(), buffer.size()));
        const auto frames = driver.Frames();
        if (kind == 0)
        {
            EXPECT_EQ(frames.size(), before) << dataType;
            continue;
        }
        ASSERT_EQ(frames.size(), before + 1) << dataType;
        const auto& [header, data] = frames.back();
        EXPECT_EQ(std::tie(header.kind, header.length, header.time, header.sync),
                  std::make_tuple(kind, buffer.size(), 0, sync))
            << dataType;
        EXPECT_EQ(data, buffer) << dataType;
    }
}

} // namespace
} // namespace test
