// The whole road through the registered plug-ins: a scripted streaming server, the KR01-1 driver, Lumvex and the
// host's callback.

#include "registry/KRReg.h"
#include "tests/decoders/lumvex/LumvexHost.h"
#include "tests/support/StreamingServer.h"

#include <cstring>

namespace test
{
namespace
{

constexpr char kDriver[] = "KRDriver-KR01-1.dll";

/// The driver where KRReg lists it, registered as a host's installer would, for as long as this lives.
struct RegisteredDriver
{
    RegisteredDriver() { EXPECT_EQ(Register(kDriver), S_OK); }
    ~RegisteredDriver() { EXPECT_EQ(Unregister(kDriver), S_OK); }

    static std::string Path()
    {
        for (int index = 0; index < GetKRCount(); ++index)
        {
            char name[kPluginNameSize], path[kPluginPathSize];
            if (GetKRInfo(index, name, path) && std::string{name} == "Velmora KR01-1")
                return path;
        }
        ADD_FAILURE() << kDriver << " is not registered";
        return kDriver;
    }
};

Frame MediaFrame(int32_t kind, int64_t time, int32_t sync, Bytes data)
{
    return {{kind, static_cast<uint32_t>(data.size()), time, sync}, std::move(data)};
}

/// Pictures of the test codec: a key frame now and then, the difference to the picture before in between.
std::vector<Frame> Wmv3Frames(std::span<const uint8_t> pictures, size_t pictureSize, int64_t firstTime)
{
    std::vector<Frame> frames;
    for (size_t index = 0; index < pictures.size() / pictureSize; ++index)
    {
        const auto picture = pictures.subspan(index * pictureSize, pictureSize);
        const bool key = index % 4 == 0;
        frames.push_back(MediaFrame(FRAME_KIND_VIDEO, firstTime + 400'000 * static_cast<int64_t>(index), key,
                                    key ? EncodePicture(picture)
                                        : EncodePicture(picture, pictures.subspan((index - 1) * pictureSize))));
    }
    return frames;
}

/// The host: the driver found through the plug-in registry, and the decoder that it names, found the same way.
class LumvexServer : public testing::Test
{
protected:
    /// Opens the driver on a server that plays `script` and sends `frames`, and has the decoder decode them.
    void Play(const StreamScript& script, const std::vector<Frame>& frames)
    {
        server.emplace(script, frames);
        ASSERT_EQ(driver.Open(server->Connection()), PLUGIN_OK);
        decoder.DecodeFrom(driver);
        ASSERT_EQ(driver.Send(DRV_MSG_START), PLUGIN_OK);
        ASSERT_TRUE(WaitFor([&] { return server->FramesSent(); }));
    }

    /// Stops the road, the driver first, so that nothing reaches a stopped decoder.
    void Stop()
    {
        EXPECT_EQ(driver.Send(DRV_MSG_CLOSE), PLUGIN_OK);
        EXPECT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    }

    ~LumvexServer() override { driver.Destroy(); }

    const RegisteredDriver registeredDriver;
    const Registration registration;
    const InstalledCodec codec;
    Plugin driver{RegisteredDriver::Path()};
    Plugin decoder{FindDecoder(driver.DecoderGuid())};
    std::optional<ScriptedServer> server;
};

void ExpectPictures(const std::vector<Frame>& got, const std::vector<Frame>& sent, const Bytes& pictures,
                    size_t pictureSize)
{
    ASSERT_EQ(got.size(), sent.size());
    for (size_t index = 0; index < got.size(); ++index)
    {
        const FrameHeader& header = got[index].header;
        EXPECT_TRUE(header.length == pictureSize && header.time == sent[index].header.time && header.sync == 1)
            << index;
    }
    Bytes decoded;
    for (const Frame& frame : got)
        decoded.insert(decoded.end(), frame.data.begin(), frame.data.end());
    EXPECT_TRUE(decoded == pictures);
}

TEST_F(LumvexServer, TheDriverNamesLumvexAndWmv3ComesOutAsRgb24WithItsTimes)
{
    GUID typeGuid{};
    ASSERT_EQ(decoder.Send(DEC_MSG_GET_TYPE_GUID, &typeGuid), PLUGIN_OK);
    EXPECT_TRUE(typeGuid == driver.DecoderGuid());

    const Bytes pictures = ReadMedia("lumvex-pictures.bgr");
    // A stream that began more than seven minutes ago: its times need more than 32 bits.
    const std::vector<Frame> frames = Wmv3Frames(pictures, kPictureSize, 5'000'000'000);
    Play({.video = Wmv3Type(kWidth, kHeight)}, frames);
    ExpectRgb24(decoder.Type(STREAM_VIDEO), kWidth, kHeight);
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) == frames.size(); }));
    Stop();
    ExpectPictures(decoder.Frames(), frames, pictures, kPictureSize);
}

