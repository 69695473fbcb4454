#include "Receiver/Receiver_h.h"
#include "tests/decoders/lumvex/LumvexHost.h"
#include "tests/drivers/multicast/MulticastSource.h"
#include "tests/kaer/SimulatedEncoder.h"
#include "tests/kaer/play/KaerStream.h"
#include "tests/lifetime/ProcessUsage.h"
#include "tests/player/nimbrel/exports/NimbrelApi.h"
#include "tests/support/EventSink.h"
#include "tests/support/FragmentSender.h"
#include "tests/support/LibraryDouble.h"
#include "tests/support/StreamingServer.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>

namespace test
{
namespace
{

using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;
constexpr uint16_t kMulticastPort = 5006;
constexpr int kFramesPerRound = 4;

/// What makes media flow through one plug-in in a round, with what it needs around it for the whole test.
class Feed
{
public:
    virtual ~Feed() = default;

    /// One round of a plug-in's life as a host leads it: load the library, create an object, open or set it up,
    /// start, let media flow, stop, close, destroy and unload. Reports a failure as a test failure.
    virtual void Round(const std::string& dll)
    {
        {
            const Plugin plugin{dll};
            Flow(plugin);
        }
        AfterRound();
    }

protected:
    /// From a new object to the end of its media: stops and closes it again.
    virtual void Flow(const Plugin&) {}
    virtual void AfterRound() {}
};

/// Sends datagrams to the group that the driver opens.
class MulticastFeed : public Feed
{
    void Flow(const Plugin& driver) override
    {
        // Twice each, as a careless host might: the second leaves nothing of the first behind.
        for (int time = 0; time < 2; ++time)
            ASSERT_TRUE(m_source.OpenWith(driver));
        for (int time = 0; time < 2; ++time)
            ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        const Bytes datagram = RandomBytes(1316, 1);
        ASSERT_TRUE(WaitFor(
            [&] {
                m_source.Send(datagram);
                return driver.PayloadSize() >= kFramesPerRound * datagram.size();
            },
            kDeadline));
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    }

    const MulticastSource m_source{kMulticastPort};
};

/// A driver over a device library, whose double lives for the whole test and forgets each round's calls.
class DeviceFeed : public Feed
{
protected:
    explicit DeviceFeed(const char* library) : m_sdk{library} {}

    void AfterRound() override { m_sdk.Reset(); }

    LibraryDouble m_sdk;
};

/// The HCNetSDK and 7000SDK drivers: the double's live view calls back with video buffers.
class RecorderFeed : public DeviceFeed
{
public:
    explicit RecorderFeed(const char* library) : DeviceFeed{library} {}

private:
    void Flow(const Plugin& driver) override
    {
        const auto deliver = m_sdk.Export<int32_t (*)(uint32_t, const uint8_t*, uint32_t)>("DoubleDeliver");
        ASSERT_EQ(driver.Open(Connection("10.1.2.3", 8000, "admin", "secret", "2")), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        const Bytes buffer = RandomBytes(4000, 2);
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            ASSERT_TRUE(deliver(1, buffer.data(), static_cast<uint32_t>(buffer.size())));
        EXPECT_EQ(driver.FrameCount(), size_t{kFramesPerRound});
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    }
};

/// The NetClient driver: the double's receive callbacks hand on video and audio packets.
class NetClientFeed : public DeviceFeed
{
public:
    NetClientFeed() : DeviceFeed{"NetClient.dll"} {}

private:
    void Flow(const Plugin& driver) override
    {
        const auto video =
            m_sdk.Export<int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t, int32_t)>("DoubleSendVideo");
        const auto audio = m_sdk.Export<int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t)>("DoubleSendAudio");
        ASSERT_EQ(driver.Open(Connection("10.1.2.3", 3000, "admin", "secret", "1")), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        const Bytes packet = RandomBytes(1040, 3);
        for (int frame = 1; frame < kFramesPerRound; ++frame)
            ASSERT_TRUE(video(packet.data(), 40, 1000, 40 * frame, frame == 1));
        ASSERT_TRUE(audio(packet.data(), 8, 320, 40));
        EXPECT_EQ(driver.FrameCount(), size_t{kFramesPerRound});
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    }
};

/// The NetPlaySDK decoder: the double decodes each input into a picture on a thread of its own.
class NetPlayFeed : public DeviceFeed
{
public:
    NetPlayFeed() : DeviceFeed{"NetPlaySDK.dll"} {}

private:
    void Flow(const Plugin& decoder) override
    {
        m_sdk.Set("decode", 1);
        const win::MediaType video = win::MakeVideoType(352, 288, 24, win::FourCc("XVID"), win::Coding::Compressed);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        const uint8_t frame[] = {1, 2, 3, 4, 5};
        const FrameHeader header{FRAME_KIND_VIDEO, sizeof frame, 0, 1};
        for (int input = 0; input < kFramesPerRound; ++input)
            ASSERT_EQ(decoder.Send(DEC_MSG_INPUT, &header, frame), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount() >= kFramesPerRound; }, kDeadline));
        // The double's decoding threads end before the port closes, as the maker's library promises.
        m_sdk.Join();
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }
};

