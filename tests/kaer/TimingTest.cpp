// The Kaer client's timing rules, through the build of VaVode.dll whose clock runs faster (bin/fast-clock). This
// program links no Kaer library: it loads that build first, and the Kaer plug-ins that it loads later bind to it.
#include "kaer/VaVode.h"
#include "tests/kaer/SimulatedEncoder.h"
#include "tests/support/Host.h"

#include <cstring>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR03-1.dll";
constexpr char kDecoder[] = "KRDecoder-KR03-1.dll";
constexpr int32_t kDevicePort = 22616;
constexpr uint16_t kClientPort = 8000;

using Fault = SimulatedEncoder::LoginFault;

/// The fast build's exports, loaded once for the whole program. It is loaded by its full path without an altered
/// search path, so that what it depends on comes from the program's folder.
struct FastClient
{
    static FastClient& Instance()
    {
        static FastClient client;
        return client;
    }

    win::Library module{LoadLibraryA(BinPath("fast-clock\\VaVode.dll").c_str())};
    decltype(&AVC_Initialize) initialize = Export<decltype(initialize)>(module, "AVC_Initialize");
    decltype(&AVC_UnInitialize) unInitialize = Export<decltype(unInitialize)>(module, "AVC_UnInitialize");
    decltype(&AVC_Login) login = Export<decltype(login)>(module, "AVC_Login");
    decltype(&AVC_Logout) logout = Export<decltype(logout)>(module, "AVC_Logout");
    decltype(&AVC_Connect) connect = Export<decltype(connect)>(module, "AVC_Connect");
    decltype(&AVC_GetVideoSize) videoSize = Export<decltype(videoSize)>(module, "AVC_GetVideoSize");
};

class Environment final : public testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(FastClient::Instance().module);
        ASSERT_EQ(GetModuleHandleA("VaVode.dll"), FastClient::Instance().module.Get()) << "the plug-ins bind to it";
    }
};
const auto* const g_environment = testing::AddGlobalTestEnvironment(new Environment);

/// The clock runs `rate` times faster from the client's next start on (AVC_Initialize, or the first Kaer object).
struct ClockRate
{
    explicit ClockRate(int rate) { SetEnvironmentVariableA("KORVANE_KAER_CLOCK_RATE", std::to_string(rate).c_str()); }
    ~ClockRate() { SetEnvironmentVariableA("KORVANE_KAER_CLOCK_RATE", nullptr); }
};

/// A message whose header says `length` bytes (0x20, a command that nothing answers).
Bytes Header(uint8_t lead, uint32_t length)
{
    Bytes message(std::max<uint32_t>(length, 10), 0);
    message[0] = lead;
    message[1] = 0x20;
    for (int i = 0; i < 4; ++i)
        message[2 + i] = static_cast<uint8_t>(length >> (8 * i));
    return message;
}

/// A discovery reply, as any sender on the network can make one.
Bytes DiscoveryReply(uint32_t address, uint16_t session)
{
    Bytes reply{0xFF, 0x49, 14, 0, 0, 0, static_cast<uint8_t>(session), static_cast<uint8_t>(session >> 8), 0, 0};
    reply.resize(14);
    std::memcpy(reply.data() + 10, &address, 4);
    return reply;
}

/// The clip again and again, a burst every 5 ms, so that media flows for as long as a test needs.
std::vector<Bytes> EndlessBursts()
{
    std::vector<Bytes> bursts;
    for (int pass = 0; pass < 20; ++pass)
    {
        const std::vector<Bytes> more = KaerClip{static_cast<uint32_t>(100 + 3 * pass)}.Bursts(60);
        bursts.insert(bursts.end(), more.begin(), more.end());
    }
    return bursts;
}

/// Whether the client holds a logged-in user of the device.
bool LoggedIn(const SimulatedEncoder& encoder)
{
    int id = -1;
    return FastClient::Instance().connect(&id, encoder.Address().c_str(), 0, kDevicePort, 1, 0, 1) == 0;
}

TEST(KaerTiming, EndsACommandConnectionThatSendsABadHeaderAndLogsInAgain)
{
    const ClockRate rate{20};
    const FastClient& client = FastClient::Instance();
    SimulatedEncoder encoder;
    ASSERT_EQ(client.initialize(), 0);
    ASSERT_EQ(client.login("127.0.0.1", "admin", "1234", 1, 0), 0);
    int id = -1;
    ASSERT_EQ(client.connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), 0);
    // A message of 4096 bytes is taken (and ignored): the connection carries a time request after it.
    encoder.SendOnCommand(Header(0xFF, 4096));
    encoder.RequestTime();
    ASSERT_TRUE(WaitFor([&] { return encoder.LastTimeAnswer().has_value(); }));
    EXPECT_EQ(encoder.Logins(), 1);
    for (const Bytes& bad : {Header(0xFF, 4097), Header(0xFF, 9), Header(0xFE, 10)})
    {
        const int logins = encoder.Logins();
        encoder.SendOnCommand(bad);
        EXPECT_TRUE(WaitFor([&] { return encoder.Logins() > logins; })) << "logged out, then in again";
        unsigned char code = 0;
        EXPECT_TRUE(WaitFor([&] { return client.videoSize(id, &code) == 0; }));
    }
    EXPECT_EQ(client.unInitialize(), 0);
}

TEST(KaerTiming, KeepsASilentCommandConnectionOpenWithHeartbeats)
{
    // Heartbeats go every 20 s of the client's clock against an idle limit of 25 s.
    const ClockRate rate{50};
    const FastClient& client = FastClient::Instance();
    SimulatedEncoder encoder;
    ASSERT_EQ(client.initialize(), 0);
    ASSERT_EQ(client.login("127.0.0.1", "admin", "1234", 1, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return encoder.Heartbeats() >= 4; }));
    EXPECT_EQ(encoder.Logins(), 1) << "the command connection was never lost, so no login was needed again";
    EXPECT_EQ(client.unInitialize(), 0);
}

