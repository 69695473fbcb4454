#include "registry/KRReg.h"
#include "tests/decoders/ts/Pictures.h"
#include "tests/drivers/multicast/MulticastSource.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace test
{
namespace
{

constexpr uint16_t kPort = 5010;
constexpr size_t kDatagram = 7 * 188;
constexpr int64_t kPictureTime = 400'000;

struct Clip
{
    const char* name;
    const char* driver;
    int32_t width;
    int32_t height;
};

void PrintTo(const Clip& clip, std::ostream* out)
{
    *out << clip.name;
}

/// ffmpeg's pictures of a clip, as YV12.
std::vector<Bytes> ExpectedPictures(const Clip& clip)
{
    return Yv12Pictures(ReadMedia(std::string{"ts-"} + clip.name + ".yuv"), clip.width, clip.height);
}

class TsRoad : public testing::TestWithParam<Clip>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("KRDecoder-KR05-1.dll") + '"'), 0u);
        driver.emplace(GetParam().driver);
        const std::string path = FindDecoder(driver->DecoderGuid());
        ASSERT_FALSE(path.empty()) << "no decoder is registered for the driver's streams";
        decoder.emplace(path);
        ASSERT_TRUE(source.OpenWith(*driver));
        decoder->DecodeFrom(*driver);
        ASSERT_EQ(driver->Send(DRV_MSG_START), PLUGIN_OK);
    }

    void TearDown() override
    {
        if (driver)
            driver->Destroy();
    }

    /// Sends the clip at its own rate; `damage` may change, repeat or drop each datagram. The continuity counters
    /// carry on from one pass to the next, as from a sender that loops its file.
    void Send(const std::function<void(size_t index, Bytes& datagram, const UdpSender& to)>& damage = {})
    {
        Bytes clip = ReadMedia(std::string{"ts-"} + GetParam().name + ".ts");
        for (size_t at = 0; at + 188 <= clip.size(); at += 188)
        {
            if (!(clip[at + 3] & 0x10))
                continue; // no payload, so no count
            uint8_t& counter = counters[(clip[at + 1] & 0x1F) << 8 | clip[at + 2]];
            clip[at + 3] = uint8_t((clip[at + 3] & 0xF0) | counter);
            counter = (counter + 1) & 0x0F;
        }
        const double bytesPerMs = double(clip.size()) / 2000.0;
        const auto start = GetTickCount64();
        for (size_t offset = 0, index = 0; offset < clip.size(); offset += kDatagram, ++index)
        {
            Bytes datagram(clip.begin() + static_cast<ptrdiff_t>(offset),
                           clip.begin() + static_cast<ptrdiff_t>(std::min(clip.size(), offset + kDatagram)));
            if (damage)
                damage(index, datagram, source);
            else
                source.Send(datagram);
            while (double(GetTickCount64() - start) * bytesPerMs < double(offset))
                Sleep(1);
        }
    }

    /// Each delivered picture's index in ffmpeg's decode, or -1 for one that ffmpeg never made.
    std::vector<ptrdiff_t> PictureIndices(size_t& count) const
    {
        const std::vector<Bytes> expected = ExpectedPictures(GetParam());
        count = expected.size();
        std::vector<ptrdiff_t> indices;
        for (const Frame& frame : decoder->Frames(FRAME_KIND_VIDEO))
        {
            // The one after the last is the likeliest.
            const size_t next = indices.empty() || indices.back() < 0 ? 0 : size_t(indices.back() + 1) % count;
            ptrdiff_t found = -1;
            for (size_t step = 0; step < count && found < 0; ++step)
            {
                if (SamePicture(frame.data, expected[(next + step) % count]))
                    found = static_cast<ptrdiff_t>((next + step) % count);
            }
            indices.push_back(found);
        }
        return indices;
    }

    MulticastSource source{kPort};
    std::map<int, uint8_t> counters; ///< the next continuity counter of each PID
    std::optional<Plugin> driver;
    std::optional<Plugin> decoder;
};

