/*
 * Drives the built player library through its exports and checks what comes back: call results
 * against the contract, decoded pictures and samples against reference files. A typical test
 * creates a player from the fixture's table, registers a collector as callback, sets the stream
 * type, starts the player and feeds it bytes. Video is decoded behind an input ring, so tests wait
 * for a picture count and then read the collector under its mutex. Audio blocks arrive during the
 * input call itself, so their collector has no lock and is read straight afterwards.
 */
#include "tests/player/nimbrel/decode/CodecFraming.h"
#include "tests/player/nimbrel/exports/NimbrelApi.h"
#include "tests/player/nimbrel/exports/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <random>

namespace test
{
namespace
{

/// Decoded audio from the audio callback.
struct Sound
{
    // Static, so that it fits a plain callback pointer; self is the Sound given at registration.
    // The bytes are copied, and each block adds one entry to rates and one to channels, which
    // makes rates.size() the number of blocks reported.
    static void OnBlock(const DecodedAudio* block, void* self)
    {
        auto& sound = *static_cast<Sound*>(self);
        sound.pcm.insert(sound.pcm.end(), block->pcm, block->pcm + block->bytes);
        sound.rates.push_back(block->rate);
        sound.channels.push_back(block->channels);
    }

    // Copies instead of casting, since a byte buffer is not a sample array. A voice block of 320
    // bytes gives 160 samples; an odd last byte would be left out.
    std::vector<int16_t> Samples() const
    {
        std::vector<int16_t> samples(pcm.size() / 2);
        std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
        return samples;
    }

