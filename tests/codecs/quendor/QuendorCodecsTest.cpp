/*
 * Decodes short coded clips with the Quendor video and audio decoders and compares the bytes with
 * reference output read from media files. A raw video stream is first cut into frames by two
 * per-codec predicates, then passed to one decoder frame by frame; audio loses any WAV wrapper and
 * goes in as pieces of varying length. Both decoders keep state between calls, so input has to
 * arrive in stream order through the same object. The plain tests cover refused arguments and show
 * that a decoder still works after refusing them.
 */
#include "codecs/AudioCodec/QuendorAudioDecoder.h"
#include "codecs/VideoCodec/QuendorVideoDecoder.h"
#include "tests/support/Support.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace test
{
namespace
{

using StartTest = std::function<bool(const uint8_t* p, size_t left)>;

/// Cuts a raw stream into frames: a frame begins at each boundary after one that holds a picture.
std::vector<Bytes> Frames(const Bytes& stream, const StartTest& boundary, const StartTest& picture)
{
    // The list starts with one empty frame, so bytes ahead of the first picture, such as headers,
    // join the first frame. An empty stream therefore gives one empty frame, not an empty list.
    std::vector<Bytes> frames{Bytes{}};
    bool holdsPicture = false;
    for (size_t offset = 0; offset < stream.size(); ++offset)
    {
        const uint8_t* p = stream.data() + offset;
        const size_t left = stream.size() - offset;
        // The cut is decided before this byte is tested as a picture. Where both predicates match
        // the same bytes, as for H.263 and MJPEG, one offset closes the old frame and at once
        // marks the new one as holding a picture.
        if (holdsPicture && boundary(p, left))
        {
            frames.emplace_back();
            holdsPicture = false;
        }
        holdsPicture = holdsPicture || picture(p, left);
        frames.back().push_back(*p);
    }
    return frames;
}

// The length test comes first and guards the reads up to p[3], so the predicates can be called at
// any offset up to the last byte.
bool StartCode(const uint8_t* p, size_t left, std::initializer_list<uint8_t> codes)
{
    return left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && std::ranges::find(codes, p[3]) != codes.end();
}

// One row of the test table. The predicates see the bytes from the current offset on and the count
// left; they must check that count themselves before reading.
struct VideoClip
{
    Quendor::ALGORITHM algorithm;
    const char* stream;
    StartTest boundary;
    StartTest picture;
};

// The H.264 boundary wants a zero ahead of the start code while its picture test does not. On 00
// 00 00 01 09 the boundary matches at the first zero and cuts there; the picture test matches one
// byte later, inside the new frame.
const VideoClip kVideoClips[] = {
    {Quendor::ALGORITHM_VIDEO_H264, "quendor.h264",
     [](const uint8_t* p, size_t left) { return left >= 5 && p[0] == 0 && StartCode(p + 1, left - 1, {0x09}); },
     [](const uint8_t* p, size_t left) { return StartCode(p, left, {0x09}); }},
    {Quendor::ALGORITHM_VIDEO_MPEG4, "quendor.mpeg4",
     [](const uint8_t* p, size_t left) {
         // Codes 0xB0 and 0xB3 can open a frame ahead of its picture. In the order B6, B3, B6 the
         // cut falls at B3, and the second B6 does not cut again because the new frame holds no
         // picture yet.
         return StartCode(p, left, {0xB0, 0xB3, 0xB6});
     },
     [](const uint8_t* p, size_t left) { return StartCode(p, left, {0xB6}); }},
    {Quendor::ALGORITHM_VIDEO_H263, "quendor.h263",
     [](const uint8_t* p, size_t left) { return left >= 3 && p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80; },
     [](const uint8_t* p, size_t left) { return left >= 3 && p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80; }},
    {Quendor::ALGORITHM_VIDEO_MJPEG, "quendor.mjpeg",
     [](const uint8_t* p, size_t left) { return left >= 2 && p[0] == 0xFF && p[1] == 0xD8; },
     [](const uint8_t* p, size_t left) { return left >= 2 && p[0] == 0xFF && p[1] == 0xD8; }},
};

class VideoCodec : public testing::TestWithParam<VideoClip>
{
};

TEST_P(VideoCodec, EachFrameGivesItsPictureAsFfmpegDecodesIt)
{
    const Bytes expected = ReadMedia(std::string{GetParam().stream} + ".yuv");
    const std::vector<Bytes> frames = Frames(ReadMedia(GetParam().stream), GetParam().boundary, GetParam().picture);
    // The count is checked before decoding, so a stream cut in the wrong places fails here and not
    // as a puzzling pixel mismatch.
    ASSERT_EQ(frames.size(), 25u);

    Quendor::VideoDecoder decoder;
    // An object that has not been through init already reports H.264; the refusal test below
    // relies on this default.
    EXPECT_EQ(decoder.getAlgorithm(), Quendor::ALGORITHM_VIDEO_H264);
    ASSERT_EQ(decoder.init(GetParam().algorithm), Quendor::RESULT_OK);
    EXPECT_EQ(decoder.getAlgorithm(), GetParam().algorithm);
    const int size = decoder.calculateDecodedFrameSize(176, 144, Quendor::OUTPUT_FORMAT_YV12);
    // For 176x144 this is 38016 bytes: 25344 of luma and two chroma planes of 6336.
    ASSERT_EQ(size, 176 * 144 * 3 / 2);

    Bytes decoded;
    std::vector<char> buffer(static_cast<size_t>(size));
    // Each frame must yield its picture in the same call. A decoder that held a picture back would
    // fail on the produced size of the first frame.
    for (const Bytes& frame : frames)
    {
        Quendor::ImageInfo in{176, 144, 0, Quendor::OUTPUT_FORMAT_YV12}, out{};
        // Starting from -1 means that a call which returns success without setting the size is
        // caught below.
        int produced = -1;
        ASSERT_EQ(decoder.decode(Quendor::FRAME_TYPE_UNKNOWN, &in, reinterpret_cast<const char*>(frame.data()),
                                 static_cast<int>(frame.size()), &out, buffer.data(), size, &produced),
                  Quendor::RESULT_OK);
        ASSERT_EQ(produced, size);
        EXPECT_EQ(out.width, 176);
        EXPECT_EQ(out.height, 144);
        EXPECT_EQ(out.format, Quendor::OUTPUT_FORMAT_YV12);
        // Y, Cr, Cb here; Y, Cb, Cr in ffmpeg's file.
        const auto* picture = reinterpret_cast<const uint8_t*>(buffer.data());
        decoded.insert(decoded.end(), picture, picture + 176 * 144);
        // The last quarter-size plane is taken before the middle one to swap the chroma order:
        // bytes 31680 to 38016 first, then 25344 to 31680.
        decoded.insert(decoded.end(), picture + 176 * 144 * 5 / 4, picture + size);
        decoded.insert(decoded.end(), picture + 176 * 144, picture + 176 * 144 * 5 / 4);
    }
    EXPECT_TRUE(decoded == expected);
}

// Test names are the numeric algorithm values. GoogleTest needs unique names, so an algorithm can
// stand only once in the table.
INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, VideoCodec, testing::ValuesIn(kVideoClips),
                         [](const auto& test) { return std::to_string(test.param.algorithm); });

TEST(VideoCodec, RefusesWhatItCannotDoAndRecoversWithTheNextKeyFrame)
{
    Quendor::VideoDecoder decoder;
    EXPECT_EQ(decoder.init(static_cast<Quendor::ALGORITHM>(4)), Quendor::RESULT_BAD_ARGUMENT);
    // The refused init must leave the earlier algorithm in place.
    EXPECT_EQ(decoder.getAlgorithm(), Quendor::ALGORITHM_VIDEO_H264);
    EXPECT_EQ(decoder.calculateDecodedFrameSize(176, 144, static_cast<Quendor::OUTPUT_FORMAT>(8)), -1);
    EXPECT_EQ(decoder.calculateDecodedFrameSize(0, 144, Quendor::OUTPUT_FORMAT_YV12), -1);
    EXPECT_EQ(decoder.calculateDecodedFrameSize(10000, 144, Quendor::OUTPUT_FORMAT_YV12), -1);

    const VideoClip& clip = kVideoClips[0];
    const std::vector<Bytes> frames = Frames(ReadMedia(clip.stream), clip.boundary, clip.picture);
    std::vector<char> buffer(176 * 144 * 3 / 2);
    // The room is passed apart from the buffer, which keeps its full 38016 bytes, so a call can
    // claim less space than there is. Every call declares a key frame, whatever the frame really
    // holds.
    const auto decode = [&](const Bytes& frame, int room, Quendor::OUTPUT_FORMAT format = Quendor::OUTPUT_FORMAT_YV12) {
        Quendor::ImageInfo in{176, 144, 0, format}, out{};
        int produced = -1;
        return decoder.decode(Quendor::FRAME_TYPE_KEY, &in, reinterpret_cast<const char*>(frame.data()),
                              static_cast<int>(frame.size()), &out, buffer.data(), room, &produced);
    };
    EXPECT_EQ(decode(frames[0], 1000), Quendor::RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(decode(frames[0], static_cast<int>(buffer.size()), static_cast<Quendor::OUTPUT_FORMAT>(0)),
              Quendor::RESULT_BAD_ARGUMENT);
    EXPECT_EQ(decode({}, static_cast<int>(buffer.size())), Quendor::RESULT_BAD_ARGUMENT);
    // Only failure is required for noise; which error code comes back is left open.
    EXPECT_NE(decode(RandomBytes(3000, 4), static_cast<int>(buffer.size())), Quendor::RESULT_OK);

    // The reset drops the reference pictures, so frame 3 cannot be decoded although the call
    // labels it a key frame. Frame 10 then decodes without another reset, and frame 11 can build
    // on it.
    ASSERT_EQ(decoder.reset(), Quendor::RESULT_OK);
    EXPECT_NE(decode(frames[3], static_cast<int>(buffer.size())), Quendor::RESULT_OK)
        << "no picture without its reference after a reset";
    EXPECT_EQ(decode(frames[10], static_cast<int>(buffer.size())), Quendor::RESULT_OK) << "the next key frame";
    EXPECT_EQ(decode(frames[11], static_cast<int>(buffer.size())), Quendor::RESULT_OK);
}

struct AudioClip
{
    Quendor::ALGORITHM algorithm;
    const char* coded;
    const char* decoded;
    // Samples that one coded byte expands to: 1 for the 8-bit laws, 2 for 4-bit G.726 and 4 for
    // 2-bit G.726.
    int samplesPerByte;
};

/// The sound of a WAV file, or the whole of a raw one.
Bytes Payload(const Bytes& file)
{
    // Anything without a RIFF header counts as raw sound and is returned whole. The size test also
    // guards the comparison, and 12 bytes is where the first chunk begins.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0)
        return file;
    for (size_t offset = 12; offset + 8 <= file.size();)
    {
        uint32_t length;
        std::memcpy(&length, file.data() + offset + 4, 4);
        // The stated length is cut to what the file holds, so a data chunk that claims more than
        // is there ends at the end of the file.
        if (std::memcmp(file.data() + offset, "data", 4) == 0)
            return {file.begin() + offset + 8,
                    file.begin() + offset + 8 + std::min<size_t>(length, file.size() - offset - 8)};
        // RIFF chunks are padded to even length: a chunk of 5 bytes takes 8 + 5 + 1 = 14.
        offset += 8 + length + length % 2;
    }
    return {};
}

class AudioCodec : public testing::TestWithParam<AudioClip>
{
};

TEST_P(AudioCodec, PayloadsDecodeToWhatFfmpegDecodes)
{
    const Bytes coded = Payload(ReadMedia(GetParam().coded));
    const Bytes expected = ReadMedia(GetParam().decoded);
    Quendor::AudioDecoder decoder;
    EXPECT_EQ(decoder.getAlgorithm(), Quendor::ALGORITHM_AUDIO_ALAW);
    ASSERT_EQ(decoder.init(GetParam().algorithm), Quendor::RESULT_OK);
    EXPECT_EQ(decoder.getAlgorithm(), GetParam().algorithm);

    Bytes pcm;
    std::vector<char> buffer(8192);
    // Piece sizes run 40, 80, 120, 160, 200 and then 40 again. One decoder takes them all, so the
    // adaptive state of G.726 must carry over from piece to piece.
    for (size_t offset = 0, size = 40; offset < coded.size(); offset += size, size = size % 200 + 40)
    {
        const int length = static_cast<int>(std::min(size, coded.size() - offset));
        const int room = decoder.calculateDecodedDataSize(length);
        // Two bytes per sample: 40 bytes of 4-bit G.726 need 160 bytes. The largest case, 200
        // bytes at 4 samples each, needs 1600 and fits the buffer.
        ASSERT_EQ(room, length * GetParam().samplesPerByte * 2);
        int produced = -1;
        ASSERT_EQ(decoder.decode(reinterpret_cast<const char*>(coded.data() + offset), length, buffer.data(), room,
                                 &produced),
                  Quendor::RESULT_OK);
        ASSERT_EQ(produced, room);
        pcm.insert(pcm.end(), buffer.data(), buffer.data() + produced);
    }
    EXPECT_EQ(pcm.size(), expected.size());
    EXPECT_TRUE(pcm == expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryAlgorithm, AudioCodec,
    testing::Values(AudioClip{Quendor::ALGORITHM_AUDIO_ALAW, "voice-tone.al", "voice-tone.al.pcm", 1},
                    AudioClip{Quendor::ALGORITHM_AUDIO_MULAW, "av-tone.ul", "av-tone.ul.pcm", 1},
                    AudioClip{Quendor::ALGORITHM_AUDIO_G726_32, "quendor-g726-32.wav", "quendor-g726-32.wav.pcm", 2},
                    AudioClip{Quendor::ALGORITHM_AUDIO_G726_16, "quendor-g726-16.wav", "quendor-g726-16.wav.pcm", 4}),
    [](const auto& test) { return std::to_string(test.param.algorithm); });

TEST(AudioCodec, RefusesBadArgumentsAndBuffersTooSmall)
{
    Quendor::AudioDecoder decoder;
    // After this refusal the decoder stays on its A-law default, which is why 160 bytes below
    // become 320.
    EXPECT_EQ(decoder.init(static_cast<Quendor::ALGORITHM>(-1)), Quendor::RESULT_BAD_ARGUMENT);
    EXPECT_EQ(decoder.calculateDecodedDataSize(-1), -1);
    // A length of zero is a valid question with the answer 0, whereas decode refuses an empty
    // payload as a bad argument.
    EXPECT_EQ(decoder.calculateDecodedDataSize(0), 0);
    const char payload[160] = {};
    char pcm[320];
    int produced = -1;
    // One byte short of the 320 needed, so the exact limit is tested.
    EXPECT_EQ(decoder.decode(payload, 160, pcm, 319, &produced), Quendor::RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(decoder.decode(nullptr, 160, pcm, 320, &produced), Quendor::RESULT_BAD_ARGUMENT);
    EXPECT_EQ(decoder.decode(payload, 0, pcm, 320, &produced), Quendor::RESULT_BAD_ARGUMENT);
    EXPECT_EQ(decoder.decode(payload, 160, pcm, 320, nullptr), Quendor::RESULT_BAD_ARGUMENT);
    EXPECT_EQ(decoder.decode(payload, 160, pcm, 320, &produced), Quendor::RESULT_OK);
    EXPECT_EQ(produced, 320);
}

} // namespace
} // namespace test
