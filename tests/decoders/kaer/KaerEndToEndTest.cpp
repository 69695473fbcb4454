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
    std::vector<KaerFrame> video = KaerVideoFrames(ReadMedia("kaer.h264"));
    std::vector<Bytes> audio = KaerAudioPackets(ReadMedia("kaer.ulaw"));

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

/// A host: finds the driver's decoder where it is registered, and hands it the driver's frames as a live source
/// does, no faster than it decodes them.
class Host
{
public:
    Host() : m_decoder{FindDecoder(m_driver.DecoderGuid())} {}

    const Plugin& Driver() const { return m_driver; }
    Plugin& Decoder() { return m_decoder; }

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

    /// Relays the driver's frames until `video` and `audio` have arrived from it.
    void Relay(size_t video, size_t audio)
    {
        ASSERT_TRUE(WaitFor([&] {
            return m_driver.FrameCount(FRAME_KIND_VIDEO) >= video && m_driver.FrameCount(FRAME_KIND_AUDIO) >= audio;
        }));
        const std::vector<Frame> frames = m_driver.Frames();
        for (; m_relayed < frames.size(); ++m_relayed)
        {
            const Frame& frame = frames[m_relayed];
            const bool isVideo = frame.header.kind == FRAME_KIND_VIDEO;
            size_t& fed = isVideo ? m_videoFed : m_audioFed;
            ASSERT_TRUE(WaitFor([&] { return fed < m_decoder.FrameCount(frame.header.kind) + (isVideo ? 8 : 30); }))
                << "fed " << fed << " of kind " << frame.header.kind << ", out "
                << m_decoder.FrameCount(frame.header.kind) << ", relayed " << m_relayed;
            ASSERT_EQ(m_decoder.Send(DEC_MSG_INPUT, &frame.header, frame.data.data()), PLUGIN_OK);
            ++fed;
        }
    }

private:
    Plugin m_driver{kDriver};
    Plugin m_decoder;
    size_t m_relayed = 0;
    size_t m_videoFed = 0;
    size_t m_audioFed = 0;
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
        ASSERT_TRUE(WaitFor([&] {
            return host.Decoder().FrameCount(FRAME_KIND_VIDEO) == 57 &&
                   host.Decoder().FrameCount(FRAME_KIND_AUDIO) == 60;
        })) << cut.chunks.size();
        ExpectPictures(host.Decoder().Frames(FRAME_KIND_VIDEO), 0, 57);
        EXPECT_TRUE(host.Decoder().Payload(FRAME_KIND_AUDIO) == pcm) << cut.chunks.size();
    }
}

TEST_F(KaerEndToEnd, AGapDropsVideoOnlyUntilTheNextKeyFrame)
{
    SimulatedEncoder encoder;
    encoder.SetMedia(clip.Stream({10}), {1000});
    Host host;
    host.Open(encoder);
    // The driver loses frame 9 with the gap and waits for frame 25, the next key frame; the port loses frame 8.
    host.Relay(9 + 34, 60);
    ASSERT_TRUE(WaitFor([&] { return host.Decoder().FrameCount(FRAME_KIND_VIDEO) == 8 + 32; }));
    const std::vector<Frame> pictures = host.Decoder().Frames(FRAME_KIND_VIDEO);
    ExpectPictures({pictures.begin(), pictures.begin() + 8}, 0, 8);
    ExpectPictures({pictures.begin() + 8, pictures.end()}, 25, 32);
    EXPECT_EQ(host.Decoder().FrameCount(FRAME_KIND_AUDIO), 60u) << "audio flows throughout";
}

TEST_F(KaerEndToEnd, DestroyingTheLastDecoderLeavesTheDriverStreaming)
{
    SimulatedEncoder encoder;
    encoder.SetMedia(clip.Stream(), {1000});
    Host host;
    host.Open(encoder);
    host.Relay(59, 60);
    ASSERT_TRUE(WaitFor([&] { return host.Decoder().FrameCount(FRAME_KIND_VIDEO) == 57; }));
    ASSERT_EQ(host.Decoder().Send(DEC_MSG_STOP), PLUGIN_OK);
    host.Decoder().Destroy();

    // The driver's login and channel live on: a new start streams the clip again.
    const Plugin& driver = host.Driver();
    ASSERT_EQ(driver.Send(DRV_MSG_STOP), PLUGIN_OK);
    ASSERT_TRUE(WaitFor([&] { return !encoder.Streaming(); }));
    ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
    EXPECT_TRUE(WaitFor([&] { return driver.FrameCount(FRAME_KIND_VIDEO) >= 59 + 59; }));
    EXPECT_EQ(encoder.Logins(), 1);
}

} // namespace
} // namespace test
