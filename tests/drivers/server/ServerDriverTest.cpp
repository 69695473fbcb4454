#include "Receiver/Receiver_h.h"
#include "registry/KRReg.h"
#include "tests/support/EventSink.h"
#include "tests/support/FragmentSender.h"
#include "tests/support/StreamingServer.h"

#include <cstring>
#include <future>
#include <thread>

namespace test
{
namespace
{

using namespace std::chrono_literals;

struct Build
{
    const char* dll;
    bool multicast;
};

void PrintTo(const Build& build, std::ostream* out)
{
    *out << build.dll;
}

/// A host finds the driver where KRReg lists it: the drivers are registered as a host's installer would.
std::string RegisteredPath(const std::string& dll)
{
    static const bool registered = Register("KRDriver-KR01-1.dll") == S_OK && Register("KRDriver-KR01-2.dll") == S_OK;
    EXPECT_TRUE(registered);
    const std::string name = "Velmora " + dll.substr(9, 6);
    for (int index = 0; index < GetKRCount(); ++index)
    {
        char friendlyName[kPluginNameSize], path[kPluginPathSize];
        if (GetKRInfo(index, friendlyName, path) && name == friendlyName)
            return path;
    }
    ADD_FAILURE() << dll << " is not registered";
    return dll;
}

const GUID kAnnouncedDecoder = Guid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
const GUID kLumvex = Guid("d1b9ca69-d67b-48aa-a782-2c7c954f1bd9");

bool SameType(const AM_MEDIA_TYPE& got, const AM_MEDIA_TYPE& sent)
{
    return got.majortype == sent.majortype && got.subtype == sent.subtype &&
           got.bFixedSizeSamples == sent.bFixedSizeSamples && got.bTemporalCompression == sent.bTemporalCompression &&
           got.lSampleSize == sent.lSampleSize && got.formattype == sent.formattype && !got.pUnk &&
           got.cbFormat == sent.cbFormat && std::memcmp(got.pbFormat, sent.pbFormat, sent.cbFormat) == 0;
}

StreamScript TwoStreams()
{
    StreamScript script;
    script.audio = win::MakeAudioType(0x55, 2, 44100, 16);
    script.video = win::MakeVideoType(640, 480, 24, win::FourCc("WMV3"), win::Coding::Compressed);
    script.decoderGuid = kAnnouncedDecoder;
    return script;
}

/// A server's socket that only queues connections, with room for `backlog` of them not yet taken.
class Listener
{
public:
    explicit Listener(int backlog)
    {
        EXPECT_TRUE(win::Bind(m_socket.Get(), inet_addr("127.0.0.1"), 0));
        EXPECT_EQ(listen(m_socket.Get(), backlog), 0);
        sockaddr_in bound{};
        int size = sizeof bound;
        getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&bound), &size);
        m_port = ntohs(bound.sin_port);
    }

    uint16_t Port() const { return m_port; }
    /// True when a connection is queued before the deadline.
    bool Pending(std::chrono::milliseconds deadline) const
    {
        fd_set readable{1, {m_socket.Get()}};
        timeval limit{static_cast<long>(deadline.count() / 1000), static_cast<long>(deadline.count() % 1000 * 1000)};
        return select(0, &readable, nullptr, nullptr, &limit) == 1;
    }
    ServerSession Take() const { return ServerSession{win::Socket{accept(m_socket.Get(), nullptr, nullptr)}}; }

private:
    const win::Winsock m_winsock;
    const win::Socket m_socket{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    uint16_t m_port = 0;
};

/// A host whose callbacks send the driver its own control messages, and keep what each gave.
struct Reentering
{
    static void __stdcall OnFrame(const FrameHeader*, const uint8_t*, void* self)
    {
        static_cast<Reentering*>(self)->Reenter(0);
    }
    static int32_t __stdcall OnStatus(int32_t, void* self)
    {
        static_cast<Reentering*>(self)->Reenter(1);
        return 0;
    }

    void Reenter(int callback)
    {
        if (results[callback][0] != 0)
            return;
        for (const int32_t message : {DRV_MSG_START, DRV_MSG_STOP, DRV_MSG_CLOSE})
            results[callback][message - DRV_MSG_CLOSE] = driver->Send(message);
    }