/// Lumvex, registered with the test's WMV3 codec installed: key frames in, RGB pictures out.
class LumvexFeed : public Feed
{
public:
    LumvexFeed()
    {
        const Bytes pictures = ReadMedia("lumvex-pictures.bgr");
        for (int index = 0; index < kFramesPerRound; ++index)
            m_frames.push_back(EncodePicture(std::span{pictures}.subspan(index * kPictureSize, kPictureSize)));
    }

private:
    void Flow(const Plugin& decoder) override
    {
        const win::MediaType wmv3 = Wmv3Type(kWidth, kHeight);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, STREAM_VIDEO), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &wmv3), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        for (int64_t time = 0; const Bytes& frame : m_frames)
            ASSERT_EQ(Input(decoder, FRAME_KIND_VIDEO, time += 400'000, 1, frame), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount() >= kFramesPerRound; }, kDeadline));
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }

    /// Each round ends with every object of Lumvex's released, so that COM could unload it.
    void AfterRound() override
    {
        const win::Library lumvex = Load(kLumvex);
        EXPECT_EQ(win::FindExport<HRESULT(__stdcall*)()>(lumvex.Get(), "DllCanUnloadNow")(), S_OK)
            << "objects of Lumvex are left";
    }

    const Registration m_registration;
    const InstalledCodec m_codec;
    std::vector<Bytes> m_frames;
};

/// The Kaer driver, logged in to a simulated encoder that streams a clip. The encoder keeps a thread for each
/// connection until it goes, so each round has an encoder of its own.
class KaerFeed : public Feed
{
    void Flow(const Plugin& driver) override
    {
        SimulatedEncoder encoder;
        encoder.SetMedia(m_stream, {4085});
        ASSERT_EQ(driver.Open(Connection(encoder.Address(), 22616, "admin", "1234")), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= kFramesPerRound; }, kDeadline));
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    }

    const Bytes m_stream = [] {
        const KaerClip clip;
        return clip.Stream(clip.video.size());
    }();
};

/// The Kaer decoder, fed the joined frames of an H.264 clip as the Kaer driver hands them on.
class KaerDecoderFeed : public Feed
{
public:
    KaerDecoderFeed()
    {
        const std::vector<Bytes> units = AccessUnits(ReadMedia("kaer-play.h264"));
        for (size_t index = 0; index < 12 && index < units.size(); ++index)
            m_frames.push_back(JoinedVideoFrame(static_cast<uint16_t>(index), units[index]));
    }

private:
    void Flow(const Plugin& decoder) override
    {
        const win::MediaType video = win::MakeVideoType(176, 144, 12, win::FourCc("AVC1"), win::Coding::Compressed);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        // As a live source: no more than a few frames ahead of the pictures.
        for (size_t index = 0; index < m_frames.size(); ++index)
        {
            ASSERT_TRUE(WaitFor([&] { return index < decoder.FrameCount(FRAME_KIND_VIDEO) + 8; }, kDeadline));
            ASSERT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 1, m_frames[index]), PLUGIN_OK);
        }
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= kFramesPerRound; }, kDeadline));
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }

    std::vector<Bytes> m_frames;
};

