#include "registry/KRReg.h"
#include "tests/kaer/SimulatedEncoder.h"
#include "tests/kaer/play/KaerStream.h"
#include "tests/support/Host.h"

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR03-1.dll";
constexpr char kDecoder[] = "KRDecoder-KR03-1.dll";
constexpr int32_t kDevicePort = 22616;
constexpr int32_t kWidth = 352, kHeight = 288;
constexpr size_t kPicture = kWidth * kHeight * 3 / 2;

/// The clip as the encoder sends it, with frames left out where asked.
struct Clip
{
    explicit Clip(uint32_t firstSecond = 100)
        : video{KaerVideoFrames(ReadMedia("kaer.h264"), firstSecond)}, audio{KaerAudioPackets(ReadMedia("kaer.ulaw"),
                                                                                              firstSecond)}
    {
    }

    std::vector<KaerFrame> video;
    std::vector<Bytes> audio;

    Bytes Stream(const std::vector<size_t>& missing = {}) const
    {
        Bytes stream;
        for (size_t i = 0; i < video.size(); ++i)
        {
            if (std::find(missing.begin(), missing.end(), i) == missing.end())
                stream.insert(stream.end(), video[i].packets.begin(), video[i].packets.end());
            if (i < audio.size())
                stream.insert(stream.end(), audio[i].begin(), audio[i].end());
        }
        return stream;
    }
};

/// The clip's index of a frame or packet, from the time in its header: 100 s on, 40 ms apart.
size_t ClipIndex(const Bytes& block)
{
    const uint32_t hundredths = (block[4] | block[5] << 8) * 100u + block[8];
    return (hundredths - 10000) / 4;
}

/// A host: finds the driver's decoder where it is registered, and hands it the driver's frames as a live source
/// does, no faster than it decodes them. The driver may miss the first frames while its start completes; the
/// decoder begins with the first key frame it is given.
class Host
{
public:
    Host() : m_decoder{FindDecoder(m_driver.DecoderGuid())} {}

    const Plugin& Driver() const { return m_driver; }
    Plugin& Decoder() { return m_decoder; }
    /// The clip's index of the first key frame and of the first audio packet that the decoder was given.
    size_t FirstVideo() const { return m_firstVideo; }
    size_t FirstAudio() const { return m_firstAudio; }

    void Open(const SimulatedEncoder& encoder) const
    {
        ASSERT_EQ(m_driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
        ASSERT_EQ(m_decoder.Send(DEC_MSG_SET_STREAMS, m_driver.Streams()), PLUGIN_OK);
        for (const int32_t stream : {STREAM_VIDEO, STREAM_AUDIO})
        {
            const win::MediaType type = m_driver.Type(stream);
            ASSERT_EQ(m_decoder.Send(DEC_MSG_SET_MEDIATYPE, stream, &type), PLUGIN_OK);
        }
        ASSERT_EQ(m_decoder.Send(DEC_MSG_START), PLUGIN_OK);
        ASSERT_EQ(m_driver.Send(DRV_MSG_START), PLUGIN_OK);
    }

    /// Relays the driver's frames until the frames that the clip has up to `video` and `audio` have arrived.
    void Relay(size_t video, size_t audio)
    {
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<Frame> frames = m_driver.Frames();
            size_t lastVideo = 0, lastAudio = 0;
            for (const Frame& frame : frames)
                (frame.header.kind == FRAME_KIND_VIDEO ? lastVideo : lastAudio) = ClipIndex(frame.data) + 1;
            return lastVideo >= video && lastAudio >= audio;
        }));
        const std::vector<Frame> frames = m_driver.Frames();
        for (; m_relayed < frames.size(); ++m_relayed)
        {
            const Frame& frame = frames[m_relayed];
            const bool isVideo = frame.header.kind == FRAME_KIND_VIDEO;
            if (isVideo && m_firstVideo == kNone && frame.header.sync)
                m_firstVideo = ClipIndex(frame.data);
            if (!isVideo && m_firstAudio == kNone)
                m_firstAudio = ClipIndex(frame.data);
            // Frames ahead of the first key frame are dropped at once.
            const bool counts = !isVideo || m_firstVideo != kNone;
            size_t& fed = isVideo ? m_videoFed : m_audioFed;
            ASSERT_TRUE(WaitFor([&] { return fed < m_decoder.FrameCount(frame.header.kind) + (isVideo ? 8 : 30); }))
                << "fed " << fed << " of kind " << frame.header.kind << ", out "
                << m_decoder.FrameCount(frame.header.kind);
            ASSERT_EQ(m_decoder.Send(DEC_MSG_INPUT, &frame.header, frame.data.data()), PLUGIN_OK);
            fed += counts ? 1 : 0;
        }
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    Plugin m_driver{kDriver};
    Plugin m_decoder;
    size_t m_relayed = 0;
    size_t m_videoFed = 0;
    size_t m_audioFed = 0;
    size_t m_firstVideo = kNone;
    size_t m_firstAudio = kNone;
};

class KaerEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(Register(kDriver), S_OK);
        ASSERT_EQ(Register(kDecoder), S_OK);
    }

    /// The pictures are those of ffmpeg's decode of the clip's frames `first` on, in order.
    static void ExpectPictures(const std::vector<Frame>& pictures, size_t first, size_t count)
    {
        static const Bytes expected = ToYv12(ReadMedia("kaer.h264.yuv"), kWidth, kHeight);
        ASSERT_GE(pictures.size(), count);
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_EQ(pictures[i].header.length, kPicture);
            ASSERT_TRUE(
                std::equal(pictures[i].data.begin(), pictures[i].data.end(), expected.begin() + (first + i) * kPicture))
                << "picture " << i << ", frame " << first + i;
        }
    }

    const Clip clip;
};