    void Install()
    {
        driver->Send(DRV_MSG_SET_FRAME_CALLBACK, OnFrame, this),
            driver->Send(DRV_MSG_SET_STATUS_CALLBACK, OnStatus, this);
    }
    /// True once the callback has sent its messages, and each of them was refused.
    bool Refused(int callback) const
    {
        return std::ranges::all_of(results[callback],
                                   [](const std::atomic<int32_t>& result) { return result == PLUGIN_FAILED; });
    }
    bool Done(int callback) const { return results[callback][0] != 0; }

    const Plugin* driver;
    /// Of close, start and stop, from the frame callback and from the status callback; 0 until sent.
    std::atomic<int32_t> results[2][3] = {};
};

class ServerDriver : public testing::TestWithParam<Build>
{
protected:
    std::future<int32_t> BeginOpen(const ConnectionBlock& block)
    {
        return std::async(std::launch::async, [this, block] { return driver.Open(block, &error); });
    }

    /// The result of an Open that must end within the open limit and a good margin.
    static int32_t Finish(std::future<int32_t>& opening)
    {
        EXPECT_EQ(opening.wait_for(60s), std::future_status::ready) << "Open hangs";
        return opening.get();
    }

    std::unique_ptr<ServerSession> OpenWith(const StreamScript& script)
    {
        auto opening = BeginOpen(connection);
        auto session = server.Accept();
        EXPECT_TRUE(session);
        if (session)
            ServeOpen(*session, script, &connection, build.multicast);
        EXPECT_EQ(Finish(opening), PLUGIN_OK);
        EXPECT_EQ(error, 0);
        return session;
    }

    const Build& build = GetParam();
    StreamingServer server;
    Plugin driver{RegisteredPath(build.dll)};
    const ConnectionBlock connection = Connection("127.0.0.1", 0x10000 + server.Port(), "user", "secret", "3");
    int32_t error = 12345;
};

TEST_P(ServerDriver, OpensWithTheWholeExchangeAndSendsEachCommandByteForByte)
{
    GUID before{1};
    ASSERT_EQ(driver.Send(DRV_MSG_GET_DECODER_GUID, &before), PLUGIN_OK);
    EXPECT_EQ(before, build.multicast ? GUID{} : kLumvex);

    const StreamScript script = TwoStreams();
    const auto session = OpenWith(script);
    ASSERT_TRUE(session);
    EXPECT_EQ(driver.Streams(), 3);
    EXPECT_TRUE(SameType(driver.Type(STREAM_AUDIO), *script.audio));
    EXPECT_TRUE(SameType(driver.Type(STREAM_VIDEO), *script.video));
    EXPECT_EQ(driver.DecoderGuid(), build.multicast ? kAnnouncedDecoder : kLumvex);

    EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    EXPECT_TRUE(session->Expect(kStart).wire == ExpectedClientCommand(kStart, 0));
    EXPECT_TRUE(session->Expect(kKeyFrame).wire == ExpectedClientCommand(kKeyFrame));
    EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_OK);
    EXPECT_TRUE(session->Expect(kKeyFrame).wire == ExpectedClientCommand(kKeyFrame));

    int32_t caps = -1;
    EXPECT_EQ(driver.Send(DRV_MSG_GET_PTZ_CAPS, &caps), PLUGIN_OK);
    EXPECT_EQ(caps, build.multicast ? 1 : 0);
    const Bytes raw{0xFF, 0x01, 0x00, 0x08, 0x20, 0x00, 0x29};
    const int32_t ptz = build.multicast ? PLUGIN_OK : PLUGIN_FAILED;
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_CONTROL, PTZ_ZOOM_IN << 16 | 3, 7), ptz);
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, raw.data(), raw.size()), ptz);
    EXPECT_EQ(driver.Send(DRV_MSG_PTZ_TRANSPARENT, raw.data(), -1), PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_SET_PTZ_SPEED, 4), ptz);
    if (build.multicast)
    {
        EXPECT_TRUE(session->Expect(kPtzControl).wire == ExpectedClientCommand(kPtzControl, 0x50003, 7));
        EXPECT_TRUE(session->Expect(kPtzTransparent).wire == ExpectedClientCommand(kPtzTransparent, 0, 0, raw));
        EXPECT_TRUE(session->Expect(kPtzSpeed).wire == ExpectedClientCommand(kPtzSpeed, 4));
    }
    EXPECT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    EXPECT_TRUE(session->Expect(kStop).wire == ExpectedClientCommand(kStop));
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    EXPECT_TRUE(session->ClosedByClient());
    EXPECT_TRUE(driver.Statuses().empty());
}