    // All blocks run together, without marks between them.
    Bytes pcm;
    std::vector<int32_t> rates;
    std::vector<int32_t> channels;
};

// Reads a reference file in the same form as Sound::Samples, so that the two can be compared index
// by index. Stereo samples stay interleaved.
std::vector<int16_t> ReadSamples(const std::string& media)
{
    const Bytes bytes = ReadMedia(media);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// googletest builds a new fixture object for each test, so the library is loaded and bound anew
// each time, and a missing export fails the test before its body runs.
class Nimbrel : public testing::Test
{
protected:
    /// Offers the stream in pieces of 1 to `largest` bytes, each offered again while the input ring is full.
    void FeedVideo(void* player, const Bytes& stream, size_t largest, uint32_t seed)
    {
        // The seed fixes the sequence of cuts, so a failure comes back with the same pieces on the
        // next run.
        std::mt19937 random{seed};
        for (size_t offset = 0; offset < stream.size();)
        {
            // The result is at least 1, or the loop would not advance, and at most what is left.
            // With largest 7 the pieces are 1 to 7 bytes long.
            const int size = static_cast<int>(std::min(stream.size() - offset, 1 + random() % largest));
            // Offering the same piece again duplicates nothing, because a refused chunk takes no
            // slot. A failed assertion here leaves only this helper; the calling test goes on to
            // its own checks.
            ASSERT_TRUE(WaitFor([&] { return api.InputVideo(player, stream.data() + offset, size) == 0; }));
            offset += size;
        }
    }

    // A member, so it outlives the players that test bodies make as locals.
    NimbrelApi api;
};

TEST_F(Nimbrel, ExportsItsCallsByNameAndOrdinal)
{
    const HMODULE module = api.library.Get();
    // A module handle is the address at which the image is mapped, and the offsets in the PE
    // headers are relative to it. The export directory is read from there because GetProcAddress
    // cannot tell how many exports exist.
    const auto* const base = reinterpret_cast<const uint8_t*>(module);
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* const exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    // Equal counts of names and functions, with ordinals starting at 1, mean that no export is
    // reachable by ordinal alone. An export added to the library has to be added to these numbers
    // and to the macro list.
    EXPECT_EQ(exports->NumberOfNames, 39u);
    EXPECT_EQ(exports->NumberOfFunctions, 39u);
    EXPECT_EQ(exports->Base, 1u);
    for (size_t i = 0; i < ExportNames().size(); ++i)
    {
        const auto byName = GetProcAddress(module, ExportNames()[i].c_str());
        // Ordinals start at 1, so index 0, TestVideoSupport, is looked up as ordinal 1. The check
        // below also requires a non-null address, or two failed lookups would compare equal.
        const auto byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        EXPECT_TRUE(byName && byName == byOrdinal) << ExportNames()[i];
    }
}

TEST_F(Nimbrel, AnswersANullHandleAndMissingPartsAsItsContractSays)
{
    const VideoFrameInfo info{};
    const int out[2] = {};
    int times[2] = {};
    const uint8_t byte = 0;
    struct Row
    {
        const char* call;
        int result;
        int expected;
    };
    // The calls run while this array is being built, from top to bottom; the loop afterwards only
    // compares the results.
    const Row nulls[] = {
        {"DestroyNimbrel", api.DestroyNimbrel(nullptr), -1},
        {"InitVideoStream", api.InitVideoStream(nullptr, 10), -1},
        {"InitAudioStream", api.InitAudioStream(nullptr, 6), -1},
        {"SetPlayMode", api.SetPlayMode(nullptr, 1), -1},
        {"StartPlayer", api.StartPlayer(nullptr), -1},
        {"StopPlayer", api.StopPlayer(nullptr), -1},
        {"InputVideo", api.InputVideo(nullptr, &byte, 1), -1},
        {"NBInputVideoFrame", api.NBInputVideoFrame(nullptr, &byte, 1, &info), -1},
        {"InputAudio", api.InputAudio(nullptr, &byte, 1), -1},
        {"GetPlayTime", api.GetPlayTime(nullptr), -1},
        {"GetPlayTimeEx", api.GetPlayTimeEx(nullptr, times), -1},
        {"SetPlaySpeed", api.SetPlaySpeed(nullptr, 1.0f), -1},
        {"ShowOSD", api.ShowOSD(nullptr, 1, 1, 0, 0, 0), -1},
    };
    for (const Row& row : nulls)
        EXPECT_EQ(row.result, row.expected) << row.call;
    (void)out;

    // Input mode 1 with neither a video nor an audio part.
    const Player empty{api, 1, 0, 0};
    ASSERT_TRUE(empty.Get());
    void* const player = empty.Get();
    // The order of the rows is part of the test, since each call acts on the same player. Setting
    // up a missing part fails with -1, but input for it is accepted with 0 once the player is
    // started. Bad arguments give -1 even without the part, and the whole-frame calls give -2
    // because this player takes a byte stream.
    const Row parts[] = {
        {"InitVideoStream", api.InitVideoStream(player, 10), -1},
        {"InitAudioStream", api.InitAudioStream(player, 6), -1},
        {"StartPlayer", api.StartPlayer(player), 0},
        {"InputVideo", api.InputVideo(player, &byte, 1), 0},
        {"InputAudio", api.InputAudio(player, &byte, 1), 0},
        {"GetPlayTime", api.GetPlayTime(player), 0},
        {"SetPlayMode 3", api.SetPlayMode(player, 3), -1},
        {"SetPlayMode 2", api.SetPlayMode(player, 2), 0},
        {"InputVideo NULL", api.InputVideo(player, nullptr, 1), -1},
        {"InputVideo negative", api.InputVideo(player, &byte, -1), -1},
        {"InputAudio empty", api.InputAudio(player, &byte, 0), -1},
        {"NBInputVideoFrame in mode 1", api.NBInputVideoFrame(player, &byte, 1, &info), -2},
        {"NBInputAudioFrame in mode 1", api.NBInputAudioFrame(player, &byte, 1), -2},
        {"StopPlayer", api.StopPlayer(player), 0},
    };
    for (const Row& row : parts)
        EXPECT_EQ(row.result, row.expected) << row.call;
}

TEST_F(Nimbrel, SplitsAChunkOverInputSlotsAllOrNothing)
{
    const Player player{api, 1, 1, 0};
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    // Without a decoder nothing is taken out of the input ring: 400 slots of 2048 bytes.
    const Bytes chunk(2048 * 400, 0);
    // 307,201 bytes need 151 slots, the last of them holding a single byte. Two such chunks take
    // 302 of the 400 slots and leave 98. If chunks shared slots, the two would take only 301 and
    // 99 would be left.
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 150 + 1), 0);
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 150 + 1), 0);
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 99), -1) << "98 slots are left";
    // Fits exactly, which also shows that the refused chunk of 99 slots left nothing behind. After
    // it not even one byte gets in.
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 98), 0);
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 1), -1);
    // A stop empties the ring.
    api.StopPlayer(player.Get());
    api.StartPlayer(player.Get());
    // A chunk the size of the whole ring is accepted only if not a single slot is still taken.
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 400), 0);
}

