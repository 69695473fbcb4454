/*
 * Each test loads the driver DLL as a plugin, points it at a simulated encoder on a loopback
 * address, and compares what the driver hands back with the bytes the encoder was told to send.
 * The usual order is encoder first, then its media or login behaviour, then Open, which logs in,
 * then DRV_MSG_START. Frames arrive on other threads, so a test polls with WaitFor until enough
 * have come and only then reads them. ExpectDelivered makes the full comparison for an unbroken
 * stream. Tests of Stop take the frame count right after the call and check it again once the
 * encoder has stopped streaming.
 */
#include "kaer/VaVode.h"
#include "tests/kaer/SimulatedEncoder.h"
#include "tests/support/Host.h"

#include <dvdmedia.h>

#include <atomic>
#include <memory>
#include <thread>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR03-1.dll";
// The simulated encoder listens on this port whatever its address, so several encoders differ by
// loopback address alone.
constexpr int32_t kDevicePort = 22616;

using Fault = SimulatedEncoder::LoginFault;

using Clip = KaerClip;

/// The driver's time of a block: milliseconds from the low 16 bits of its seconds and its hundredths.
int64_t DriverTime(const Bytes& block)
{
    // Only two of the four seconds bytes are used, so this value falls back to zero when the
    // device's seconds reach 65536. A block stamped 100 s and 4 hundredths gives (100000 + 40) *
    // 10000 = 1,000,400,000 units of 100 ns.
    const uint32_t seconds = block[4] | block[5] << 8;
    return (int64_t{seconds} * 1000 + block[8] * 10) * 10000;
}

/// Every frame that the driver delivered is the next one expected, with the header that belongs to it.
void ExpectDelivered(const Plugin& driver, const Clip& clip, size_t frames)
{
    // Both lists must be complete before the call: the caller waits for the last expected frame of
    // each kind, or the size checks below fail on a stream that is merely slow.
    const std::vector<Frame> video = driver.Frames(FRAME_KIND_VIDEO);
    const std::vector<Frame> audio = driver.Frames(FRAME_KIND_AUDIO);
    // A video frame may span several packets, and only the arrival of the next frame shows that it
    // is finished. Fifty frames sent therefore give 49 delivered. Audio packets are complete by
    // themselves, so none is held back.
    ASSERT_EQ(video.size(), frames - 1) << "the last frame waits for its successor";
    ASSERT_EQ(audio.size(), std::min(frames, clip.audio.size()));
    for (size_t i = 0; i < video.size(); ++i)
    {
        // `joined` has one 12-byte block header followed by all NAL units of the frame, while the
        // encoder sent a header before each unit. Equality proves that the driver strips the inner
        // headers and rewrites the first one.
        const Bytes& expected = clip.video[i].joined;
        ASSERT_TRUE(video[i].data == expected) << "frame " << i;
        EXPECT_EQ(video[i].header.length, expected.size());
        EXPECT_EQ(video[i].header.sync, clip.video[i].key ? 1 : 0) << i;
        EXPECT_EQ(video[i].header.time, DriverTime(expected)) << i;
    }
    for (size_t i = 0; i < audio.size(); ++i)
    {
        ASSERT_TRUE(audio[i].data == clip.audio[i]) << "audio " << i;
        EXPECT_EQ(audio[i].header.sync, 0);
        EXPECT_EQ(audio[i].header.time, DriverTime(clip.audio[i]));
    }
}