TEST_P(ServerDriver, HandsOnEveryMediaMessageUnchanged)
{
    const auto session = OpenWith(TwoStreams());
    ASSERT_TRUE(session);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    session->Expect(kStart);
    session->Expect(kKeyFrame);
    const uint32_t largest = build.multicast ? 1u << 20 : 3u << 20;
    std::vector<Frame> sent = {
        {{FRAME_KIND_VIDEO, 0, 400000, 1}, RandomBytes(largest, 1)},
        {{FRAME_KIND_AUDIO, 0, 123456789012345, 0}, RandomBytes(417, 2)},
        {{FRAME_KIND_VIDEO, 0, -1, 0}, {}},
    };
    for (Frame& frame : sent)
    {
        frame.header.length = static_cast<uint32_t>(frame.data.size());
        session->SendMedia(frame.header.kind, frame.data, frame.header.time, frame.header.sync);
    }
    session->SendMedia(1003, Bytes(10, 1)); // of no kind that the host takes
    session->SendCommand(4242, 1, 2, Bytes(5, 5));
    session->SendMedia(FRAME_KIND_AUDIO, Bytes(3, 3), 1, 1);
    sent.push_back({{FRAME_KIND_AUDIO, 3, 1, 1}, Bytes(3, 3)});
    ASSERT_TRUE(WaitFor([&] { return driver.FrameCount() == sent.size(); }));
    const auto frames = driver.Frames();
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(std::memcmp(&frames[i].header, &sent[i].header, sizeof(FrameHeader)), 0) << i;
        EXPECT_TRUE(frames[i].data == sent[i].data) << i;
    }

    // One byte more than the receive buffer holds breaks the link, which the host hears of once.
    Bytes header = ServerMessage(FRAME_KIND_VIDEO, {});
    const uint32_t tooLong = largest + 1;
    std::memcpy(header.data() + 4, &tooLong, sizeof tooLong);
    session->Send(header);
    EXPECT_TRUE(session->ClosedByClient());
    ASSERT_TRUE(WaitFor([&] { return !driver.Statuses().empty(); }));
    EXPECT_EQ(driver.Statuses(), std::vector{WSAEMSGSIZE});
    EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_FAILED);
}

TEST_P(ServerDriver, EndsEveryFailedOpenAsItShouldAndNeverHangs)
{
    // A port where nobody listens: the probe fails.
    uint16_t closedPort;
    {
        const StreamingServer gone;
        closedPort = gone.Port();
    }
    auto refused = BeginOpen(Connection("127.0.0.1", closedPort));
    EXPECT_EQ(Finish(refused), PLUGIN_FAILED);
    EXPECT_EQ(error, -1);
    auto unknown = BeginOpen(Connection("no-such-host.invalid", server.Port()));
    EXPECT_EQ(Finish(unknown), PLUGIN_FAILED);
    EXPECT_EQ(error, -1);

    // A link that breaks during Open.
    auto broken = BeginOpen(connection);
    auto session = server.Accept();
    ASSERT_TRUE(session);
    session->SendCommand(kGetConnection);
    session->Expect(kConnection);
    session->Close(true);
    EXPECT_EQ(Finish(broken), PLUGIN_FAILED);
    EXPECT_EQ(error, WSAECONNRESET);

    // Close while Open waits.
    auto closed = BeginOpen(connection);
    session = server.Accept();
    ASSERT_TRUE(session);
    session->SendCommand(kGetConnection);
    session->Expect(kConnection);
    EXPECT_EQ(closed.wait_for(200ms), std::future_status::timeout);
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    // Close wakes the Open, rather than waiting for it to give up at its limit of 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
    EXPECT_EQ(Finish(closed), PLUGIN_FAILED);
    EXPECT_TRUE(session->ClosedByClient());

    // A server that never completes the exchange: Open gives up at its limit, 10 s, and not before.
    const auto began = std::chrono::steady_clock::now();
    auto silent = BeginOpen(connection);
    session = server.Accept();
    ASSERT_TRUE(session);
    EXPECT_EQ(Finish(silent), PLUGIN_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 9500ms);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    EXPECT_TRUE(session->ClosedByClient());

    // None of this was a link failure of an open driver.
    EXPECT_TRUE(driver.Statuses().empty());
}