// One row of the decoding test. The rows below fill it by position, so a new field belongs at the
// end or needs every row changed.
struct VideoClip
{
    const char* name;
    int type;
    const char* stream;
    const char* decoded;
    // Pictures in the whole stream. The test waits for pictures - delay: 50 - 3 = 47 for the H264
    // row.
    size_t pictures;
    size_t delay;       ///< pictures that the decoder holds until more of the stream comes
    int tolerance;      ///< largest difference of one sample
    bool ended = false; ///< the stream is given a sequence end code (00 00 01 B7), which drains the decoder
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VideoClip. Without it a failure would print the raw bytes of the row.
void PrintTo(const VideoClip& clip, std::ostream* out)
{
    *out << clip.name;
}

class VideoStreams : public Nimbrel, public testing::WithParamInterface<VideoClip>
{
};

TEST_P(VideoStreams, DecodeToWhatFfmpegDecodesHoweverTheBytesAreCut)
{
    const VideoClip& clip = GetParam();
    Bytes stream = ReadMedia(clip.stream);
    // The reference file stays the same: the end code adds no picture, it only brings out those
    // that the decoder was holding.
    if (clip.ended)
        stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7});
    const Bytes expected = ReadMedia(clip.decoded);
    // Pieces of up to 7 bytes cut headers and start codes in two; pieces of up to 5000 bytes can
    // spread over several 2048-byte input slots. Each size gets a new player, so no decoder state
    // carries over.
    for (const size_t largest : {size_t{7}, size_t{5000}})
    {
        const Player player{api, 1, 1, 0};
        Pictures pictures;
        ASSERT_EQ(api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures), 0);
        ASSERT_EQ(api.InitVideoStream(player.Get(), clip.type), 0);
        ASSERT_EQ(api.StartPlayer(player.Get()), 0);
        FeedVideo(player.Get(), stream, largest, 11);
        // The exact count matters: for the row with the end code it is 50 - 0, so a decoder that
        // was not drained would stop short at 48 and time out.
        ASSERT_TRUE(WaitFor([&] { return pictures.Count() == clip.pictures - clip.delay; }))
            << pictures.Count() << " pictures, pieces of up to " << largest;
        api.StopPlayer(player.Get());
        const std::lock_guard lock{pictures.mutex};
        // Keeps the loop below inside the reference. Fewer bytes are normal, as the delayed
        // pictures at the end are missing.
        ASSERT_LE(pictures.bytes.size(), expected.size());
        size_t worst = 0;
        for (size_t i = 0; i < pictures.bytes.size(); ++i)
            worst = std::max<size_t>(worst, std::abs(int{pictures.bytes[i]} - int{expected[i]}));
        EXPECT_LE(worst, size_t(clip.tolerance)) << "pieces of up to " << largest;
    }
}

// The last two rows decode the same MPEG-2 file and differ only in the end code, which takes the
// delay from 2 to 0. The lambda makes the row's name part of the test name, so names must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Every, VideoStreams,
                         testing::Values(VideoClip{"H264", 10, "av-clip.h264", "av-clip.h264.yuv", 50, 3, 0},
                                         VideoClip{"H264Fields", 10, "video-field.h264", "video-field.h264.yuv", 10, 3,
                                                   0},
                                         VideoClip{"Mpeg2", 2, "av-clip.m2v", "av-clip.m2v.yuv", 50, 2, 2},
                                         VideoClip{"Mpeg2Ended", 2, "av-clip.m2v", "av-clip.m2v.yuv", 50, 0, 2, true}),
                         [](const testing::TestParamInfo<VideoClip>& row) { return std::string{row.param.name}; });

TEST_F(Nimbrel, DecodesCodecLibraryVideoFromTransportPackets)
{
    // Algorithm code 2 is Motion JPEG. Only the first frame is marked a key frame: a chunk that begins a key frame
    // restarts the decoder, and the first picture after a restart is not shown.
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-clip.mjpeg"));
    const Bytes expected = ReadMedia("player-clip.mjpeg.yuv");
    ASSERT_EQ(jpegs.size(), 10u);
    const Player player{api, 1, 1, 0};
    Pictures pictures;
    api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures);
    ASSERT_EQ(api.InitVideoStream(player.Get(), 100), 0);
    api.StartPlayer(player.Get());
    // Packets moves this on, so the numbers run through from frame to frame and the player sees no
    // gap.
    uint32_t sequence = 1000;
    for (size_t i = 0; i < jpegs.size(); ++i)
    {
        // The third argument is 0 for the key frame and 1 for the nine frames behind it.
        const Bytes frame = CodecFrame(1, 2, i == 0 ? 0 : 1, jpegs[i], 176, 144);
        for (const Bytes& packet : Packets(frame, 1000, &sequence))
            ASSERT_TRUE(WaitFor(
                [&] { return api.InputVideo(player.Get(), packet.data(), static_cast<int>(packet.size())) == 0; }));
    }
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() == jpegs.size() - 1; })) << pictures.Count();
    // 176 * 144 luma bytes and half as many for both chroma planes: 38,016 bytes.
    const size_t pictureSize = 176 * 144 * 3 / 2;
    const std::lock_guard lock{pictures.mutex};
    // The first picture is the one not shown, so the output is one picture shorter than the
    // reference, and the comparison below starts at the second reference picture.
    ASSERT_EQ(pictures.bytes.size(), expected.size() - pictureSize);
    // The inverse DCT's rounding differs between the targets' libavcodec builds.
    int worst = 0;
    for (size_t i = 0; i < pictures.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int{pictures.bytes[i]} - int{expected[pictureSize + i]}));
    EXPECT_LE(worst, 2);
}

