#include "registry/KRReg.h"
#include "tests/drivers/multicast/MulticastSource.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR05-1.dll";
constexpr uint16_t kPort = 5004;

TEST(MulticastDriver, ARegisteredDriverDeliversTheBytesSentInOrder)
{
    ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("KRDriver-KR05-2.dll") + '"'), 0u);
    ASSERT_EQ(Register(kDriver), S_OK); // makes KRReg read the list anew
    ASSERT_EQ(UnregisterDriverByName("Velmora KR05-1"), 1);
    char name[kPluginNameSize], path[kPluginPathSize];
    ASSERT_EQ(GetKRInfo(0, name, path), 1);
    EXPECT_STREQ(name, "Velmora KR05-2");

    const MulticastSource source{kPort};
    Plugin driver{path};
    ASSERT_TRUE(source.OpenWith(driver));
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    Bytes sent;
    // 32768 bytes forty times take the ring around its end.
    for (uint32_t round = 0; round < 80; ++round)
    {
        const Bytes datagram = RandomBytes(round % 2 ? 32768 : 1 + round * 17, round);
        source.Send(datagram);
        sent.insert(sent.end(), datagram.begin(), datagram.end());
        ASSERT_TRUE(WaitFor([&] { return driver.PayloadSize() >= sent.size(); }));
    }
    EXPECT_TRUE(driver.Payload() == sent);
    for (const auto& [header, data] : driver.Frames())
        EXPECT_TRUE(header.kind == 1001 && header.length <= 8192 && header.time == 0 && header.sync == 1);

    EXPECT_EQ(UnregisterDriverByPath(path), 1);
    EXPECT_EQ(GetKRCount(), 0);
}

TEST(MulticastDriver, StrayDatagramsAndRepeatedMessagesDoNotEndTheStream)
{
    const MulticastSource source{kPort};
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    for (const size_t straySize : {0, 32769})
    {
        ASSERT_TRUE(source.OpenWith(driver));
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        // Open stopped the delivery of the round before: every frame from here on is this round's.
        const size_t before = driver.FrameCount();
        source.Send(Bytes(straySize, 0xEE));
        ASSERT_TRUE(WaitFor([&] {
            source.Send(Bytes{7});
            return driver.FrameCount() > before;
        }));
    }
    driver.Destroy();
    EXPECT_EQ(driver.Payload(), Bytes(driver.PayloadSize(), 7));
}

TEST(MulticastDriver, RefusesStopAndCloseFromWithinItsDeliveryCallback)
{
    struct Host
    {
        static void __stdcall OnFrame(const FrameHeader*, const uint8_t*, void* self)
        {
            auto& host = *static_cast<Host*>(self);
            if (host.close != 0)
                return;
            host.stop = host.driver->Send(DRV_MSG_STOP);
            host.close = host.driver->Send(DRV_MSG_CLOSE);
        }
        const Plugin* driver;
        std::atomic<int32_t> stop = 0, close = 0;
    };
    const MulticastSource source{kPort};
    Plugin driver{kDriver};
    ASSERT_TRUE(source.OpenWith(driver));
    Host host{&driver};
    ASSERT_EQ(driver.Send(DRV_MSG_SET_FRAME_CALLBACK, Host::OnFrame, &host), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] {
        source.Send(Bytes{1, 2, 3});
        Sleep(10);
        return host.close != 0;
    }));
    // Each would wait for the delivery thread that runs the callback.
    EXPECT_EQ(host.stop, PLUGIN_FAILED);
    EXPECT_EQ(host.close, PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
}

TEST(MulticastDriver, OpenFailsWithoutTrafficOrGroup)
{
    const Plugin driver{kDriver};
    int32_t error = 0;
    // It waits 100 ms for a first datagram. The shortest of three waits is the one that a busy system delayed least.
    ULONGLONG shortest = ULLONG_MAX;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(driver.Open(Connection(MulticastSource::kGroup, kPort), &error), PLUGIN_FAILED);
        shortest = std::min(shortest, GetTickCount64() - start);
        EXPECT_EQ(error, WSAETIMEDOUT);
    }
    EXPECT_GE(shortest, 90u);
    EXPECT_LT(shortest, 500u);
    EXPECT_EQ(driver.Open(Connection(std::string(32, '9'), kPort), &error), PLUGIN_FAILED);
    EXPECT_NE(error, 0);
}

TEST(MulticastDriver, DescribesTheDecodedStreamsAndTakesNoPtz)
{
    for (const auto& [dll, width, height, size] :
         {std::tuple{kDriver, 720, 576, 622080u}, {"KRDriver-KR05-2.dll", 352, 288, 152064u}})
    {
        const Plugin driver{dll};
        EXPECT_EQ(driver.Streams(), 3);
        const win::MediaType video = driver.Type(STREAM_VIDEO);
        EXPECT_TRUE(video.majortype == MEDIATYPE_Video && video.subtype == MEDIASUBTYPE_YV12);
        EXPECT_TRUE(video.bFixedSizeSamples && !video.bTemporalCompression && video.lSampleSize == size);
        VIDEOINFOHEADER picture{.AvgTimePerFrame = 400000, .bmiHeader = {40, width, height, 1, 12, 0x32315659, size}};
        ASSERT_EQ(video.cbFormat, 88u);
        EXPECT_EQ(std::memcmp(video.pbFormat, &picture, 88), 0);

        const win::MediaType audio = driver.Type(STREAM_AUDIO);
        EXPECT_TRUE(audio.majortype == MEDIATYPE_Audio && audio.subtype == MEDIASUBTYPE_PCM);
        EXPECT_TRUE(audio.bFixedSizeSamples && audio.bTemporalCompression && audio.lSampleSize == 4);
        const WAVEFORMATEX wave{1, 2, 48000, 192000, 4, 16, 0};
        ASSERT_EQ(audio.cbFormat, 18u);
        EXPECT_EQ(std::memcmp(audio.pbFormat, &wave, 18), 0);

        int32_t caps = -1;
        EXPECT_EQ(driver.Send(DRV_MSG_GET_PTZ_CAPS, &caps), PLUGIN_OK);
        EXPECT_EQ(caps, 0);
        EXPECT_EQ(driver.Send(DRV_MSG_PTZ_CONTROL, PTZ_UP << 16), PLUGIN_FAILED);
    }
}

} // namespace
} // namespace test