TEST(KaerTiming, AnEncoderThatRebootsIsLoggedInAgainAndItsPicturesResume)
{
    const ClockRate rate{20};
    SimulatedEncoder encoder;
    encoder.SetMedia(KaerClip{}.Stream(60), {1000});
    Plugin driver{kDriver};
    Plugin decoder{kDecoder};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    decoder.DecodeFrom(driver);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= 10; }));

    // After its reboot the encoder's clock has moved on, and it streams again once asked.
    encoder.SetMedia(KaerClip{300}.Stream(60), {1000});
    encoder.Reboot();
    EXPECT_TRUE(WaitFor([&] { return encoder.Logins() >= 2; }));
    // Pictures of the new stream carry its times, from 300 s on.
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<Frame> pictures = decoder.Frames(FRAME_KIND_VIDEO);
        return std::count_if(pictures.begin(), pictures.end(),
                             [](const Frame& picture) { return picture.header.time >= 3'000'000'000; }) >= 10;
    }));
    driver.Destroy();
    decoder.Destroy();
}

TEST(KaerTiming, AStartWhileTheDeviceWaitsToBeLoggedInAgainIsCarriedOutOnceItIs)
{
    const ClockRate rate{20};
    SimulatedEncoder encoder;
    encoder.SetMedia(EndlessBursts(), {1500}, 5);
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);

    // The device loses its command connection and refuses logins for a while: its user waits to be logged in again.
    encoder.SetLoginFault(Fault::Status5);
    encoder.SendOnCommand(Header(0xFE, 10));
    ASSERT_TRUE(WaitFor([&] { return !LoggedIn(encoder); }));
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    const int refused = encoder.Logins();
    ASSERT_TRUE(WaitFor([&] { return encoder.Logins() > refused; })) << "a login was refused after the Start";
    EXPECT_EQ(driver.FrameCount(), 0u);

    encoder.SetLoginFault(Fault::None);
    EXPECT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 10; }));
    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    const size_t stopped = driver.FrameCount();
    ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
    EXPECT_EQ(driver.FrameCount(), stopped);
}

TEST(KaerTiming, ForgedDiscoveryRepliesNeverTakeTheSlotOfADeviceThatReboots)
{
    const ClockRate rate{20};
    SimulatedEncoder encoder;
    encoder.SetMedia(EndlessBursts(), {1500}, 5);
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 5; }));

    // The encoder reboots and refuses logins until it is up; meanwhile replies from a thousand addresses that no
    // device has arrive, more than the client has slots.
    encoder.SetLoginFault(Fault::Status5);
    encoder.Reboot();
    ASSERT_TRUE(WaitFor([&] { return !LoggedIn(encoder); }));
    const UdpSender forger{"127.0.0.1", kClientPort};
    for (uint32_t i = 0; i < 1024; ++i)
    {
        forger.Send(DiscoveryReply(htonl(0x0A000000 + i), static_cast<uint16_t>(i)));
        if (i % 16 == 15)
            Sleep(1); // a datagram socket's queue is short
    }
    // A real device's reply, the last: once it is online, every forged reply before it has been handled.
    const SimulatedEncoder other{"127.0.0.2"};
    other.AnswerDiscovery();
    ASSERT_TRUE(WaitFor([&] { return FastClient::Instance().login("127.0.0.2", "admin", "1234", 1, 1) == 0; }));

    encoder.SetLoginFault(Fault::None);
    const size_t before = driver.FrameCount(FRAME_KIND_VIDEO);
    EXPECT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= before + 10; }))
        << "the encoder was logged in again on its own slot";
    EXPECT_EQ(FastClient::Instance().logout("127.0.0.2", "admin", "1234", 1), 0);
}

TEST(KaerTiming, AStreamGivenBackToThePoolIsTakenWithoutTheCallbackOrRequestsOfItsLastDevice)
{
    const ClockRate rate{20};
    SimulatedEncoder first{"127.0.0.1"};
    SimulatedEncoder second{"127.0.0.2"};
    for (SimulatedEncoder* encoder : {&first, &second})
        encoder->SetMedia(EndlessBursts(), {1500}, 5);
    Plugin streaming{kDriver};
    ASSERT_EQ(streaming.Open(Connection(first.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(streaming.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return streaming.FrameCount(FRAME_KIND_VIDEO) >= 5; }));

    // Another user of the client logs the same user out while the channel streams: the user goes, and with it the
    // channel, its callback still set.
    EXPECT_EQ(FastClient::Instance().logout(first.Address().c_str(), "admin", "1234", 1), 0);
    ASSERT_TRUE(WaitFor([&] { return !first.Streaming(); }));
    const size_t delivered = streaming.FrameCount();

    // The next device takes that stream from the pool. Nothing has started it: media recovery, which runs every
    // second tick, must ask it for nothing.
    Plugin idle{kDriver};
    ASSERT_EQ(idle.Open(Connection(second.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    const int heartbeats = second.Heartbeats();
    ASSERT_TRUE(WaitFor([&] { return second.Heartbeats() >= heartbeats + 3; })) << "twelve ticks";
    EXPECT_TRUE(second.ReceiveRequests().empty());
    EXPECT_EQ(streaming.FrameCount(), delivered) << "no media of another device reaches the first driver";
    EXPECT_EQ(idle.FrameCount(), 0u);
}

} // namespace
} // namespace test