/// The transport-stream decoder, given the streams of the 352 x 288 multicast driver and fed its blocks.
class TsDecoderFeed : public Feed
{
public:
    TsDecoderFeed()
    {
        const Bytes stream = ReadMedia("ts-352x288.ts");
        for (size_t at = 0; at < stream.size(); at += kBlock)
            m_blocks.emplace_back(stream.begin() + at, stream.begin() + std::min(at + kBlock, stream.size()));
    }

private:
    static constexpr size_t kBlock = 7 * 188;

    void Flow(const Plugin& decoder) override
    {
        const int32_t streams = m_driver.Streams();
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, streams), PLUGIN_OK);
        for (const int32_t stream : {STREAM_VIDEO, STREAM_AUDIO})
        {
            if (!(streams & stream))
                continue;
            const win::MediaType type = m_driver.Type(stream);
            ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, stream, &type), PLUGIN_OK);
        }
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
        for (size_t index = 0; index < m_blocks.size() && decoder.FrameCount(FRAME_KIND_VIDEO) < kFramesPerRound;
             ++index)
            ASSERT_EQ(Input(decoder, FRAME_KIND_VIDEO, 0, 1, m_blocks[index]), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= kFramesPerRound; }, kDeadline));
        ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }

    const Plugin m_driver{"KRDriver-KR05-2.dll"};
    std::vector<Bytes> m_blocks;
};

/// The streaming-server drivers, each round with a server of its own that opens a session and sends frames.
class ServerFeed : public Feed
{
public:
    explicit ServerFeed(bool multicastBuild) : m_multicastBuild{multicastBuild}
    {
        // The build with multicast media makes its receivers through COM.
        if (m_multicastBuild)
        {
            EXPECT_EQ(RunProgram("regsvr32 /s \"" + BinPath("Receiver.dll") + '"'), 0u);
        }
        m_script.video = win::MakeVideoType(640, 480, 24, win::FourCc("WMV3"), win::Coding::Compressed);
        m_script.audio = win::MakeAudioType(0x55, 2, 44100, 16);
        for (int index = 0; index < kFramesPerRound; ++index)
        {
            Bytes data = RandomBytes(1000, index);
            m_frames.push_back(
                {{FRAME_KIND_VIDEO, static_cast<uint32_t>(data.size()), index * 400'000LL, index == 0}, data});
        }
    }

    ~ServerFeed() override
    {
        if (m_multicastBuild)
        {
            EXPECT_EQ(RunProgram("regsvr32 /s /u \"" + BinPath("Receiver.dll") + '"'), 0u);
        }
    }

private:
    void Flow(const Plugin& driver) override
    {
        const ScriptedServer server{m_script, m_frames, m_multicastBuild};
        ASSERT_EQ(driver.Open(server.Connection()), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return driver.FrameCount() >= kFramesPerRound; }, kDeadline));
        ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
        ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
    }

    const bool m_multicastBuild;
    StreamScript m_script;
    std::vector<Frame> m_frames;
};

/// The player through its exports: an H.264 stream in, pictures to the decode callback.
class NimbrelFeed : public Feed
{
public:
    void Round(const std::string& dll) override
    {
        const NimbrelApi api{dll};
        void* const player = api.CreateNimbrelEx(NB_INPUT_STREAM, 1, 0);
        ASSERT_NE(player, nullptr);
        std::atomic<int> pictures = 0;
        const auto count = [](const DecodedFrame*, void* user) { ++*static_cast<std::atomic<int>*>(user); };
        EXPECT_EQ(api.NBSetVideoDecodeCallback(player, count, &pictures), 0);
        EXPECT_EQ(api.InitVideoStream(player, 10), 0);
        EXPECT_EQ(api.StartPlayer(player), 0);
        constexpr size_t kPiece = 4096;
        for (size_t at = 0; at < m_stream.size() && pictures < kFramesPerRound; at += kPiece)
        {
            const int size = static_cast<int>(std::min(kPiece, m_stream.size() - at));
            EXPECT_TRUE(WaitFor([&] { return api.InputVideo(player, m_stream.data() + at, size) == 0; }, kDeadline));
        }
        EXPECT_TRUE(WaitFor([&] { return pictures >= kFramesPerRound; }, kDeadline));
        EXPECT_EQ(api.StopPlayer(player), 0);
        EXPECT_EQ(api.DestroyNimbrel(player), 0);
    }

private:
    const Bytes m_stream = ReadMedia("av-clip.h264");
};

/// The player in whole-frame input: interlaced 720 x 576 MPEG-2, one picture a call, deinterlaced for a display that
/// has a window.
class NimbrelFramesFeed : public Feed
{
public:
    NimbrelFramesFeed()
    {
        // A frame runs from one picture start code (00 00 01 00) to the next; the first carries the sequence header.
        const Bytes stream = ReadMedia("lifetime-field.m2v");
        std::vector<size_t> starts;
        for (size_t i = 0; i + 4 <= stream.size(); ++i)
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0)
                starts.push_back(i);
        starts.front() = 0;
        starts.push_back(stream.size());
        for (size_t i = 0; i + 1 < starts.size(); ++i)
            m_frames.emplace_back(stream.begin() + starts[i], stream.begin() + starts[i + 1]);
    }
    ~NimbrelFramesFeed() override { DestroyWindow(m_window); }