TEST_P(ServerDriver, ReportsALinkBrokenAfterOpenOnceAndStaysDown)
{
    auto session = OpenWith(TwoStreams());
    ASSERT_TRUE(session);
    session->Close(true);
    ASSERT_TRUE(WaitFor([&] { return !driver.Statuses().empty(); }));
    EXPECT_EQ(driver.Statuses(), std::vector{WSAECONNRESET});
    EXPECT_EQ(driver.Send(DRV_MSG_START), PLUGIN_FAILED);
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    EXPECT_EQ(driver.Statuses().size(), 1u);

    // The host opens anew.
    session = OpenWith(TwoStreams());
    ASSERT_TRUE(session);
    EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_OK);
    EXPECT_TRUE(session->Expect(kKeyFrame).wire == ExpectedClientCommand(kKeyFrame));
}

TEST_P(ServerDriver, RefusesControlMessagesFromWithinItsOwnCallbacks)
{
    const auto session = OpenWith(TwoStreams());
    ASSERT_TRUE(session);
    Reentering host{&driver};
    host.Install();
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    session->Expect(kStart);
    session->Expect(kKeyFrame);

    // On the receive thread, from the frame callback: the connection stays as it was.
    session->SendMedia(FRAME_KIND_VIDEO, Bytes(10, 1));
    ASSERT_TRUE(WaitFor([&] { return host.Done(0); }));
    EXPECT_TRUE(host.Refused(0));
    EXPECT_EQ(driver.Send(DRV_MSG_KEYFRAME), PLUGIN_OK);
    EXPECT_TRUE(session->Expect(kKeyFrame).wire == ExpectedClientCommand(kKeyFrame));

    // And from the status callback of a broken link.
    session->Close(true);
    ASSERT_TRUE(WaitFor([&] { return host.Done(1); }));
    EXPECT_TRUE(host.Refused(1));
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
}