/// Flag records as the frame player hands them back.
struct Flags
{
    // Keeps the stamp and the length of each record. The first argument, the data, is ignored.
    static void OnFlag(const void*, int length, const VideoFrameInfo* info, void* self)
    {
        auto& flags = *static_cast<Flags*>(self);
        const std::lock_guard lock{flags.mutex};
        flags.stamps.push_back(info->words[6]);
        flags.lengths.push_back(length);
    }
    // Counts the calls and remembers the lowest queue length reported.
    static void OnDrained(int queued, void* self)
    {
        auto& flags = *static_cast<Flags*>(self);
        flags.lowest = std::min(flags.lowest.load(), queued);
        ++flags.drained;
    }

    size_t Count() const
    {
        const std::lock_guard lock{mutex};
        return stamps.size();
    }

    mutable std::mutex mutex;
    std::vector<int32_t> stamps;
    std::vector<int> lengths;
    // Atomic because the feeding thread compares it without taking the mutex.
    std::atomic<int> drained = 0;
    // Starts above the 20 records that the queue can hold, so the first report replaces it.
    std::atomic<int> lowest = 100;
};

TEST_F(Nimbrel, WholeFrameInputWithBackPressureLosesNoFrame)
{
    // Motion JPEG in codec frames, each followed by a flag record with the same stamp. The queue holds 20 records; a
    // refused one is offered again once the queue has drained.
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-clip.mjpeg"));
    // Input mode 2 takes whole frames through NBInputVideoFrame, which mode 1 answers with -2.
    const Player player{api, 2, 1, 0};
    Flags flags;
    ASSERT_EQ(api.SetFrameFlagCallback(player.Get(), Flags::OnFlag, &flags), 0);
    ASSERT_EQ(api.SetVideoDequeCallback(player.Get(), Flags::OnDrained, &flags), 0);
    ASSERT_EQ(api.InitVideoStream(player.Get(), 100), 0);
    api.SetPlayMode(player.Get(), 2);
    int refused = 0;
    // Offers one record until it is taken; false on an error or when the queue does not drain in
    // time. In the info, words[1] = -1 marks a flag record and words[6] carries the stamp. A flag
    // has no frame, so it goes in with null data and length 0.
    const auto offer = [&](const Bytes* frame, int32_t stamp, bool flag) {
        VideoFrameInfo info{};
        info.words[1] = flag ? -1 : 0;
        info.words[6] = stamp;
        const void* data = frame ? frame->data() : nullptr;
        const int length = frame ? static_cast<int>(frame->size()) : 0;
        for (;;)
        {
            // Read before the offer. If it were read after a refusal, a drain falling between the
            // two would already be counted, and the wait below could sit there for one that never
            // comes.
            const int drained = flags.drained;
            const int result = api.NBInputVideoFrame(player.Get(), data, length, &info);
            if (result == 0)
                return true;
            // -3 means that the queue is full and is the only result worth another try.
            if (result != -3)
                return false;
            ++refused;
            if (!WaitFor([&] { return flags.drained > drained; }))
                return false;
        }
    };
    // Stopped, the frame player takes nothing out: the queue fills.
    std::vector<Bytes> frames;
    for (size_t i = 0; i < jpegs.size(); ++i)
        frames.push_back(CodecFrame(1, 2, 0, jpegs[i], 176, 144));
    // Three rounds of ten frames, each with its flag, make 60 records for a queue of 20, so the
    // feeder has to run into a full queue.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < frames.size(); ++i)
        {
            // Stamps run from 1 to 30 without a gap: the first frame of the second round gets 1 *
            // 10 + 0 + 1 = 11.
            const auto stamp = static_cast<int32_t>(round * frames.size() + i + 1);
            if (round == 0 && i == 0)
                api.StartPlayer(player.Get());
            ASSERT_TRUE(offer(&frames[i], stamp, false));
            ASSERT_TRUE(offer(nullptr, stamp, true));
        }
    ASSERT_TRUE(WaitFor([&] { return flags.Count() == 3 * frames.size(); })) << flags.Count();
    std::vector<int32_t> expected(3 * frames.size());
    std::iota(expected.begin(), expected.end(), 1);
    const std::lock_guard lock{flags.mutex};
    // Equality with 1, 2, 3 and so on shows at once that no flag was lost, doubled or overtaken by
    // another.
    EXPECT_EQ(flags.stamps, expected);
    EXPECT_TRUE(std::ranges::all_of(flags.lengths, [](int length) { return length == 0; }));
    // Without a refusal the test would pass without having tried the back pressure at all.
    EXPECT_GT(refused, 0) << "the queue never filled";
    EXPECT_LE(flags.lowest, 15);
    int time[2] = {};
    // The play time follows the stamps, so its first value ends at 30, the stamp of the last
    // frame.
    ASSERT_TRUE(WaitFor([&] { return api.GetPlayTimeEx(player.Get(), time) == 0 && time[0] == expected.back(); }))
        << time[0];
}