    void Round(const std::string& dll) override
    {
        const NimbrelApi api{dll};
        void* const player = api.CreateNimbrelEx(NB_INPUT_FRAMES, 1, 0);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(api.SetDisplayWnd(player, m_window), 0);
        EXPECT_EQ(api.InitVideoStream(player, 2), 0);
        EXPECT_EQ(api.StartPlayer(player), 0);
        for (size_t i = 0; i < m_frames.size() && api.GetPlayTime(player) < kFramesPerRound; ++i)
        {
            VideoFrameInfo info{};
            info.words[6] = static_cast<int32_t>(i + 1);
            const Bytes& frame = m_frames[i];
            EXPECT_TRUE(WaitFor(
                [&] { return api.NBInputVideoFrame(player, frame.data(), static_cast<int>(frame.size()), &info) == 0; },
                kDeadline));
        }
        EXPECT_TRUE(WaitFor([&] { return api.GetPlayTime(player) >= kFramesPerRound; }, kDeadline));
        EXPECT_EQ(api.StopPlayer(player), 0);
        EXPECT_EQ(api.DestroyNimbrel(player), 0);
    }

private:
    std::vector<Bytes> m_frames;
    /// Made once, hidden: the display draws into it each round.
    HWND m_window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 720, 576, nullptr, nullptr, nullptr, nullptr);
};

/// The multicast receiver as a host that makes its objects itself: the class factory straight from the library, a sink
/// for the messages, and messages of a few fragments each sent to the group that the receiver joins.
class ReceiverFeed : public Feed
{
public:
    ReceiverFeed()
    {
        EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // A plug-in of an earlier row may have left this thread's apartment holding the library, as COM keeps an
        // in-process server loaded until it is asked to free those whose objects are all gone.
        CoFreeUnusedLibrariesEx(0, 0);
    }
    ~ReceiverFeed() override { CoUninitialize(); }

    void Round(const std::string& dll) override
    {
        {
            const win::Library library = Load(dll);
            Flow(library.Get());
            EXPECT_EQ(win::FindExport<HRESULT(__stdcall*)()>(library.Get(), "DllCanUnloadNow")(), S_OK)
                << "objects of the receiver are left";
        }
        EXPECT_FALSE(GetModuleHandleA(dll.c_str())) << dll << " stays loaded";
    }

private:
    static constexpr char kGroup[] = "239.5.6.8";
    static constexpr uint16_t kPort = 5008;

    /// A BSTR of its own, of ASCII text.
    struct Text
    {
        explicit Text(std::string_view text) : value{SysAllocStringLen(nullptr, static_cast<UINT>(text.size()))}
        {
            std::copy(text.begin(), text.end(), value);
        }
        ~Text() { SysFreeString(value); }
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        const BSTR value;
    };