TEST_P(ServerDriver, CloseDuringTheProbeLeavesNothingThatConnectsLater)
{
    // A server whose queue of connections is full: the probe's connection waits, unanswered, until there is room.
    const Listener listener{1};
    std::vector<win::Socket> queued;
    for (bool full = false; !full;)
    {
        ASSERT_LT(queued.size(), 64u) << "the queue never filled";
        win::Socket next{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
        u_long nonBlocking = 1;
        ioctlsocket(next.Get(), FIONBIO, &nonBlocking);
        const sockaddr_in target = win::SocketAddress(inet_addr("127.0.0.1"), listener.Port());
        connect(next.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
        fd_set writable{1, {next.Get()}};
        timeval limit{0, 300'000};
        full = select(0, nullptr, &writable, nullptr, &limit) != 1;
        if (!full)
            queued.push_back(std::move(next));
    }

    auto opening = BeginOpen(Connection("127.0.0.1", listener.Port(), "user", "secret"));
    EXPECT_EQ(opening.wait_for(300ms), std::future_status::timeout) << "the probe did not wait";
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    // It ends the probe, rather than waiting for the probe's 3 s to pass.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s);

    // With room in the queue, a probe that outlived Close would get through at its next try, within its 3 s, and the
    // connection after it would answer the server.
    for (size_t taken = 0; taken < queued.size(); ++taken)
        listener.Take();
    EXPECT_FALSE(listener.Pending(5s)) << "a connection was made after Close returned";
    EXPECT_EQ(Finish(opening), PLUGIN_FAILED);
}

TEST_P(ServerDriver, NoInterleavingOfOpenAndCloseHangsOrLeavesAConnection)
{
    const Listener listener{64};
    for (int round = 0; round < 40; ++round)
    {
        auto opening = BeginOpen(Connection("127.0.0.1", listener.Port()));
        // Once the probe has come, Close comes as it ends, during the connect, as the threads start or while Open
        // waits for the exchange, which this server never begins.
        ASSERT_TRUE(listener.Pending(20s));
        std::this_thread::sleep_for(std::chrono::microseconds{round * 50});
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK) << round;
        EXPECT_EQ(Finish(opening), PLUGIN_FAILED) << round;
        // Whatever Open had connected, the probe or the connection itself, is closed by now.
        while (listener.Pending(100ms))
            EXPECT_TRUE(listener.Take().ClosedByClient(2s)) << "round " << round << " left a connection";
    }
}

TEST_P(ServerDriver, IgnoresCommandsThatAreShortOrLieAboutTheirData)
{
    auto opening = BeginOpen(connection);
    const auto session = server.Accept();
    ASSERT_TRUE(session);
    const StreamScript script = TwoStreams();
    Bytes cut = WireMediaType(*script.video);
    cut.pop_back(); // one byte short of its format block
    Bytes command = ServerCommand(kStreams, 3, 0, Bytes(10, 0));

    session->Send(ServerMessage(kCommandKind, Bytes(15, 0)));              // shorter than a command header
    session->Send(ServerMessage(kCommandKind, {command.data() + 24, 16})); // claims data that is not there
    std::fill_n(command.begin() + 28, 4, 0xFF);                            // a negative data length
    session->Send(ServerMessage(kCommandKind, {command.data() + 24, 26}));
    session->SendCommand(kStreams, 0); // no streams: never complete
    session->SendCommand(kVideoType, 0, 0, cut);
    session->SendCommand(kVideoType, 0, 0, Bytes(71, 0));
    session->SendCommand(kMulticast, 1, 0, Bytes(67, '1'));
    if (!build.multicast)
        session->Expect(kAck); // the TCP-only build answers 1114 without reading it
    session->SendCommand(kDecoderGuid, 0, 0, Bytes(15, 1));
    session->SendCommand(4242, 1, 2, Bytes(3, 3));
    session->SendCommand(kStreams, 2);
    session->Expect(kGetVideoType);
    session->SendCommand(kAudioType, 0, 0, WireMediaType(*script.audio)); // not asked for, and not enough
    EXPECT_EQ(opening.wait_for(300ms), std::future_status::timeout);

    // The last of the three announced types completes the Open; the later one still counts.
    session->SendCommand(kStreams, 3);
    session->Expect(kGetAudioType);
    session->Expect(kGetVideoType);
    session->SendCommand(kVideoType, 0, 0, WireMediaType(*script.video));
    EXPECT_EQ(opening.wait_for(300ms), std::future_status::timeout);
    session->SendCommand(kAudioType, 0, 0, WireMediaType(*script.audio));
    EXPECT_EQ(Finish(opening), PLUGIN_OK);
    EXPECT_EQ(driver.Streams(), 3);
    EXPECT_EQ(driver.DecoderGuid(), build.multicast ? GUID{} : kLumvex);
    const auto type = StreamScript{.video = win::MakeVideoType(8, 8, 12, win::FourCc("YV12"), win::Coding::Raw)};
    session->SendCommand(kVideoType, 0, 0, WireMediaType(*type.video));
    ASSERT_TRUE(WaitFor([&] { return driver.Type(STREAM_VIDEO).lSampleSize == type.video->lSampleSize; }));
}

TEST_P(ServerDriver, LeavesOutTheStreamsThatTheHostExcludes)
{
    ASSERT_EQ(driver.Send(DRV_MSG_SET_STREAM_EXCLUDE, STREAM_AUDIO), PLUGIN_OK);
    const auto session = OpenWith(TwoStreams());
    ASSERT_TRUE(session);
    // The TCP-only build drops the stream itself; the other asks the server to.
    EXPECT_EQ(driver.Streams(), build.multicast ? 3 : 2);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    EXPECT_TRUE(session->Expect(kStart).wire == ExpectedClientCommand(kStart, STREAM_AUDIO));
    session->Expect(kKeyFrame);

    if (build.multicast)
        return;
    ASSERT_EQ(driver.Send(DRV_MSG_SET_STREAM_EXCLUDE, 3), PLUGIN_OK);
    auto opening = BeginOpen(connection);
    const auto excluded = server.Accept();
    ASSERT_TRUE(excluded);
    ServeOpen(*excluded, TwoStreams(), &connection, false);
    EXPECT_EQ(Finish(opening), PLUGIN_FAILED);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(excluded->ClosedByClient());
}

TEST_P(ServerDriver, KeepsCommandsFromSeveralThreadsWhole)
{
    const auto session = OpenWith(TwoStreams());
    ASSERT_TRUE(session);
    constexpr int kThreads = 4, kEach = 25;
    std::atomic<int> sent = 0, finished = 0;
    std::vector<Bytes> patterns;
    for (int thread = 0; thread < kThreads; ++thread)
        patterns.push_back(RandomBytes(60000, thread));
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
    {
        threads.emplace_back([&, thread] {
            for (int i = 0; i < kEach; ++i)
            {
                const Bytes& data = patterns[thread];
                // The direct path takes PTZ bytes; the queued one only short commands, of which it holds 250.
                const int32_t result = build.multicast ? driver.Send(DRV_MSG_PTZ_TRANSPARENT, data.data(), data.size())
                                                       : driver.Send(DRV_MSG_KEYFRAME);
                sent += result == PLUGIN_OK;
            }
            ++finished;
        });
    }
    // Read while they send, so that the socket's buffers never stay full.
    int received = 0;
    while (finished < kThreads || received < sent)
    {
        if (!session->Pending(100ms))
            continue;
        const auto command = session->Receive();
        ASSERT_TRUE(command);
        ++received;
        if (build.multicast)
        {
            EXPECT_TRUE(command->number == kPtzTransparent &&
                        std::ranges::find(patterns, command->data) != patterns.end())
                << "a command's bytes were mixed with another's";
        }
        else
        {
            EXPECT_TRUE(command->wire == ExpectedClientCommand(kKeyFrame));
        }
    }
    EXPECT_EQ(received, sent);
    EXPECT_GT(sent, 0);
}

TEST_P(ServerDriver, PlaysAWholeSessionWithTheScriptedServer)
{
    std::vector<Frame> frames;
    for (int i = 0; i < 20; ++i)
    {
        Bytes data = RandomBytes(1000 + i * 100, i);
        frames.push_back({{FRAME_KIND_VIDEO, static_cast<uint32_t>(data.size()), i * 400000LL, i % 5 == 0}, data});
    }
    const ScriptedServer scripted{TwoStreams(), frames, build.multicast};
    ASSERT_EQ(driver.Open(Connection("localhost", scripted.Port())), PLUGIN_OK);
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return driver.FrameCount() == frames.size(); }));
    EXPECT_TRUE(WaitFor([&] { return scripted.FramesSent(); }));
    const auto got = driver.Frames();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ(std::memcmp(&got[i].header, &frames[i].header, sizeof(FrameHeader)), 0) << i;
        EXPECT_TRUE(got[i].data == frames[i].data) << i;
    }
    EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
}