TEST_F(Nimbrel, DropsAPictureThatDoesNotFitAFrameSlot)
{
    // 1280 x 720 decodes, but a frame slot holds 720 x 576 at two bytes a pixel. With the display paused in wait play,
    // stored pictures would hold decoding after 21; these are dropped, so all of them come.
    const std::vector<Bytes> jpegs = JpegPictures(ReadMedia("player-large.mjpeg"));
    // The clip must be longer than the 21 pictures at which decoding would hold, or the test would
    // prove nothing. A picture here needs 1280 * 720 * 3 / 2 = 1,382,400 bytes, a slot has 720 *
    // 576 * 2 = 829,440.
    ASSERT_EQ(jpegs.size(), 30u);
    const Player player{api, 1, 1, 0};
    Pictures pictures;
    api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures);
    api.InitVideoStream(player.Get(), 100);
    api.SetPlayMode(player.Get(), 2);
    api.StartPlayer(player.Get());
    api.PausePlayer(player.Get());
    uint32_t sequence = 0;
    for (size_t i = 0; i < jpegs.size(); ++i)
        for (const Bytes& packet : Packets(CodecFrame(1, 2, i == 0 ? 0 : 1, jpegs[i], 1280, 720), 1400, &sequence))
            ASSERT_TRUE(WaitFor(
                [&] { return api.InputVideo(player.Get(), packet.data(), static_cast<int>(packet.size())) == 0; }));
    // The first picture after the decoder's start is not shown, so 29 are expected, well past 21.
    // The callback gets them even though the display cannot store them.
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() == jpegs.size() - 1; })) << pictures.Count();
    const std::lock_guard lock{pictures.mutex};
    EXPECT_EQ(pictures.sizes.back(), std::make_pair(1280, 720));
}

// One row of the audio test; rate and channels are what each reported block must carry.
struct AudioClip
{
    const char* name;
    int type;
    const char* stream;
    const char* decoded;
    int32_t rate;
    int32_t channels;
    bool voice = false; ///< raw G.711, sent as voice frames
};

/// Voice frames of 160 samples: 00 01, the payload length in 16-bit words, a byte not read, the payload.
Bytes VoiceFrames(const Bytes& samples)
{
    Bytes frames;
    // Samples at the end that do not fill a frame of 160 are left out.
    for (size_t offset = 0; offset + 160 <= samples.size(); offset += 160)
    {
        // 80 words are the 160 payload bytes, so a frame is 164 bytes long with its header.
        frames.insert(frames.end(), {0x00, 0x01, 80, 0x00});
        frames.insert(frames.end(), samples.begin() + offset, samples.begin() + offset + 160);
    }
    return frames;
}

void PrintTo(const AudioClip& clip, std::ostream* out)
{
    *out << clip.name;
}

class AudioStreams : public Nimbrel, public testing::WithParamInterface<AudioClip>
{
};