    void Flow(HMODULE library)
    {
        // Made first, so that it outlives every reference that the receiver may hold to it.
        EventSink sink{DIID_ICastReceiverEvents};
        const auto getClassObject =
            win::FindExport<HRESULT(__stdcall*)(REFCLSID, REFIID, void**)>(library, "DllGetClassObject");
        ASSERT_TRUE(getClassObject);
        win::ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_CastReceiver, IID_PPV_ARGS(&factory)), S_OK);
        win::ComPtr<ICastReceiver> receiver;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&receiver)), S_OK);
        win::ComPtr<IConnectionPointContainer> container;
        win::ComPtr<IConnectionPoint> point;
        ASSERT_EQ(receiver.As(&container), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(DIID_ICastReceiverEvents, &point), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

        const Text group{kGroup};
        const Text local{kLanAddress};
        ASSERT_EQ(receiver->put_DestIP(group.value), S_OK);
        ASSERT_EQ(receiver->put_DestPort(kPort), S_OK);
        ASSERT_EQ(receiver->put_LocalIP(local.value), S_OK);
        ASSERT_EQ(receiver->Start(), S_OK);
        // The socket is set up after Start returned: what comes before is lost, so the message goes until enough came.
        EXPECT_TRUE(WaitFor(
            [&] {
                m_sender.SendMessage(m_message);
                return sink.Count() >= kFramesPerRound;
            },
            kDeadline));
        EXPECT_EQ(receiver->Stop(), S_OK);
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        const std::vector<Bytes> messages = sink.Messages();
        EXPECT_TRUE(!messages.empty() && messages.front() == m_message);
    }

    FragmentSender m_sender{kGroup, kPort, kLanAddress};
    const Bytes m_message = RandomBytes(3 * FragmentSender::kPieceSize - 100, 5);
};

/// For a row whose platform keeps nothing. (An empty `{}` would be the whole slack of a measure, allowed each round.)
constexpr UsageSlack kKeepsNothing{.handles = 0, .threads = 0, .heapBytes = 0};

struct Row
{
    const char* dll;
    std::unique_ptr<Feed> (*makeFeed)();
    int rounds = 200;
    /// What the platform under the plug-in keeps of each round under Wine, and Windows does not.
    UsageSlack wineKeepsPerRound = kKeepsNothing;
    /// The libraries of this project that a round unloads: the plug-in, the registry library, and those they link.
    int librariesUnloaded = 2;
};

/// Wine's filter graph and video-codec manager keep a handle and some bytes of every graph and codec that they open
/// and release (measured: 30 handles and 350 bytes a round, with every object of Lumvex's released).
constexpr UsageSlack kWineGraph{.handles = 32, .threads = 0, .heapBytes = 384};

/// On x86 the thread runtime of each DLL keeps a record of 224 bytes of the thread that unloads it, on a list that
/// goes with the DLL.
constexpr int64_t kX86RuntimeKeepsPerLibrary = 224;

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

template <class F, auto... arguments>
std::unique_ptr<Feed> Make()
{
    return std::make_unique<F>(arguments...);
}

constexpr char kHCNetSDK[] = "HCNetSDK.dll";
constexpr char k7000SDK[] = "7000SDK.dll";