INSTANTIATE_TEST_SUITE_P(Both, ServerDriver,
                         testing::Values(Build{"KRDriver-KR01-1.dll", false}, Build{"KRDriver-KR01-2.dll", true}));

class MulticastMedia : public testing::Test
{
protected:
    static constexpr char kGroup[] = "239.7.7.7";
    static constexpr uint16_t kPort = 6200;

    std::unique_ptr<ServerSession> Open(const StreamScript& script, int32_t expected)
    {
        auto opening = std::async(std::launch::async, [&] { return driver->Open(connection, &error); });
        auto session = server.Accept();
        EXPECT_TRUE(session);
        if (session)
            ServeOpen(*session, script, &connection, true);
        EXPECT_EQ(opening.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(opening.get(), expected);
        return session;
    }

    /// A receiver of the test's own, on the driver's group and interface, which it starts at once.
    static win::ComPtr<ICastReceiver> StartWitness(EventSink& sink)
    {
        win::ComPtr<ICastReceiver> receiver;
        win::ComPtr<IConnectionPointContainer> container;
        win::ComPtr<IConnectionPoint> point;
        DWORD cookie;
        EXPECT_EQ(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&receiver)), S_OK);
        EXPECT_EQ(receiver.As(&container), S_OK);
        EXPECT_EQ(container->FindConnectionPoint(DIID_ICastReceiverEvents, &point), S_OK);
        EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
        const BSTR group = SysAllocString(L"239.7.7.7");
        const BSTR local = SysAllocString(L"192.0.2.1");
        receiver->put_DestIP(group);
        receiver->put_DestPort(kPort);
        receiver->put_LocalIP(local);
        SysFreeString(group);
        SysFreeString(local);
        EXPECT_EQ(receiver->Start(), S_OK);
        return receiver;
    }

    /// Sends the messages on the group until a receiver of the test's own has had them all, then some ticks that the
    /// driver drops anyway, which give the driver's receivers, if any listen, the time to see them too.
    static void SendWitnessed(FragmentSender& sender, const std::vector<Bytes>& messages)
    {
        EventSink witness{DIID_ICastReceiverEvents};
        const auto receiver = StartWitness(witness);
        const auto Seen = [&](const Bytes& message) { return std::ranges::count(witness.Messages(), message) > 0; };
        for (const Bytes& message : messages)
        {
            ASSERT_TRUE(WaitFor([&] {
                sender.SendMessage(message);
                Sleep(10);
                return Seen(message);
            }));
        }
        Bytes lying = ServerMessage(FRAME_KIND_VIDEO, Bytes(100, 1));
        lying.pop_back();
        for (int tick = 0; tick < 50; ++tick, Sleep(2))
            sender.SendMessage(lying);
        Bytes lastTick = ServerMessage(FRAME_KIND_VIDEO, {}, 1);
        lastTick.push_back(1);
        ASSERT_TRUE(sender.SendUntil(lastTick, [&] { return witness.Messages().back() == lastTick; }));
        receiver->Stop();
    }

    bool Arrived(const Bytes& message) const
    {
        for (const Frame& frame : driver->Frames())
        {
            if (ServerMessage(frame.header.kind, frame.data, frame.header.time, frame.header.sync) == message)
                return true;
        }
        return false;
    }

    static StreamScript Announcing()
    {
        StreamScript script = TwoStreams();
        // The driver puts its own interfaces in place of the server's LocalIP.
        script.announcement = WireAnnouncement(kGroup, kPort, "10.9.8.7");
        return script;
    }

    struct Apartment
    {
        Apartment() { CoInitialize(nullptr); }
        ~Apartment() { CoUninitialize(); }
    } apartment;
    StreamingServer server;
    std::unique_ptr<Plugin> driver;
    const ConnectionBlock connection = Connection("127.0.0.1", server.Port());
    int32_t error = 12345;
};