TEST_P(AudioStreams, DecodeToWhatFfmpegDecodesWithinRounding)
{
    const AudioClip& clip = GetParam();
    const Bytes stream = clip.voice ? VoiceFrames(ReadMedia(clip.stream)) : ReadMedia(clip.stream);
    const std::vector<int16_t> expected = ReadSamples(clip.decoded);
    const Player player{api, 1, 0, 1};
    Sound sound;
    ASSERT_EQ(api.NBSetAudioDecodeCallback(player.Get(), Sound::OnBlock, &sound), 0);
    ASSERT_EQ(api.InitAudioStream(player.Get(), clip.type), 0);
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    // Pieces of 1000 bytes do not line up with the frames: six voice frames are 984 bytes, so the
    // first piece ends 16 bytes into the seventh. The decoder has to keep the rest for the next
    // call.
    for (size_t offset = 0; offset < stream.size(); offset += 1000)
    {
        const int size = static_cast<int>(std::min<size_t>(1000, stream.size() - offset));
        ASSERT_EQ(api.InputAudio(player.Get(), stream.data() + offset, size), 0);
    }
    // Needed before the two checks below, because all_of is true for an empty list.
    ASSERT_FALSE(sound.rates.empty());
    EXPECT_TRUE(std::ranges::all_of(sound.rates, [&](int32_t rate) { return rate == clip.rate; }));
    EXPECT_TRUE(std::ranges::all_of(sound.channels, [&](int32_t channels) { return channels == clip.channels; }));

    // Every block reaches the callback once: as many samples as ffmpeg gives, but for the last frame or two.
    const std::vector<int16_t> samples = sound.Samples();
    ASSERT_LE(samples.size(), expected.size());
    // The allowance is two MPEG audio frames of 1152 samples a channel: 4608 samples in stereo,
    // 2304 in mono.
    EXPECT_GE(samples.size() + 2 * 1152 * clip.channels, expected.size());
    int worst = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        worst = std::max(worst, std::abs(int{samples[i]} - int{expected[i]}));
    EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(Every, AudioStreams,
                         testing::Values(AudioClip{"Mp2", 6, "player-tone.mp2", "player-tone.mp2.pcm", 48000, 2},
                                         AudioClip{"Mp3", 6, "player-tone.mp3", "player-tone.mp3.pcm", 22050, 2},
                                         AudioClip{"VoiceALaw", 2, "voice-tone.al", "voice-tone.al.pcm", 8000, 1,
                                                   true}),
                         [](const testing::TestParamInfo<AudioClip>& row) { return std::string{row.param.name}; });

TEST_F(Nimbrel, WaitPlayKeepsTheBlockThatThePlayingQueueRefusesAndReportsItOnce)
{
    // Without a sound device the playing queue takes nothing: in wait play the first block stays kept, and the input
    // backs up behind it.
    const Bytes stream = ReadMedia("player-tone.mp2");
    const std::vector<int16_t> expected = ReadSamples("player-tone.mp2.pcm");
    const Player player{api, 1, 0, 1};
    Sound sound;
    api.NBSetAudioDecodeCallback(player.Get(), Sound::OnBlock, &sound);
    ASSERT_EQ(api.InitAudioStream(player.Get(), 6), 0);
    ASSERT_EQ(api.SetPlayMode(player.Get(), 2), 0);
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    int calls = 0;
    bool refused = false;
    for (size_t offset = 0; offset < stream.size(); offset += 1000, ++calls)
    {
        const int size = static_cast<int>(std::min<size_t>(1000, stream.size() - offset));
        // The call stands to the left of || on purpose. The other way round, the first refusal
        // would short-circuit the rest and no more input would be offered.
        refused = api.InputAudio(player.Get(), stream.data() + offset, size) == -1 || refused;
    }
    // Makes sure that the kept block was offered again many times, or a single report would say
    // little.
    ASSERT_GT(calls, 10);
    EXPECT_TRUE(refused) << "the decoder's input filled up behind the kept block";
    // Every call offered the kept block again; the callback saw it once: one MPEG audio frame of 1152 stereo samples.
    const std::vector<int16_t> samples = sound.Samples();
    ASSERT_EQ(samples.size(), 1152u * 2);
    // One entry a block, so this is the number of callback calls.
    EXPECT_EQ(sound.rates.size(), 1u);
    int worst = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        worst = std::max(worst, std::abs(int{samples[i]} - int{expected[i]}));
    EXPECT_LE(worst, 2);
}

TEST_F(Nimbrel, DecodesCodecLibraryAudioAndDropsAFrameThatTheCodecRefuses)
{
    // Algorithm code 0 is G.711 A-law. The middle frame would decode to more than a block can hold.
    const Bytes samples = ReadMedia("voice-tone.al");
    const std::vector<int16_t> expected = ReadSamples("voice-tone.al.pcm");
    std::vector<Bytes> frames;
    // Each slice is a full 400 bytes, so the file's length has to be a multiple of 400.
    for (size_t offset = 0; offset < samples.size(); offset += 400)
        frames.push_back(CodecFrame(2, 0, 0, Bytes(samples.begin() + offset, samples.begin() + offset + 400)));
    // 20,000 A-law bytes would decode to 40,000 bytes of PCM. The frame is put in before the
    // packets are numbered, so the stream has no gap and only the codec's refusal can cost
    // anything.
    frames.insert(frames.begin() + 5, CodecFrame(2, 0, 0, Bytes(20000, 0xD5)));
    uint32_t sequence = 7;
    const Player player{api, 1, 0, 1};
    Sound sound;
    api.NBSetAudioDecodeCallback(player.Get(), Sound::OnBlock, &sound);
    ASSERT_EQ(api.InitAudioStream(player.Get(), 100), 0);
    api.StartPlayer(player.Get());
    for (const Bytes& frame : frames)
        for (const Bytes& packet : Packets(frame, 300, &sequence))
            ASSERT_EQ(api.InputAudio(player.Get(), packet.data(), static_cast<int>(packet.size())), 0);
    // An exact match, unlike the other formats: G.711 maps each byte to one fixed sample, so there
    // is no rounding to allow for. It also shows that the frames around the refused one came
    // through whole.
    EXPECT_TRUE(sound.Samples() == expected);
    EXPECT_EQ(sound.rates.size(), samples.size() / 400);
}

TEST_F(Nimbrel, WaitPlayHoldsDecodingForAFullDisplayAndANewStreamDropsTheWaitingPicture)
{
    const Player player{api, 1, 1, 0};
    Pictures pictures;
    api.NBSetVideoDecodeCallback(player.Get(), Pictures::OnPicture, &pictures);
    api.InitVideoStream(player.Get(), 10);
    api.SetPlayMode(player.Get(), 2);
    api.StartPlayer(player.Get());
    api.PausePlayer(player.Get());
    // Paused, the display takes nothing: 20 pictures fill its ring, the next one waits, and decoding holds.
    FeedVideo(player.Get(), ReadMedia("av-clip.h264"), 4096, 5);
    // 20 stored pictures and the one that waits.
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() >= 21; })) << pictures.Count();
    size_t held = 0;
    auto since = std::chrono::steady_clock::now();
    // Waits for quiet, not for a number: each new picture restarts the clock, and the condition
    // holds once none has come for 300 ms. As held starts at 0, the first pass always sets the
    // clock.
    ASSERT_TRUE(WaitFor([&] {
        if (pictures.Count() != held)
        {
            held = pictures.Count();
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds{300};
    })) << "decoding holds";
    EXPECT_LE(held, 23u) << "the display may have shown a picture or two before it saw the pause";
    // The waiting picture points into the decoder that a new stream type replaces: it goes with it.
    ASSERT_EQ(api.InitVideoStream(player.Get(), 2), 0);
    api.StartPlayer(player.Get());
    FeedVideo(player.Get(), ReadMedia("av-clip.m2v"), 4096, 6);
    // The collector is not cleared, so the new stream counts on from held. The MPEG-2 clip gives
    // 48 pictures without an end code, which leaves 40 within reach.
    ASSERT_TRUE(WaitFor([&] { return pictures.Count() >= held + 40; })) << pictures.Count();
}