// Open can only return PLUGIN_OK or PLUGIN_FAILED here, so the reason for a failure has to come
// through the error output. Each row uses a fresh driver object against the same encoder.
TEST(KaerDriver, ReportsEachLoginResultThroughTheErrorOutput)
{
    SimulatedEncoder encoder;
    // A reply to another command is not taken for the awaited one: the wait runs out.
    struct Case
    {
        Fault fault;
        const char* password;
        int32_t error;
    };
    // Two ways lead to -2: a forced status 6, and a wrong password, which the encoder itself
    // answers with status 6. TenBytes is a reply that ends after its header, so it has no status
    // to read and gives -97.
    const Case cases[] = {
        {Fault::Status5, "1234", 9},  {Fault::Status6, "1234", -2},      {Fault::Status7, "1234", -5},
        {Fault::Status99, "1234", 7}, {Fault::WrongCommand, "1234", -4}, {Fault::TenBytes, "1234", -97},
        {Fault::Silent, "1234", -4},  {Fault::None, "wrong", -2},        {Fault::None, "1234", 0},
    };
    for (const Case& row : cases)
    {
        encoder.SetLoginFault(row.fault);
        Plugin driver{kDriver};
        // The start value is none of the expected codes, so the row that succeeds also proves that
        // the driver writes 0 instead of leaving the variable alone.
        int32_t error = 12345;
        const int32_t outcome = driver.Open(Connection(encoder.Address(), kDevicePort, "admin", row.password), &error);
        EXPECT_EQ(error, row.error) << static_cast<int>(row.fault) << ' ' << row.password;
        EXPECT_EQ(outcome, row.error == 0 ? PLUGIN_OK : PLUGIN_FAILED);
    }
    Plugin driver{kDriver};
    int32_t error = 0;
    EXPECT_EQ(driver.Open(Connection("127.0.0.9", kDevicePort, "admin", "1234"), &error), PLUGIN_FAILED);
    EXPECT_EQ(error, -3) << "nothing listens there";
    EXPECT_EQ(driver.Open(Connection("not.an.address", kDevicePort, "admin", "1234"), &error), PLUGIN_FAILED);
    EXPECT_EQ(error, -3);
}

// Open has two stages here, the login and the claim of a stream. When the second fails the first
// must be undone, or the device would keep a session that no driver object owns.
TEST(KaerDriver, LogsOutAgainWhenOpenFailsAfterTheLogin)
{
    // One encoder answers on every loopback address. 128 devices of four channels take all 512 channel streams of the
    // client, so the driver's device logs in but gets no stream for its channel.
    SimulatedEncoder encoder{"0.0.0.0", 0x4321, 4};
    // The driver must be loaded before the client is looked up: GetModuleHandleW finds only
    // modules that are already in the process and does not load one. The logins below then use up
    // the streams of the same client instance that the driver uses.
    Plugin driver{kDriver};
    // The detour through void* converts the generic FARPROC to the real signature without a
    // warning about mismatched function types. The signature itself comes from the declaration in
    // the client's header.
    const auto login = reinterpret_cast<decltype(&AVC_Login)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"VaVode.dll"), "AVC_Login")));
    ASSERT_NE(login, nullptr);
    for (int device = 1; device <= 128; ++device)
        ASSERT_EQ(login(("127.0.0." + std::to_string(device)).c_str(), "admin", "1234", 1, 0), 0) << device;
    int32_t error = 0;
    EXPECT_EQ(driver.Open(Connection("127.0.0.200", kDevicePort, "admin", "1234"), &error), PLUGIN_FAILED);
    EXPECT_EQ(error, -12) << "no stream for channel 0";
    // 128 direct logins and the driver's own make 129, which shows that the driver got past the
    // login before it failed.
    EXPECT_EQ(encoder.Logins(), 129);
    // The 128 direct logins are still open, so the single logout is the driver's. It is polled for
    // because the encoder counts it on its own thread, possibly after Open has returned.
    EXPECT_TRUE(WaitFor([&] { return encoder.Logouts() == 1; }));
}

// User and password travel in fields of eight bytes each. A longer name is cut and a shorter one
// is filled with spaces.
TEST(KaerDriver, LogsInWithPaddedCredentialsAndDescribesTheStreams)
{
    SimulatedEncoder encoder;
    encoder.SetCredentials("operator", "pw");
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "operator-long-name", "pw")), PLUGIN_OK);
    const Bytes login = *encoder.LastLogin();
    // Ten header bytes with the length 27 and a zero session, then "operator" cut from
    // "operator-long-name", then "pw" with six spaces. The last byte is 0 for a login and 1 for a
    // logout.
    const Bytes expected{0xFF, 0x44, 27,  0,   0,   0,   0,   0,   0,   0,   'o', 'p', 'e', 'r',
                         'a',  't',  'o', 'r', 'p', 'w', ' ', ' ', ' ', ' ', ' ', ' ', 0};
    EXPECT_TRUE(login == expected);

    EXPECT_EQ(driver.Streams(), STREAM_AUDIO | STREAM_VIDEO);
    const win::MediaType video = driver.Type(STREAM_VIDEO);
    const auto* info = win::FormatOf<VIDEOINFOHEADER>(&video);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biWidth, 352);
    EXPECT_EQ(info->bmiHeader.biHeight, 288);
    // Twelve bits a pixel, the size of a decoded 4:2:0 picture: 352 * 288 * 3 / 2 = 152064 bytes.
    EXPECT_EQ(info->bmiHeader.biSizeImage, 352u * 288 * 3 / 2);
    EXPECT_EQ(info->bmiHeader.biCompression, win::FourCc("AVC1"));
    const win::MediaType audio = driver.Type(STREAM_AUDIO);
    const auto* wave = win::FormatOf<WAVEFORMATEX>(&audio);
    ASSERT_NE(wave, nullptr);
    // Tag 7 is mu-law in the Windows wave formats. At 8000 samples a second, the clip's packets of
    // 320 one-byte samples last 40 ms each, as long as a video frame.
    EXPECT_EQ(wave->wFormatTag, 7);
    EXPECT_EQ(wave->nSamplesPerSec, 8000u);
    EXPECT_EQ(audio.subtype, Guid("827fa280-cdfc-11cf-9a9d-00aa00b7dad1"));

    ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    EXPECT_TRUE(WaitFor([&] { return encoder.Logouts() == 1; }));
}