TEST_F(MulticastMedia, FramesComeThroughRealReceiversWhileStarted)
{
    ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("Receiver.dll") + '"'), 0u);
    driver = std::make_unique<Plugin>(RegisteredPath("KRDriver-KR01-2.dll"));
    const auto session = Open(Announcing(), PLUGIN_OK);
    ASSERT_TRUE(session);
    EXPECT_EQ(error, 0);
    FragmentSender sender{kGroup, kPort, kLanAddress};
    ASSERT_EQ(driver->Send(DRV_MSG_START), PLUGIN_OK);
    session->Expect(kStart);
    session->Expect(kKeyFrame);

    // The receivers' sockets are set up on their own threads: until then, datagrams are lost.
    const Bytes hello = ServerMessage(FRAME_KIND_AUDIO, Bytes(4, 4), 4, 1);
    ASSERT_TRUE(WaitFor([&] {
        sender.SendMessage(hello);
        Sleep(10);
        return driver->FrameCount() > 0;
    }));
    const auto Arrived = [&](const Bytes& message) {
        for (const Frame& frame : driver->Frames())
        {
            if (ServerMessage(frame.header.kind, frame.data, frame.header.time, frame.header.sync) == message)
                return true;
        }
        return false;
    };
    // A message whose length does not match its header is dropped.
    Bytes lying = ServerMessage(FRAME_KIND_VIDEO, Bytes(100, 1));
    lying.pop_back();
    sender.SendMessage(lying);
    sender.SendMessage(Bytes(23, 1));
    std::vector<Bytes> sent;
    for (uint32_t i = 0; i < 6; ++i)
    {
        sent.push_back(ServerMessage(FRAME_KIND_VIDEO, RandomBytes(i * 15000, i), 400000 * i, i % 2));
        ASSERT_TRUE(sender.SendUntil(
            sent.back(), [&] { return Arrived(sent.back()); }, 1400));
    }
    for (const Frame& frame : driver->Frames())
        EXPECT_NE(frame.data.size(), 99u);

    // Stopped, the receivers still listen but deliver nothing; the next start brings them back. A receiver of the
    // test's own on the same group shows when the message has come, and then ticks that the driver drops anyway
    // give the driver's receivers the time to see it too.
    ASSERT_EQ(driver->Send(DRV_MSG_STOP), PLUGIN_OK);
    session->Expect(kStop);
    EventSink witness{DIID_ICastReceiverEvents};
    {
        const auto receiver = StartWitness(witness);
        const Bytes whileStopped = ServerMessage(FRAME_KIND_VIDEO, Bytes(77, 7));
        ASSERT_TRUE(WaitFor([&] {
            sender.SendMessage(whileStopped);
            Sleep(10);
            return witness.Count() > 0;
        }));
        for (int tick = 0; tick < 50; ++tick, Sleep(2))
            sender.SendMessage(lying);
        Bytes lastTick = ServerMessage(FRAME_KIND_VIDEO, {}, 1);
        lastTick.push_back(1);
        ASSERT_TRUE(sender.SendUntil(lastTick, [&] { return witness.Messages().back() == lastTick; }));
        EXPECT_FALSE(Arrived(whileStopped));
        receiver->Stop();
    }
    ASSERT_EQ(driver->Send(DRV_MSG_START), PLUGIN_OK);
    const Bytes afterwards = ServerMessage(FRAME_KIND_VIDEO, Bytes(88, 8));
    ASSERT_TRUE(sender.SendUntil(afterwards, [&] { return Arrived(afterwards); }));
    EXPECT_EQ(driver->Send(DRV_MSG_CLOSE), PLUGIN_OK);
}