TEST_F(Nimbrel, KeepsTheAudioDecoderAndItsInputForTheSameTypeOnly)
{
    // Frames of 164 bytes, so 82 is half of one: the header with 78 payload bytes, then the other
    // 82.
    const Bytes frames = VoiceFrames(ReadMedia("voice-tone.al"));
    const Player player{api, 1, 0, 1};
    Sound sound;
    api.NBSetAudioDecodeCallback(player.Get(), Sound::OnBlock, &sound);
    api.StartPlayer(player.Get());
    ASSERT_EQ(api.InitAudioStream(player.Get(), 2), 0);
    // Half a frame, the same type again, the other half: the frame is whole.
    ASSERT_EQ(api.InputAudio(player.Get(), frames.data(), 82), 0);
    ASSERT_EQ(api.InitAudioStream(player.Get(), 2), 0);
    ASSERT_EQ(api.InputAudio(player.Get(), frames.data() + 82, 82), 0);
    // 160 samples of 2 bytes. The decoder that was kept joined the two halves.
    EXPECT_EQ(sound.pcm.size(), 320u);
    // Another type is another decoder: the half frame held before goes with the old one.
    ASSERT_EQ(api.InputAudio(player.Get(), frames.data() + 164, 82), 0);
    ASSERT_EQ(api.InitAudioStream(player.Get(), 3), 0);
    // The second half of the second frame. The new decoder has no header for it, so no block comes
    // out and the size below stays at 320.
    ASSERT_EQ(api.InputAudio(player.Get(), frames.data() + 246, 82), 0);
    EXPECT_EQ(sound.pcm.size(), 320u);
    // The third frame, whole, from offset 2 * 164. It decodes, so the stray half before it did not
    // upset the new decoder.
    ASSERT_EQ(api.InputAudio(player.Get(), frames.data() + 328, 164), 0);
    EXPECT_EQ(sound.pcm.size(), 640u);
}