TEST(KaerDriver, AFailedLoginOfTheSameUserLeavesTheStreamingDriverAsItWas)
{
    // The stream has to outlast both failed logins. Each pass starts 3 s after the one before,
    // while 60 frames of 40 ms cover 2.4 s, so the clock keeps rising from pass to pass. The frame
    // numbers start again at 1 in each.
    std::vector<Bytes> bursts;
    for (int pass = 0; pass < 20; ++pass)
    {
        const std::vector<Bytes> more = KaerClip{static_cast<uint32_t>(100 + 3 * pass)}.Bursts(60);
        bursts.insert(bursts.end(), more.begin(), more.end());
    }
    SimulatedEncoder encoder;
    encoder.SetMedia(bursts, {1500}, 5);
    Plugin streaming{kDriver};
    ASSERT_EQ(streaming.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(streaming.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return streaming.FrameCount(FRAME_KIND_VIDEO) >= 5; }));

    // A second object logs in as the same user and fails: a wrong password, or a device that does not answer.
    struct Case
    {
        Fault fault;
        const char* password;
        int32_t error;
    };
    // The two rows fail at different points: one gets a refusal from the device, the other gets no
    // answer and runs into the timeout.
    for (const Case& row : {Case{Fault::None, "wrong", -2}, Case{Fault::Silent, "1234", -4}})
    {
        encoder.SetLoginFault(row.fault);
        {
            // The inner scope destroys the failed object before the frames are counted, so its
            // destruction too must leave the other driver's stream alone.
            Plugin failing{kDriver};
            int32_t error = 0;
            EXPECT_EQ(failing.Open(Connection(encoder.Address(), kDevicePort, "admin", row.password), &error),
                      PLUGIN_FAILED);
            EXPECT_EQ(error, row.error);
        }
        encoder.SetLoginFault(Fault::None);
        // Counted after the failed object is gone, so the ten further frames cannot be ones that
        // came in while it still existed.
        const size_t before = streaming.FrameCount(FRAME_KIND_VIDEO);
        EXPECT_TRUE(WaitFor([&] { return streaming.FrameCount(FRAME_KIND_VIDEO) >= before + 10; }))
            << "the first driver's stream goes on after " << row.error;
    }

    // The first driver still owns its channel: its Stop clears its callback.
    ASSERT_EQ(streaming.Send(DRV_MSG_STOP), PLUGIN_OK);
    const size_t stopped = streaming.FrameCount();
    // Waiting for the encoder's stream to end gives media still under way time to arrive.
    // Comparing the counts at once would miss a late callback.
    ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
    EXPECT_EQ(streaming.FrameCount(), stopped);
    // One login for the streaming driver and one for each failed attempt. The encoder counts a
    // login before it applies the fault, so the unanswered one is included, and a count of 3 also
    // shows that the streaming driver did not log in again.
    EXPECT_EQ(encoder.Logins(), 3);
}

// The encoder sends its first media message from the same thread that reads the request, so media
// can reach the client almost as soon as the request has gone out. A driver that is not ready to
// receive by then loses the key frame.
TEST(KaerDriver, DeliversTheFirstKeyFrameOfAnEncoderThatAnswersAtOnce)
{
    const Clip clip;
    ASSERT_TRUE(clip.video[0].key);
    SimulatedEncoder encoder;
    encoder.SetMedia(clip.Stream(10), {4085});
    int lost = 0;
    // The loss would depend on thread timing, so one good round proves little. Each round makes a
    // new driver and a new connection, and the losses are added up instead of ending the test at
    // the first.
    for (int round = 0; round < 20; ++round)
    {
        Plugin driver{kDriver};
        ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 1; })) << round;
        const Frame first = driver.Frames(FRAME_KIND_VIDEO).front();
        lost += first.data == clip.video[0].joined && first.header.sync == 1 ? 0 : 1;
    }
    EXPECT_EQ(lost, 0) << "Starts whose first frame was not the first key frame, of 20";
}