TEST_F(MulticastMedia, OpeningAgainEndsTheEarlierReceivers)
{
    ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("Receiver.dll") + '"'), 0u);
    driver = std::make_unique<Plugin>(RegisteredPath("KRDriver-KR01-2.dll"));
    const auto first = Open(Announcing(), PLUGIN_OK);
    ASSERT_TRUE(first);
    ASSERT_EQ(driver->Send(DRV_MSG_START), PLUGIN_OK);
    first->Expect(kStart);
    first->Expect(kKeyFrame);
    FragmentSender sender{kGroup, kPort, kLanAddress};
    const Bytes hello = ServerMessage(FRAME_KIND_AUDIO, Bytes(4, 4), 4, 1);
    ASSERT_TRUE(WaitFor([&] {
        sender.SendMessage(hello);
        Sleep(10);
        return driver->FrameCount() > 0;
    }));

    // The next server has video alone and says nothing of multicast; the first one's group goes on sending, media
    // and a command that would take the video away.
    const auto next = Open({.video = TwoStreams().video, .multicastCommand = false}, PLUGIN_OK);
    ASSERT_TRUE(next);
    EXPECT_TRUE(first->ClosedByClient());
    EXPECT_EQ(driver->Streams(), STREAM_VIDEO);
    const Bytes media = ServerMessage(FRAME_KIND_VIDEO, Bytes(66, 6), 6, 1);
    SendWitnessed(sender, {media, ServerCommand(kStreams, STREAM_AUDIO)});
    EXPECT_FALSE(Arrived(media));
    EXPECT_EQ(driver->Streams(), STREAM_VIDEO);
    EXPECT_FALSE(next->Pending(0ms)) << "the first group's command reached the new connection";
    EXPECT_EQ(driver->Send(DRV_MSG_CLOSE), PLUGIN_OK);
}

TEST_F(MulticastMedia, RefusesControlMessagesFromWithinAReceiversCallback)
{
    ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("Receiver.dll") + '"'), 0u);
    driver = std::make_unique<Plugin>(RegisteredPath("KRDriver-KR01-2.dll"));
    const auto session = Open(Announcing(), PLUGIN_OK);
    ASSERT_TRUE(session);
    ASSERT_EQ(driver->Send(DRV_MSG_START), PLUGIN_OK);
    Reentering host{driver.get()};
    host.Install();
    FragmentSender sender{kGroup, kPort, kLanAddress};
    ASSERT_TRUE(WaitFor([&] {
        sender.SendMessage(ServerMessage(FRAME_KIND_AUDIO, Bytes(4, 4), 4, 1));
        Sleep(10);
        return host.Done(0);
    }));
    EXPECT_TRUE(host.Refused(0));
    EXPECT_EQ(driver->Send(DRV_MSG_CLOSE), PLUGIN_OK);
}

TEST_F(MulticastMedia, OpenFailsWhenNoReceiverCanBeMade)
{
    ASSERT_EQ(RunProgram("regsvr32 /s /u \"" + BinPath("Receiver.dll") + '"'), 0u);
    driver = std::make_unique<Plugin>(RegisteredPath("KRDriver-KR01-2.dll"));
    Open(Announcing(), PLUGIN_FAILED);
    EXPECT_EQ(error, static_cast<int32_t>(E_NOINTERFACE));
    Open(TwoStreams(), PLUGIN_OK);
    EXPECT_EQ(error, 0);
}

} // namespace
} // namespace test