TEST_P(TsRoad, DeliversEveryPictureInOrderFortyMillisecondsApartWithGaplessSound)
{
    const Clip& clip = GetParam();
    // Twice over, so that the pictures the decoder holds back at the end of the first pass come out.
    Send();
    Send();
    ASSERT_TRUE(WaitFor([&] { return decoder->FrameCount(FRAME_KIND_VIDEO) >= 60; }));

    size_t count = 0;
    const std::vector<ptrdiff_t> indices = PictureIndices(count);
    ASSERT_GE(indices.size(), 60u);
    ASSERT_GE(indices[0], 0) << "the first picture is not one of ffmpeg's";
    EXPECT_LT(indices[0], 12) << "pictures are lost at the start beyond the first group";
    for (size_t at = 1; at < indices.size(); ++at)
        ASSERT_EQ(indices[at], static_cast<ptrdiff_t>((size_t(indices[0]) + at) % count)) << "picture " << at;

    const std::vector<Frame> pictures = decoder->Frames(FRAME_KIND_VIDEO);
    for (size_t at = 0; at < pictures.size(); ++at)
    {
        EXPECT_EQ(pictures[at].header.time, int64_t(at) * kPictureTime) << "picture " << at;
        EXPECT_EQ(pictures[at].header.length, uint32_t(clip.width * clip.height * 3 / 2));
    }

    // Sound: one block after another, and ffmpeg's samples within rounding, from where the first block begins.
    const std::vector<Frame> blocks = decoder->Frames(FRAME_KIND_AUDIO);
    ASSERT_GE(blocks.size(), 50u);
    int64_t time = 0;
    Bytes pcm;
    for (const Frame& block : blocks)
    {
        ASSERT_EQ(block.header.time, time);
        time += int64_t(block.header.length) * 10'000'000 / 192'000;
        pcm.insert(pcm.end(), block.data.begin(), block.data.end());
    }
    const Bytes expected = ReadMedia(std::string{"ts-"} + clip.name + ".pcm");
    const auto samples = [](const Bytes& bytes, size_t at) {
        return int(int16_t(bytes[2 * at] | bytes[2 * at + 1] << 8));
    };
    const size_t frameSamples = 1152 * 2;
    const size_t expectedSamples = expected.size() / 2;
    std::optional<size_t> start;
    for (size_t candidate = 0; candidate + frameSamples <= expectedSamples && !start; candidate += frameSamples)
    {
        bool same = true;
        for (size_t at = 0; at < frameSamples && same; ++at)
            same = std::abs(samples(pcm, at) - samples(expected, candidate + at)) <= 4;
        if (same)
            start = candidate;
    }
    ASSERT_TRUE(start) << "the first sound block is not in ffmpeg's decode";
    const size_t compared = std::min(pcm.size() / 2, expectedSamples - *start);
    for (size_t at = 0; at < compared; ++at)
        ASSERT_LE(std::abs(samples(pcm, at) - samples(expected, *start + at)), 4) << "sample " << at;
}

TEST_P(TsRoad, RecoversFromLostRepeatedAndCorruptedDatagramsByTheNextKeyFrame)
{
    Send([](size_t index, Bytes& datagram, const UdpSender& to) {
        if (index % 97 == 13)
            return; // lost
        if (index % 89 == 5)
            to.Send(datagram); // repeated
        if (index % 101 == 7)
            for (size_t at = 3; at < datagram.size(); at += 37)
                datagram[at] ^= 0x5A; // corrupted
        to.Send(datagram);
    });
    Send();
    Send();
    size_t count = 0;
    ASSERT_TRUE(WaitFor([&] { return decoder->FrameCount(FRAME_KIND_VIDEO) >= 2 * 40; }));
    const std::vector<ptrdiff_t> indices = PictureIndices(count);

    // After the damage, a whole clean pass comes out as ffmpeg decoded it.
    const auto lastDamaged = std::find(indices.rbegin(), indices.rend(), -1);
    const size_t clean = size_t(lastDamaged - indices.rbegin());
    ASSERT_GE(clean, count - 12) << "the output did not recover";
    for (size_t at = indices.size() - clean + 1; at < indices.size(); ++at)
        ASSERT_EQ(indices[at], static_cast<ptrdiff_t>((size_t(indices[at - 1]) + 1) % count)) << "picture " << at;

    int64_t last = -1;
    for (const Frame& picture : decoder->Frames(FRAME_KIND_VIDEO))
    {
        EXPECT_GT(picture.header.time, last);
        last = picture.header.time;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, TsRoad,
                         testing::Values(Clip{"352x288", "KRDriver-KR05-2.dll", 352, 288},
                                         Clip{"720x576", "KRDriver-KR05-1.dll", 720, 576}),
                         [](const auto& param) { return std::string{"Size"} + param.param.name; });

/// The decoder fed by hand, with the streams of the 352 x 288 driver; `video` may change the video type first.
class TsDecoder : public testing::Test
{
protected:
    void Start(const std::function<void(win::MediaType&)>& video = {})
    {
        const Plugin driver{"KRDriver-KR05-2.dll"};
        win::MediaType types[] = {driver.Type(STREAM_AUDIO), driver.Type(STREAM_VIDEO)};
        if (video)
            video(types[1]);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_STREAMS, driver.Streams()), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &types[0]), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &types[1]), PLUGIN_OK);
        ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    }

    /// In the driver's blocks, or in one message.
    void Input(const Bytes& stream, size_t block = 8192) const
    {
        for (size_t at = 0; at < stream.size(); at += block)
        {
            const size_t size = std::min(block, stream.size() - at);
            const FrameHeader header{FRAME_KIND_VIDEO, uint32_t(size), 0, 1};
            ASSERT_EQ(decoder.Send(DEC_MSG_INPUT, &header, stream.data() + at), PLUGIN_OK);
        }
    }

    /// The clip once more. Sound is decoded within the message, pictures later: sound reaches the host only once the
    /// decoding thread has caught up with a picture, so what waits for sound sends the clip again meanwhile.
    void InputAgain() const { Input(clip); }

    const Plugin decoder{"KRDecoder-KR05-1.dll"};
    const Bytes clip = ReadMedia("ts-352x288.ts");
};