TEST(KaerDriver, TakesAnUnknownSizeCodeFor704By576)
{
    // The last argument is the size code that the encoder puts in its answer to the video size
    // request.
    SimulatedEncoder encoder{"127.0.0.1", 0x4321, 1, 9};
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    const win::MediaType video = driver.Type(STREAM_VIDEO);
    const auto* info = win::FormatOf<VIDEOINFOHEADER>(&video);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biWidth, 704);
    EXPECT_EQ(info->bmiHeader.biHeight, 576);
}

// Message boundaries have nothing to do with packet boundaries, so the driver must reassemble
// packets from pieces of any size.
TEST(KaerDriver, DeliversEveryFrameAndAudioPacketHoweverTheStreamIsCut)
{
    const Clip clip;
    ASSERT_GE(clip.video.size(), 50u);
    // The sizes are used in turn, one a message. With the second list the first three messages
    // carry 1, 5 and 17 media bytes, so the first 12-byte packet header is complete only in the
    // third. 4085 is the most that fits one message.
    const std::vector<std::vector<size_t>> cuts = {{4085}, {1, 5, 17, 700, 16, 3000, 11, 12, 13}, {333}};
    for (const auto& cut : cuts)
    {
        SimulatedEncoder encoder;
        encoder.SetMedia(clip.Stream(50), cut);
        Plugin driver{kDriver};
        ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        // Both kinds are waited for because they end differently: the fiftieth audio packet is
        // delivered at once, the fiftieth video frame has no successor and never comes.
        ASSERT_TRUE(WaitFor([&] {
            return driver.FrameCount(FRAME_KIND_VIDEO) >= 49 && driver.FrameCount(FRAME_KIND_AUDIO) >= 50;
        })) << cut.size();
        ExpectDelivered(driver, clip, 50);
        ASSERT_TRUE(WaitFor([&] { return encoder.ReceiveRequests().size() >= 2; }));
        // Both requests carry session 0x4321, low byte first, and the channel counted from 1. They
        // differ in byte 12 alone. Byte 11 is 0 in both, which makes the encoder start a stream or
        // leave a running one as it is.
        const std::vector<Bytes> requests = encoder.ReceiveRequests();
        EXPECT_TRUE(requests[0] == (Bytes{0xFF, 0x0C, 15, 0, 0, 0, 0x21, 0x43, 0, 0, 1, 0, 1, 1, 0}));
        EXPECT_TRUE(requests[1] == (Bytes{0xFF, 0x0C, 15, 0, 0, 0, 0x21, 0x43, 0, 0, 1, 0, 0, 1, 0}));
    }
}

// Frames after a gap refer to pictures that never arrived, so video is held back until a key
// frame. Audio packets do not depend on each other and go on.
TEST(KaerDriver, AGapDropsVideoOnlyUntilTheNextKeyFrame)
{
    const Clip clip;
    // The expected count rests on this: the clip's next key frame after the gap is at index 25.
    ASSERT_TRUE(clip.video[25].key);
    std::vector<Bytes> bursts = clip.Bursts(50);
    // Frame 10 is lost, audio and all: frame 9, in progress when frame 11 comes, is lost with it.
    bursts.erase(bursts.begin() + 10);
    Bytes stream;
    for (const Bytes& burst : bursts)
        stream.insert(stream.end(), burst.begin(), burst.end());

    SimulatedEncoder encoder;
    encoder.SetMedia(stream, {1024});
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    // The erased burst took one audio packet with it, which leaves 49 of 50.
    ASSERT_TRUE(WaitFor(
        [&] { return driver.FrameCount(FRAME_KIND_AUDIO) == 49 && driver.FrameCount(FRAME_KIND_VIDEO) >= 33; }));
    const std::vector<Frame> video = driver.Frames(FRAME_KIND_VIDEO);
    // Indexes 0 to 8 make nine frames, and 25 to 48 make 24. Index 49 still waits for a successor.
    // In the comparison below, i = 9 maps to clip frame 25 and i = 32 to clip frame 48.
    ASSERT_EQ(video.size(), 9u + 24u);
    for (size_t i = 0; i < video.size(); ++i)
        EXPECT_TRUE(video[i].data == clip.video[i < 9 ? i : i - 9 + 25].joined) << i;
}