TEST_F(LumvexServer, Mp3ComesOutAsThePcmOfAnIndependentDecoderBesideWmv3)
{
    const Bytes pictures = ReadMedia("lumvex-pictures.bgr");
    const std::vector<Frame> video = Wmv3Frames(pictures, kPictureSize, 0);
    // The first picture, a key frame, opens the gate; then the sound, with a picture after every fourth frame.
    std::vector<Frame> frames{video.front()};
    int64_t time = 0;
    size_t next = 1;
    for (const Bytes& sound : Mp3Frames(ReadMedia("lumvex-tone.mp3")))
    {
        frames.push_back(MediaFrame(FRAME_KIND_AUDIO, time, 1, sound));
        time += kMp3FrameTime;
        if (frames.size() % 4 == 0 && next < video.size())
            frames.push_back(video[next++]);
    }
    ASSERT_EQ(next, video.size());
    // Described as streaming servers describe MP3.
    Play({.audio = Mp3Type(Mp3Block::MpegLayer3), .video = Wmv3Type(kWidth, kHeight)}, frames);
    const Bytes pcm = ReadMedia("lumvex-tone.pcm");
    ASSERT_TRUE(WaitFor([&] {
        return decoder.PayloadSize(FRAME_KIND_AUDIO) >= pcm.size() &&
               decoder.FrameCount(FRAME_KIND_VIDEO) == video.size();
    }));
    Stop();
    ExpectSamePcm(decoder.Payload(FRAME_KIND_AUDIO), pcm);
    ExpectPictures(decoder.Frames(FRAME_KIND_VIDEO), video, pictures, kPictureSize);
}

TEST_F(LumvexServer, UncompressedStreamsPassThroughByteForByte)
{
    std::vector<Frame> frames;
    for (int index = 0; index < 12; ++index)
    {
        const bool video = index % 3 == 0;
        frames.push_back(MediaFrame(video ? FRAME_KIND_VIDEO : FRAME_KIND_AUDIO, 1000 + index * 7, index % 2,
                                    RandomBytes(video ? 48 : 100 + index, index)));
    }
    frames.front().header.sync = 1; // the key frame that opens the gate
    Play({.audio = win::MakeAudioType(WAVE_FORMAT_PCM, 1, 8000, 16),
          .video = win::MakeVideoType(8, 2, 24, BI_RGB, win::Coding::Raw)},
         frames);
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount() == frames.size(); }));
    Stop();
    const std::vector<Frame> got = decoder.Frames();
    ASSERT_EQ(got.size(), frames.size());
    for (size_t index = 0; index < got.size(); ++index)
    {
        EXPECT_EQ(std::memcmp(&got[index].header, &frames[index].header, sizeof(FrameHeader)), 0) << index;
        EXPECT_TRUE(got[index].data == frames[index].data) << index;
    }
}

TEST_F(LumvexServer, StopNewTypesAndStartAgainRebuildTheGraph)
{
    const Bytes pictures = ReadMedia("lumvex-pictures.bgr");
    const std::vector<Frame> large = Wmv3Frames(pictures, kPictureSize, 0);
    Play({.video = Wmv3Type(kWidth, kHeight)}, large);
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) == large.size(); }));
    Stop();

    // The server now describes pictures of half the size: the host opens again and gives the decoder the new type.
    constexpr int32_t width = kWidth / 2, height = kHeight / 2;
    constexpr size_t pictureSize = width * height * 3;
    const Bytes smaller = RandomBytes(pictureSize * 3, 7);
    const std::vector<Frame> small = Wmv3Frames(smaller, pictureSize, 5'000'000);
    Play({.video = Wmv3Type(width, height)}, small);
    ExpectRgb24(decoder.Type(STREAM_VIDEO), width, height);
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) == large.size() + small.size(); }));
    Stop();

    const std::vector<Frame> got = decoder.Frames(FRAME_KIND_VIDEO);
    ExpectPictures({got.begin(), got.begin() + large.size()}, large, pictures, kPictureSize);
    ExpectPictures({got.begin() + large.size(), got.end()}, small, smaller, pictureSize);
}

} // namespace
} // namespace test