TEST_F(TsDecoder, HandsBackTheTypesItWasGivenAsItsOutput)
{
    win::MediaType audio; // no format block: the sound blocks do not need one
    audio.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &audio), PLUGIN_OK);
    EXPECT_TRUE(decoder.Type(STREAM_AUDIO).majortype == MEDIATYPE_Audio);

    const win::MediaType video = Plugin{"KRDriver-KR05-1.dll"}.Type(STREAM_VIDEO);
    ASSERT_EQ(decoder.Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
    const win::MediaType output = decoder.Type(STREAM_VIDEO);
    ASSERT_EQ(output.cbFormat, video.cbFormat);
    EXPECT_EQ(std::memcmp(output.pbFormat, video.pbFormat, video.cbFormat), 0);
    EXPECT_EQ(output.lSampleSize, video.lSampleSize);
}

TEST_F(TsDecoder, DeliversNothingUntilBothPicturesAndSoundWereDecoded)
{
    Start();
    // Sound is decoded within each message, so all of it has been by the time the last returns.
    Input(ReadMedia("ts-352x288-sound.ts"));
    EXPECT_EQ(decoder.FrameCount(), 0u) << "sound without pictures";
    EXPECT_TRUE(WaitFor([&] {
        InputAgain();
        return decoder.FrameCount(FRAME_KIND_AUDIO) >= 10 && decoder.FrameCount(FRAME_KIND_VIDEO) >= 10;
    }));
}

TEST_F(TsDecoder, DropsPicturesOfAnotherSizeAndKeepsTheSound)
{
    // The stream's pictures are 352 x 288: each type differs in one side only.
    for (const auto& [width, height] : {std::pair{176, 288}, {352, 144}})
    {
        const size_t sound = decoder.FrameCount(FRAME_KIND_AUDIO);
        Start([&](win::MediaType& video) {
            video = win::MakeVideoType(width, height, 12, win::FourCc("YV12"), win::Coding::Raw);
        });
        // Sound flows only once a picture was decoded.
        EXPECT_TRUE(WaitFor([&] {
            InputAgain();
            return decoder.FrameCount(FRAME_KIND_AUDIO) >= sound + 20;
        }));
        EXPECT_EQ(decoder.FrameCount(FRAME_KIND_VIDEO), 0u) << width << " x " << height;
    }
}

TEST_F(TsDecoder, TakesInputLargerThanItsBufferAndAnnouncesTheLengthOfTheInputType)
{
    // The clip three times over, in one message.
    Bytes stream;
    for (int pass = 0; pass < 3; ++pass)
        stream.insert(stream.end(), clip.begin(), clip.end());
    ASSERT_GT(stream.size(), size_t{0x100000});
    const uint32_t picture = 352 * 288 * 3 / 2, announced = 2 * picture;
    Start([&](win::MediaType& video) { video.lSampleSize = announced; });
    Input(stream, stream.size());
    ASSERT_TRUE(WaitFor([&] { return decoder.FrameCount(FRAME_KIND_VIDEO) >= 5; }));

    const std::vector<Bytes> expected = ExpectedPictures({"352x288", nullptr, 352, 288});
    const Frame first = decoder.Frames(FRAME_KIND_VIDEO).front();
    ASSERT_EQ(first.header.length, announced);
    const Bytes shown(first.data.begin(), first.data.begin() + picture);
    EXPECT_TRUE(std::ranges::any_of(expected, [&](const Bytes& one) { return SamePicture(shown, one); }));
}

TEST_F(TsDecoder, ARestartWaitsForPicturesAndSoundAnew)
{
    Start();
    ASSERT_TRUE(WaitFor([&] {
        InputAgain();
        return decoder.FrameCount(FRAME_KIND_AUDIO) > 0 && decoder.FrameCount(FRAME_KIND_VIDEO) > 0;
    }));
    ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);
    const size_t before = decoder.FrameCount();
    const size_t sound = decoder.FrameCount(FRAME_KIND_AUDIO), shown = decoder.FrameCount(FRAME_KIND_VIDEO);

    Input(ReadMedia("ts-352x288-sound.ts"));
    EXPECT_EQ(decoder.FrameCount(), before) << "sound before the first picture since the start";
    ASSERT_EQ(decoder.Send(DEC_MSG_STOP), PLUGIN_OK);
    ASSERT_EQ(decoder.Send(DEC_MSG_START), PLUGIN_OK);

    // Pictures alone, at about their own rate, so that the decoding thread takes them before any sound comes.
    const Bytes pictures = ReadMedia("ts-352x288-pictures.ts");
    const size_t block = pictures.size() / 50;
    for (size_t at = 0; at < pictures.size(); at += block, Sleep(20))
        Input({pictures.begin() + ptrdiff_t(at), pictures.begin() + ptrdiff_t(std::min(pictures.size(), at + block))});
    EXPECT_EQ(decoder.FrameCount(), before) << "pictures before the first sound since the start";
    EXPECT_TRUE(WaitFor([&] {
        InputAgain();
        return decoder.FrameCount(FRAME_KIND_AUDIO) > sound && decoder.FrameCount(FRAME_KIND_VIDEO) > shown;
    }));
}

} // namespace
} // namespace test