// The driver's stamps use the low 16 bits of the device's seconds, which fall from 65535 to 0
// here. The stamps must still rise.
TEST(KaerDriver, StampsFramesMonotonicallyAcrossTheWrapOfTheDevicesSeconds)
{
    const Bytes sound{0, 0, 0, 1, 0xFF, 0x7F};
    const Bytes key{0, 0, 0, 1, 0x67, 0x42};
    Bytes stream;
    // Both audio packets come before any video, so audio has already wrapped when the video frame
    // of 65535.99 s arrives. A wrap count shared by both kinds would put that frame too late. The
    // third video packet is there only to release the second.
    for (const Bytes& packet : {KaerPacket(0, 0, 65535, 99, 11, sound), KaerPacket(1, 1, 65536, 4, 11, sound),
                                KaerPacket(1, 0, 65535, 99, 10, key), KaerPacket(2, 1, 65536, 4, 10, key),
                                KaerPacket(3, 2, 65536, 8, 10, key)})
        stream.insert(stream.end(), packet.begin(), packet.end());
    SimulatedEncoder encoder;
    encoder.SetMedia(stream, {4085});
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return driver.FrameCount() == 4; }));
    // 65535 s and 99 hundredths are 65,535,990 ms. Second 65536 leaves 0 in the low 16 bits, so
    // the next stamp is 40 ms by itself, and the wrap adds 2^32 ms to it.
    const int64_t before = 65'535'990LL * 10'000, after = ((1LL << 32) + 40) * 10'000;
    const std::vector<Frame> audio = driver.Frames(FRAME_KIND_AUDIO), video = driver.Frames(FRAME_KIND_VIDEO);
    ASSERT_EQ(audio.size(), 2u) << "type 11 is audio";
    ASSERT_EQ(video.size(), 2u) << "type 10 is video";
    EXPECT_EQ(audio[0].header.time, before);
    EXPECT_EQ(audio[1].header.time, after);
    EXPECT_EQ(video[0].header.time, before) << "each kind has its own wrap count";
    EXPECT_EQ(video[1].header.time, after);
    EXPECT_EQ(video[0].header.sync, 1);
    // Twelve header bytes and six of payload: the length covers the whole block.
    EXPECT_EQ(audio[0].header.length, 18u);
}

// The encoder is told to ignore stop requests, so Stop cannot rely on the device's cooperation.
// The stream ends only when the connection goes away under it.
TEST(KaerDriver, ClosesTheMediaConnectionOfADeviceThatGoesOnSendingAfterStop)
{
    std::vector<Bytes> bursts;
    for (int pass = 0; pass < 20; ++pass)
    {
        const std::vector<Bytes> more = KaerClip{static_cast<uint32_t>(100 + 3 * pass)}.Bursts(60);
        bursts.insert(bursts.end(), more.begin(), more.end());
    }
    SimulatedEncoder encoder;
    encoder.SetIgnoreStops(true);
    encoder.SetMedia(bursts, {2000}, 2);
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 5; }));
    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    const size_t stopped = driver.FrameCount();
    EXPECT_TRUE(WaitFor([&] { return !encoder.Streaming(); })) << "the stream ends only with its connection";
    EXPECT_EQ(driver.FrameCount(), stopped);
}

// Requests still go over TCP, but each media message comes as a datagram of its own. With 1200
// media bytes and 11 of framing it stays below the usual Ethernet packet size.
TEST(KaerDriver, DeliversMediaThatArrivesByUdp)
{
    const Clip clip;
    SimulatedEncoder encoder;
    encoder.SetUdpMedia(true);
    encoder.SetMedia(clip.Stream(20), {1200});
    Plugin driver{kDriver};
    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor(
        [&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 19 && driver.FrameCount(FRAME_KIND_AUDIO) >= 20; }));
    ExpectDelivered(driver, clip, 20);
}