// A round of those below 200 takes a tenth of a second or more.
const Row kPlugins[] = {
    {"KRDriver-KR05-1.dll", Make<MulticastFeed>},
    {"KRDriver-KR05-2.dll", Make<MulticastFeed>},
    {"KRDriver-KR06-1.dll", Make<RecorderFeed, kHCNetSDK>},
    {"KRDriver-KR04-1.dll", Make<RecorderFeed, kHCNetSDK>},
    {"KRDriver-KR07-1.dll", Make<RecorderFeed, k7000SDK>},
    {"KRDriver-KR02-1.dll", Make<NetClientFeed>},
    {"KRDecoder-KR02-1.dll", Make<NetPlayFeed>},
    {"Lumvex.dll", Make<LumvexFeed>, 200, kWineGraph},
    {"KRDriver-KR01-1.dll", Make<ServerFeed, false>, 60},
    {"KRDriver-KR01-2.dll", Make<ServerFeed, true>, 60},
    {"Receiver.dll", Make<ReceiverFeed>, 200, kKeepsNothing, 1},
    // With VaVode and the H.264 library under it.
    {"KRDriver-KR03-1.dll", Make<KaerFeed>, 60, kKeepsNothing, 4},
    {"KRDecoder-KR03-1.dll", Make<KaerDecoderFeed>, 40, kKeepsNothing, 4},
    // The player alone: the codec libraries that it loads stay loaded for the life of the process.
    {"Nimbrel.dll", Make<NimbrelFeed>, 60, kKeepsNothing, 1},
    {"Nimbrel.dll", Make<NimbrelFramesFeed>, 60, kKeepsNothing, 1},
    // With the player and the transport-stream parser under it.
    {"KRDecoder-KR05-1.dll", Make<TsDecoderFeed>, 60, kKeepsNothing, 4},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.dll;
}

class Lifetime : public testing::TestWithParam<Row>
{
};

TEST_P(Lifetime, RoundsWithMediaLeaveHandlesThreadsAndHeapAsTheFirstRoundsLeftThem)
{
    const Row& row = GetParam();
    const auto feed = row.makeFeed();
    // The first rounds may fill caches for good: the loader's, the thread pool's, a heap's.
    const int warmUp = std::max(3, row.rounds / 10);
    ProcessUsage settled;
    for (int round = 0; round < row.rounds; ++round)
    {
        feed->Round(row.dll);
        ASSERT_FALSE(HasFailure()) << "in round " << round;
        if (round + 1 == warmUp)
            settled = ProcessUsage::Measure();
    }
    UsageSlack slack;
    const int counted = row.rounds - warmUp;
    if constexpr (sizeof(void*) == 4)
        slack.heapBytes += kX86RuntimeKeepsPerLibrary * row.librariesUnloaded * counted;
    if (UnderWine())
    {
        slack.handles += row.wineKeepsPerRound.handles * counted;
        slack.threads += row.wineKeepsPerRound.threads * counted;
        slack.heapBytes += row.wineKeepsPerRound.heapBytes * counted;
    }
    // Threads that have been told to end and joined may still take a moment to leave the list.
    ProcessUsage last;
    const bool flat =
        WaitFor([&] { return static_cast<bool>(NoneGrew(settled, last = ProcessUsage::Measure(), slack)); }, 10s);
    EXPECT_TRUE(NoneGrew(settled, last, slack)) << "after " << row.rounds << " rounds";
    std::cout << row.dll << ": after " << warmUp << " rounds " << settled << "; after " << row.rounds << " rounds "
              << last << (flat ? "" : " (grew)") << '\n';
}

INSTANTIATE_TEST_SUITE_P(Every, Lifetime, testing::ValuesIn(kPlugins));

TEST(ProcessUsage, SeesHandlesThreadsAndHeapThatAreHeldAndTheirRelease)
{
    const ProcessUsage before = ProcessUsage::Measure();
    std::vector<win::Handle> events;
    for (int count = 0; count < 20; ++count)
        events.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::jthread> threads;
    for (int count = 0; count < 4; ++count)
        threads.emplace_back([&] { WaitForSingleObject(events.front().Get(), INFINITE); });
    auto block = std::make_unique<uint8_t[]>(256 * 1024);

    const auto held = NoneGrew(before, ProcessUsage::Measure());
    EXPECT_FALSE(held);
    for (const char* what : {"handles grew", "threads grew", "heap bytes grew"})
        EXPECT_NE(std::string{held.message()}.find(what), std::string::npos) << held.message();

    SetEvent(events.front().Get());
    threads.clear();
    events.clear();
    block.reset();
    EXPECT_TRUE(WaitFor([&] { return static_cast<bool>(NoneGrew(before, ProcessUsage::Measure())); }, 10s));
}

} // namespace
} // namespace test