TEST_F(Nimbrel, LeavesAStreamWithoutDecoderWhenItsCodecLibraryLacksItsCalls)
{
    // A player library whose folder holds a "VideoCodec.dll" and an "AudioCodec.dll" that are other libraries: they
    // load from the player's folder, lack the codec classes, and so build no decoder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "nimbrel-broken-codecs";
    // Does nothing when the folder is left from an earlier run; the copies then overwrite what is
    // in it.
    std::filesystem::create_directories(folder);
    const auto copy = [&](const char* from, const char* to) {
        std::filesystem::copy_file(BinPath(from), folder / to, std::filesystem::copy_options::overwrite_existing);
    };
    copy("Nimbrel.dll", "Nimbrel.dll");
    copy("hisi_voice_engine.dll", "VideoCodec.dll");
    copy("hisi_voice_engine.dll", "AudioCodec.dll");
    // Libraries whose names start with "av" go along under their own names, since this player is
    // loaded from the new folder.
    for (const auto& dll : std::filesystem::directory_iterator{BinPath("")})
        if (dll.path().filename().string().starts_with("av"))
            copy(dll.path().filename().string().c_str(), dll.path().filename().string().c_str());

    // The full path makes this a second module beside the one in the fixture, so the calls on this
    // player have to go through broken and not through api.
    const NimbrelApi broken{(folder / "Nimbrel.dll").string()};
    const Player player{broken, 1, 1, 1};
    ASSERT_EQ(broken.StartPlayer(player.Get()), 0);
    // Setting the type succeeds even though no decoder can be built; the lack shows only when
    // input is given. Audio refuses the first byte, while video first fills its 400 slots.
    EXPECT_EQ(broken.InitVideoStream(player.Get(), 100), 0);
    EXPECT_EQ(broken.InitAudioStream(player.Get(), 100), 0);
    const uint8_t byte = 0;
    EXPECT_EQ(broken.InputAudio(player.Get(), &byte, 1), -1);
    const Bytes chunk(2048 * 400, 0);
    EXPECT_EQ(broken.InputVideo(player.Get(), chunk.data(), static_cast<int>(chunk.size())), 0);
    EXPECT_EQ(broken.InputVideo(player.Get(), &byte, 1), -1) << "no decoder takes input out of the ring";
}

TEST_F(Nimbrel, RefusesAChunkThatNeedsOneSlotMoreThanAreFree)
{
    const Player player{api, 1, 1, 0};
    ASSERT_EQ(api.StartPlayer(player.Get()), 0);
    // No decoder takes anything out: 100 of the 400 slots stay free.
    const Bytes chunk(2048 * 400, 0);
    ASSERT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 300), 0);
    // 204,801 bytes need 101 slots, one more than are free. Rounding the size down instead of up
    // would let this chunk in.
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 100 + 1), -1);
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 100), 0) << "the refused chunk took no slot";
    EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 1), -1);
}

TEST_F(Nimbrel, TakesNoInputWhileStopped)
{
    // No stream type is set, so no decoder takes anything out while the player runs, and the ring
    // shows exactly what was put in.
    const Player player{api, 1, 1, 0};
    const Bytes chunk(2048 * 400, 0);
    // The second round repeats this after a stop, when the ring had been full, and not just on a
    // new player.
    for (int round = 0; round < 2; ++round)
    {
        // Taken and dropped: a stopped player queues nothing that a later start would decode.
        EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 400), 0);
        EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 1), 0);
        ASSERT_EQ(api.StartPlayer(player.Get()), 0);
        // A full ring's worth fits right after the start, so nothing given while stopped was kept.
        EXPECT_EQ(api.InputVideo(player.Get(), chunk.data(), 2048 * 400), 0) << "round " << round;
        ASSERT_EQ(api.StopPlayer(player.Get()), 0);
    }
}

} // namespace
} // namespace test