TEST_F(KaerEndToEnd, PicturesAndPcmAreFfmpegsHoweverTheStreamIsCut)
{
    ASSERT_EQ(clip.video.size(), 60u);
    const Bytes pcm = ReadMedia("kaer.ulaw.pcm");
    struct Cut
    {
        std::vector<size_t> chunks;
        bool udp;
    };
    for (const Cut& cut : {Cut{{4085}, false}, Cut{{1, 5, 17, 700, 16, 3000, 11}, false}, Cut{{1200}, true}})
    {
        SimulatedEncoder encoder;
        encoder.SetUdpMedia(cut.udp);
        encoder.SetMedia(clip.Stream(), cut.chunks);
        Host host;
        host.Open(encoder);
        // The last frame waits in the driver, the one before it in the port, the one before that in the decoder.
        host.Relay(59, 60);
        const size_t first = host.FirstVideo(), firstAudio = host.FirstAudio();
        ASSERT_TRUE(WaitFor([&] {
            return host.Decoder().FrameCount(FRAME_KIND_VIDEO) == 57 - first &&
                   host.Decoder().FrameCount(FRAME_KIND_AUDIO) == 60 - firstAudio;
        })) << cut.chunks.size();
        ExpectPictures(host.Decoder().Frames(FRAME_KIND_VIDEO), first, 57 - first);
        EXPECT_TRUE(host.Decoder().Payload(FRAME_KIND_AUDIO) == Bytes(pcm.begin() + 640 * firstAudio, pcm.end()))
            << cut.chunks.size();
    }
}

TEST_F(KaerEndToEnd, AGapDropsVideoOnlyUntilTheNextKeyFrame)
{
    SimulatedEncoder encoder;
    encoder.SetMedia(clip.Stream({35}), {1000});
    Host host;
    host.Open(encoder);
    // The driver loses frame 34 with the gap and waits for frame 50, the next key frame; the port loses frame 33.
    host.Relay(59, 60);
    const size_t first = host.FirstVideo();
    ASSERT_LE(first, 25u);
    const size_t before = 33 - first;
    // Audio flows throughout; its last frames may still be on their way when the last picture is in.
    ASSERT_TRUE(WaitFor([&] {
        return host.Decoder().FrameCount(FRAME_KIND_VIDEO) == before + 7 &&
               host.Decoder().FrameCount(FRAME_KIND_AUDIO) == 60 - host.FirstAudio();
    }));
    const std::vector<Frame> pictures = host.Decoder().Frames(FRAME_KIND_VIDEO);
    ExpectPictures({pictures.begin(), pictures.begin() + before}, first, before);
    ExpectPictures({pictures.begin() + before, pictures.end()}, 50, 7);
}

TEST_F(KaerEndToEnd, DestroyingTheLastDecoderLeavesTheDriverStreaming)
{
    SimulatedEncoder encoder;
    encoder.SetMedia(clip.Stream(), {1000});
    Host host;
    host.Open(encoder);
    host.Relay(59, 60);
    ASSERT_TRUE(WaitFor([&] { return host.Decoder().FrameCount(FRAME_KIND_VIDEO) == 57 - host.FirstVideo(); }));
    ASSERT_EQ(host.Decoder().Send(DEC_MSG_STOP), PLUGIN_OK);
    host.Decoder().Destroy();

    // The driver's login and channel live on: a new start streams the clip again.
    const Plugin& driver = host.Driver();
    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    const size_t before = driver.FrameCount(FRAME_KIND_VIDEO);
    EXPECT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= before + 50; }));
    EXPECT_EQ(encoder.Logins(), 1);
}

TEST_F(KaerEndToEnd, StopAndCloseRacingWithArrivingMediaNeverHangOrCallBackLate)
{
    SimulatedEncoder encoder;
    Bytes endless;
    for (int round = 0; round < 10; ++round)
    {
        const Bytes stream = clip.Stream();
        endless.insert(endless.end(), stream.begin(), stream.end());
    }
    encoder.SetMedia(endless, {777});
    for (int round = 0; round < 4; ++round)
    {
        Plugin driver{kDriver};
        Plugin decoder{FindDecoder(driver.DecoderGuid())};
        ASSERT_EQ(driver.Open(Connection(encoder.Address(), kDevicePort, "admin", "1234")), PLUGIN_OK);
        // The driver's network thread feeds the decoder directly, at the network's pace.
        decoder.DecodeFrom(driver);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= 3; }));
        if (round % 2 == 0)
        {
            // The decoder stops first: what still arrives is refused, and nothing more comes out.
            ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
            const size_t stopped = decoder.FrameCount();
            ASSERT_EQ(driver.Send(round % 4 ? DRV_MSG_STOP : DRV_MSG_CLOSE), PLUGIN_OK);
            ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
            EXPECT_EQ(decoder.FrameCount(), stopped) << "round " << round;
        }
        else
        {
            ASSERT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
            ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
            const size_t stopped = decoder.FrameCount();
            ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
            EXPECT_EQ(decoder.FrameCount(), stopped) << "round " << round;
        }
        driver.Destroy();
        decoder.Destroy();
    }
}

} // namespace
} // namespace test
