// The connection-side exports of VaVode.dll, called as the Kaer driver calls them, against a simulated encoder.
#include "kaer/VaVode.h"
#include "tests/kaer/SimulatedEncoder.h"

namespace test
{
namespace
{

void __stdcall Ignore(int32_t, const uint8_t*, int32_t, int32_t, int32_t, void*) {}

void __stdcall Count(int32_t, const uint8_t*, int32_t, int32_t, int32_t, void* user)
{
    ++*static_cast<std::atomic<int>*>(user);
}

/// A receiver that misbehaves at its first call: it faults, or it clears its own callback.
struct Unruly
{
    bool fault;
    int connectId;
    std::atomic<int> calls{0};
};

void __stdcall Misbehave(int32_t, const uint8_t*, int32_t, int32_t, int32_t, void* user)
{
    auto& self = *static_cast<Unruly*>(user);
    if (self.calls++ > 0)
        return;
    if (self.fault)
        *static_cast<volatile int*>(nullptr) = 1;
    else
        AVC_SetCallbackVideoAudioData(self.connectId, nullptr, nullptr);
}

TEST(KaerClient, EveryExportFailsWhileTheClientIsNotInitialised)
{
    ASSERT_EQ(AVC_UnInitialize(), 0);
    int id = 99;
    unsigned char code = 0;
    EXPECT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), -3);
    EXPECT_EQ(AVC_Logout("127.0.0.1", "admin", "1234", 1), -2);
    EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), -2);
    EXPECT_EQ(id, 99);
    EXPECT_EQ(AVC_GetVideoSize(0, &code), -2);
    EXPECT_EQ(AVC_SetCallbackVideoAudioData(0, Ignore, nullptr), -2);
    EXPECT_EQ(AVC_StartRecvVideo(0), -2);
    EXPECT_EQ(AVC_StartRecvAudio(0), -2);
    EXPECT_EQ(AVC_StopRecvVideo(0), -7);
    EXPECT_EQ(AVC_StopRecvAudio(0), -7);
    EXPECT_EQ(AVC_QuestIDRFrame(0), -1);
}

TEST(KaerClient, RefusesNullPointersAndInvalidIds)
{
    ASSERT_EQ(AVC_Initialize(), 0);
    ASSERT_EQ(AVC_Initialize(), 0);
    SimulatedEncoder encoder;
    int id = -1;
    EXPECT_EQ(AVC_Login(nullptr, "admin", "1234", 1, 0), -3);
    EXPECT_EQ(AVC_Login("127.0.0.1", nullptr, "1234", 1, 0), -3);
    EXPECT_EQ(AVC_Connect(nullptr, "127.0.0.1", 0, 22616, 1, 0, 1), -2);
    EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), -2) << "before any login";
    ASSERT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), 0);
    EXPECT_EQ(AVC_Connect(&id, nullptr, 0, 22616, 1, 0, 1), -2);
    EXPECT_EQ(AVC_GetVideoSize(0, nullptr), -3);
    for (const int bad : {-1, 104, 51200})
    {
        unsigned char code = 0;
        EXPECT_EQ(AVC_GetVideoSize(bad, &code), -3) << bad;
        EXPECT_EQ(AVC_StartRecvVideo(bad), -7) << bad;
        EXPECT_EQ(AVC_StopRecvAudio(bad), -7) << bad;
        EXPECT_EQ(AVC_SetCallbackVideoAudioData(bad, Ignore, nullptr), -11) << bad;
        EXPECT_EQ(AVC_QuestIDRFrame(bad), -1) << bad;
    }
    EXPECT_EQ(AVC_UnInitialize(), 0);
}

TEST(KaerClient, ConnectsTheChannelsThatTheLoginReported)
{
    ASSERT_EQ(AVC_Initialize(), 0);
    {
        SimulatedEncoder encoder{"127.0.0.1", 0x4321, 2, 3};
        ASSERT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), 0);
        int id = -1;
        EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 3, 22616, 1, 0, 1), -12);
        ASSERT_EQ(AVC_Connect(&id, "127.0.0.1", 1, 22616, 2, 0, 1), 0);
        EXPECT_EQ(id % 100, 1);
        unsigned char code = 0;
        EXPECT_EQ(AVC_GetVideoSize(id, &code), 0);
        EXPECT_EQ(code, 3);
        EXPECT_EQ(AVC_QuestIDRFrame(id), -1) << "no play port is bound to a channel";
        // The login bound the streams, so the mode stayed 1: the request goes on the media connection, mode byte 0.
        ASSERT_EQ(AVC_StartRecvVideo(id), 0);
        ASSERT_TRUE(WaitFor([&] { return !encoder.ReceiveRequests().empty(); }));
        EXPECT_EQ(encoder.ReceiveRequests()[0], (Bytes{0xFF, 0x0C, 15, 0, 0, 0, 0x21, 0x43, 0, 0, 2, 0, 1, 1, 0}));
        EXPECT_EQ(AVC_StopRecvVideo(id), 0);

        // The same user again logs in again; the device's time request is answered with the session echoed.
        ASSERT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), 0);
        EXPECT_EQ(encoder.Logins(), 2);
        encoder.RequestTime();
        ASSERT_TRUE(WaitFor([&] { return encoder.LastTimeAnswer().has_value(); }));
        const Bytes answer = *encoder.LastTimeAnswer();
        ASSERT_EQ(answer.size(), 19u);
        EXPECT_TRUE(std::equal(answer.begin(), answer.begin() + 8, Bytes{0xFF, 7, 19, 0, 0, 0, 0x21, 0x43}.begin()));
        EXPECT_GE(answer[13], 1);
        EXPECT_LE(answer[13], 12);

        EXPECT_EQ(AVC_Logout("127.0.0.1", "admin", "1234", 1), 0);
        EXPECT_TRUE(WaitFor([&] { return encoder.Logouts() == 1; }));
        EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), -2);
    }
    EXPECT_EQ(AVC_UnInitialize(), 0);
}