// UDP media carries a session number, and here two discovery replies claim the same one. The media
// must still reach the driver that logged in to the real encoder.
TEST(KaerDriver, DeliversUdpMediaThatAForgedDiscoveryReplyNamesTheSessionOf)
{
    const Clip clip;
    SimulatedEncoder encoder;
    encoder.SetUdpMedia(true);
    encoder.SetMedia(clip.Stream(20), {1200});
    Plugin driver{kDriver};
    // A reply that no device sent takes a slot with the encoder's session, ahead of the encoder's. Another device's
    // reply comes after it: once that device is online, the forged one has been handled.
    const UdpSender sender{"127.0.0.1", 8000};
    // Laid out like the reply that AnswerDiscovery sends, with the encoder's session 0x4321 but
    // another device's address.
    sender.Send(Bytes{0xFF, 0x49, 14, 0, 0, 0, 0x21, 0x43, 0, 0, 127, 0, 0, 9});
    const SimulatedEncoder other{"127.0.0.2", 0x1111};
    other.AnswerDiscovery();
    const auto client = GetModuleHandleW(L"VaVode.dll");
    const auto login =
        reinterpret_cast<decltype(&AVC_Login)>(reinterpret_cast<void*>(GetProcAddress(client, "AVC_Login")));
    const auto logout =
        reinterpret_cast<decltype(&AVC_Logout)>(reinterpret_cast<void*>(GetProcAddress(client, "AVC_Logout")));
    ASSERT_TRUE(login && logout);
    // Discovery replies are not acknowledged, so the login is repeated until the second device is
    // known to the client.
    ASSERT_TRUE(WaitFor([&] { return login("127.0.0.2", "admin", "1234", 1, 1) == 0; }));
    EXPECT_EQ(logout("127.0.0.2", "admin", "1234", 1), 0);

    ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    EXPECT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 19; }));
}

// The encoder keeps sending while the driver is stopped, so a callback still running or queued at
// that moment would show up as an extra frame.
TEST(KaerDriver, NeverCallsBackAfterStopWhileMediaArrives)
{
    const Clip clip;
    SimulatedEncoder encoder;
    Bytes endless;
    for (int round = 0; round < 20; ++round)
    {
        const Bytes stream = clip.Stream(clip.video.size());
        endless.insert(endless.end(), stream.begin(), stream.end());
    }
    encoder.SetMedia(endless, {777});
    for (int round = 0; round < 5; ++round)
    {
        Plugin driver{kDriver};
        ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        // Each round waits for ten more frames than the last, so the stop falls at a different
        // place in the stream.
        ASSERT_TRUE(WaitFor([&] { return driver.FrameCount() > static_cast<size_t>(round * 10); }));
        // Even rounds close without a Stop before it, so Close alone must also silence the
        // callbacks.
        ASSERT_EQ(driver.Send(round % 2 ? DRV_MSG_STOP : DRV_MSG_CLOSE), PLUGIN_OK);
        const size_t stopped = driver.FrameCount();
        ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
        EXPECT_EQ(driver.FrameCount(), stopped);
        // Round 4 was closed by the line above, so this destroys a driver that is already closed.
        if (round == 4)
            driver.Destroy();
    }
}

// Each host thread uses its own encoder and its own driver objects. What they share is the client
// behind the drivers, whose start and end of sessions must hold up under four threads.
TEST(KaerDriver, DriversOfSeveralEncodersStartAndEndAtOnce)
{
    const Clip clip;
    const Bytes stream = clip.Stream(50);
    std::vector<std::unique_ptr<SimulatedEncoder>> encoders;
    for (int device = 1; device <= 4; ++device)
    {
        // The encoder's threads keep its `this` pointer, so it must stay at one place in memory
        // while the vector grows.
        encoders.push_back(std::make_unique<SimulatedEncoder>("127.0.0." + std::to_string(device)));
        encoders.back()->SetMedia(stream, {1500});
    }
    Plugin keeper{kDriver}; // keeps the client up between the rounds
    std::atomic<int> failures{0};
    std::vector<std::thread> hosts;
    for (int host = 0; host < 4; ++host)
    {
        // `host` is copied because the loop changes it while the thread runs. The rest is taken by
        // reference, which holds because the threads are joined before those variables go out of
        // scope.
        hosts.emplace_back([&, host] {
            for (int round = 0; round < 6; ++round)
            {
                const SimulatedEncoder& encoder = *encoders[host];
                Plugin driver{kDriver};
                // A failure is only counted here and is checked by the main thread after the join.
                // A fatal assertion would leave just this lambda, not the test.
                if (driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")) != PLUGIN_OK ||
                    driver.Send(DRV_MSG_START) != PLUGIN_OK ||
                    !WaitFor([&] { return driver.FrameCount() > 0; }, std::chrono::seconds{20}))
                    ++failures;
                driver.Send(round % 2 ? DRV_MSG_STOP : DRV_MSG_CLOSE);
            }
        });
    }
    for (std::thread& thread : hosts)
        thread.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace test