TEST(KaerClient, KeepsFourUsersOfADeviceAndRefusesAFifth)
{
    SimulatedEncoder encoder;
    encoder.SetCredentials("", "1234");
    ASSERT_EQ(AVC_Initialize(), 0);
    for (const char* user : {"one", "two", "three", "four"})
        ASSERT_EQ(AVC_Login("127.0.0.1", user, "1234", 1, 0), 0) << user;
    EXPECT_EQ(AVC_Login("127.0.0.1", "five", "1234", 1, 0), -17);
    // A name counts by its first 8 characters: this is "four" again, not a fifth user.
    EXPECT_EQ(AVC_Login("127.0.0.1", "four    and more", "1234", 1, 0), 0);
    EXPECT_EQ(AVC_Logout("127.0.0.1", "one", "1234", 1), 0);
    EXPECT_EQ(AVC_Login("127.0.0.1", "five", "1234", 1, 0), 0);
    EXPECT_EQ(AVC_UnInitialize(), 0);
}

TEST(KaerClient, LogsInLaterWhenAskedNotToWaitAndExclusivelyOnlyWhenOnline)
{
    SimulatedEncoder encoder;
    ASSERT_EQ(AVC_Initialize(), 0);
    int id = -1;
    EXPECT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 1), -77) << "discovery has not seen it";
    EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), -2);
    encoder.AnswerDiscovery();
    ASSERT_TRUE(WaitFor([] { return AVC_Login("127.0.0.1", "admin", "1234", 1, 1) == 0; }));

    // A login that does not wait is carried out by the re-login thread, also for a password that fails.
    EXPECT_EQ(AVC_Logout("127.0.0.1", "admin", "1234", 1), 0);
    EXPECT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 0, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1) == 0; }));
    EXPECT_EQ(AVC_Logout("127.0.0.1", "admin", "1234", 1), 0);
    const int logins = encoder.Logins();
    EXPECT_EQ(AVC_Login("127.0.0.1", "admin", "wrong", 0, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return encoder.Logins() > logins; }));
    EXPECT_EQ(AVC_UnInitialize(), 0);
}

TEST(KaerClient, SurvivesADataCallbackThatFaultsOrClearsItself)
{
    std::vector<Bytes> bursts;
    for (int pass = 0; pass < 20; ++pass)
    {
        const std::vector<Bytes> more = KaerClip{static_cast<uint32_t>(100 + 3 * pass)}.Bursts(60);
        bursts.insert(bursts.end(), more.begin(), more.end());
    }
    SimulatedEncoder encoder;
    // Chunks of many packets: the callback misbehaves with more of its chunk still to come.
    encoder.SetMedia(bursts, {4085}, 2);
    ASSERT_EQ(AVC_Initialize(), 0);
    ASSERT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), 0);
    int id = -1;
    ASSERT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), 0);
    ASSERT_EQ(AVC_StartRecvVideo(id), 0);
    ASSERT_EQ(AVC_StartRecvAudio(id), 0);
    for (const bool fault : {true, false})
    {
        Unruly receiver{fault, id};
        ASSERT_EQ(AVC_SetCallbackVideoAudioData(id, Misbehave, &receiver), 0);
        ASSERT_TRUE(WaitFor([&] { return receiver.calls > 0; })) << fault;
        // The callback can be changed afterwards, and media reaches the new one.
        std::atomic<int> counted{0};
        ASSERT_EQ(AVC_SetCallbackVideoAudioData(id, Count, &counted), 0);
        ASSERT_TRUE(WaitFor([&] { return counted > 0; })) << fault;
        ASSERT_EQ(AVC_SetCallbackVideoAudioData(id, nullptr, nullptr), 0);
        if (!fault)
        {
            EXPECT_EQ(receiver.calls, 1) << "a callback that cleared itself is not called again";
        }
    }
    EXPECT_EQ(AVC_StopRecvVideo(id), 0);
    EXPECT_EQ(AVC_UnInitialize(), 0);
}

TEST(KaerClient, StartsAfreshAfterItEnds)
{
    SimulatedEncoder encoder;
    ASSERT_EQ(AVC_Initialize(), 0);
    ASSERT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), 0);
    EXPECT_EQ(AVC_UnInitialize(), 0);
    ASSERT_EQ(AVC_Initialize(), 0);
    int id = -1;
    EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), -2) << "the device table is empty";
    ASSERT_EQ(AVC_Login("127.0.0.1", "admin", "1234", 1, 0), 0) << "the engine works again";
    EXPECT_EQ(AVC_Connect(&id, "127.0.0.1", 0, 22616, 1, 0, 1), 0);
    EXPECT_EQ(AVC_UnInitialize(), 0);
}

} // namespace
} // namespace test
