#include "registry/KRReg.h"
#include "tests/decoders/ts/Pictures.h"
#include "tests/drivers/multicast/MulticastSource.h"
#include "tests/support/TsMuxer.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <random>
#include <ranges>
#include <set>

namespace test
{
namespace
{

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int64_t kMillisecond = 10'000;
constexpr int64_t kPictureTime = 400'000;
constexpr int kSoundRate = 48'000; // the driver's audio type: 48 kHz, stereo, 16 bits
constexpr uint16_t kPort = 5012;

/// ffmpeg's pictures, as YV12, in display order.
std::vector<Bytes> Pictures(const std::string& name)
{
    return Yv12Pictures(ReadMedia(name), kWidth, kHeight);
}

/// Everywhere within the rounding of another build: a damaged picture that copies another but for a few moving parts
/// is not that other.
bool SameEverywhere(const Bytes& a, const Bytes& b)
{
    return SamePicture(a, b, 48);
}

std::vector<int16_t> Samples(const Bytes& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

/// Each delivered picture's index among ffmpeg's, or -1 for one that is none of them. Pictures come in order, so
/// each is looked for after the one before.
std::vector<ptrdiff_t> PictureIndices(const std::vector<Frame>& pictures, const std::vector<Bytes>& reference)
{
    std::vector<ptrdiff_t> indices;
    size_t from = 0;
    for (const Frame& picture : pictures)
    {
        ptrdiff_t found = -1;
        for (size_t index = from; index < reference.size() && found < 0; ++index)
        {
            if (SameEverywhere(picture.data, reference[index]))
                found = ptrdiff_t(index);
        }
        if (found >= 0)
            from = size_t(found) + 1;
        indices.push_back(found);
    }
    return indices;
}

/// Every picture that is one of ffmpeg's comes later than the one before it and at the time of its stamp (its
/// display index here) less the first one's; `allowStrangers` lets damaged pictures be none of ffmpeg's. Gives the
/// indices.
std::vector<ptrdiff_t> ExpectPicturesOnTheirStamps(const std::vector<Frame>& pictures,
                                                   const std::vector<Bytes>& reference, bool allowStrangers = false)
{
    const std::vector<ptrdiff_t> indices = PictureIndices(pictures, reference);
    EXPECT_GE(indices.size(), 20u);
    std::optional<std::pair<ptrdiff_t, int64_t>> first;
    int64_t last = -1;
    for (size_t at = 0; at < indices.size(); ++at)
    {
        const int64_t time = pictures[at].header.time;
        EXPECT_GT(time, last) << "picture " << at << " does not come after the one before";
        last = time;
        if (indices[at] < 0)
        {
            EXPECT_TRUE(allowStrangers) << "picture " << at << " is none of ffmpeg's";
            continue;
        }
        if (!first)
            first.emplace(indices[at], time);
        const int64_t expected = first->second + (indices[at] - first->first) * kPictureTime;
        EXPECT_NEAR(double(time), double(expected), double(kMillisecond))
            << "picture " << at << " (ffmpeg's " << indices[at] << ")";
    }
    return indices;
}

/// Where each sound block lies in ffmpeg's decode (interleaved stereo at 48 kHz), in sample frames.
struct SoundCheck
{
    size_t matched = 0;
    std::vector<int64_t> places;
};

/// Every block is ffmpeg's sound at the place that its time says, counted from the first block's place, within a
/// millisecond and `tolerance` a sample; no block repeats the time of another. The first half of each block is not
/// compared: after a gap, the synthesis filter of the decoder still rings from the frames before it.
SoundCheck ExpectSoundOnItsStamps(const std::vector<Frame>& blocks, const std::vector<int16_t>& reference,
                                  int tolerance)
{
    SoundCheck check;
    const auto errorAt = [&](const std::vector<int16_t>& block, int64_t place) {
        const size_t frames = block.size() / 2;
        if (place < 0 || size_t(place) + frames > reference.size() / 2)
            return INT32_MAX;
        int worst = 0;
        for (size_t at = frames / 2 * 2; at < block.size() && worst <= tolerance; ++at)
            worst = std::max(worst, std::abs(block[at] - reference[size_t(place) * 2 + at]));
        return worst;
    };
    EXPECT_GE(blocks.size(), 20u);
    std::optional<int64_t> origin; // the place of time 0
    int64_t end = INT64_MIN / 2;   // where the block before ended, in time
    for (size_t index = 0; index < blocks.size(); ++index)
    {
        const Frame& frame = blocks[index];
        const std::vector<int16_t> block = Samples(frame.data);
        const int64_t duration = int64_t(block.size() / 2) * kUnitsPerSecond / kSoundRate;
        EXPECT_EQ(frame.data.size() % 4, 0u) << "not whole stereo sample frames";
        EXPECT_GE(frame.header.time, end - kMillisecond) << "block " << index << " repeats a time";
        end = frame.header.time + duration;
        if (!origin)
        {
            for (int64_t place = 0; size_t(place) * 2 < reference.size() && !origin; ++place)
            {
                if (errorAt(block, place) <= tolerance)
                    origin = place - frame.header.time * kSoundRate / kUnitsPerSecond;
            }
            if (!origin)
            {
                ADD_FAILURE() << "block " << index << " is nowhere in ffmpeg's sound";
                continue;
            }
        }
        const int64_t predicted = *origin + frame.header.time * kSoundRate / kUnitsPerSecond;
        int64_t best = 0;
        int bestError = INT32_MAX;
        // Nearest first, so that where several places fit (silence) the nearest is taken.
        for (int64_t step = 0; step <= 2 * 96; ++step)
        {
            const int64_t shift = step % 2 ? -(step + 1) / 2 : step / 2;
            const int error = errorAt(block, predicted + shift);
            if (error < bestError)
            {
                bestError = error;
                best = shift;
            }
        }
        EXPECT_LE(bestError, tolerance) << "block " << index << " at " << frame.header.time << " is not ffmpeg's sound";
        EXPECT_LE(std::abs(best), kSoundRate / 1000) << "block " << index << " is " << best << " samples off its time";
        if (bestError <= tolerance)
            ++check.matched;
        check.places.push_back(predicted + best);
    }
    return check;
}

/// A stream of the tests' own muxer from the elementary streams of programme a (and b), laid out by send time.
struct Layout
{
    bool secondProgramme = false;
    double tablesEvery = 0.5;             ///< seconds
    double soundLead = 0;                 ///< seconds by which sound is sent ahead of its pictures
    size_t framesPerPes = 1;              ///< sound frames in one PES packet
    size_t soundStampEvery = 1;           ///< PES packets of sound, of which only the first has a stamp
    std::set<int> lostPictures;           ///< display indices that the stream lacks
    std::set<size_t> lostFrames;          ///< sound frames that it lacks; each the first of its PES packet
    double join = 0;                      ///< seconds of the stream that the decoder never sees
    int64_t stampBase = 8'589'000'000;    ///< 90 kHz; by default the stamps wrap at 33 bits within the clip
    bool endSequence = false;             ///< the video ends with a sequence end code
    std::optional<double> swapProgrammes; ///< from then on the tables list the second programme first
};

constexpr TsMuxer::Programme kFirst{9, 0x0ABC, 0x0123, 0x1234};
constexpr TsMuxer::Programme kSecond{4, 0x0BCD, 0x0045, 0x0067};

Bytes Mux(const Layout& layout)
{
    TsMuxer muxer{layout.secondProgramme ? std::vector{kFirst, kSecond} : std::vector{kFirst}};
    TsMuxer swapped{{kSecond, kFirst}};
    const int64_t kStampBase = layout.stampBase;
    std::vector<std::pair<double, Bytes>> events;
    // A PES packet's transport packets are sent over the time it lasts, between those of the other streams.
    const auto spread = [&](double sent, double lasting, const Bytes& packets) {
        const size_t count = packets.size() / 188;
        for (size_t index = 0; index < count; ++index)
            events.emplace_back(
                sent + lasting * double(index) / double(count),
                Bytes(packets.begin() + ptrdiff_t(index * 188), packets.begin() + ptrdiff_t(index * 188 + 188)));
    };
    const auto addProgramme = [&](const TsMuxer::Programme& programme, const std::string& name, double order) {
        std::vector<VideoUnit> units = SplitVideo(ReadMedia("prog-" + name + ".m2v"));
        if (layout.endSequence)
            units.back().bytes.insert(units.back().bytes.end(), {0x00, 0x00, 0x01, 0xB7});
        for (size_t index = 0; index < units.size(); ++index)
        {
            const VideoUnit& unit = units[index];
            if (layout.lostPictures.contains(unit.displayIndex))
                continue;
            const int64_t stamp = kStampBase + 9000 + int64_t{unit.displayIndex} * 3600;
            spread(double(index) * 0.04 + order, 0.04, muxer.Pes(programme.videoPid, 0xE0, stamp, unit.bytes));
        }
        const std::vector<Bytes> frames = SplitAudio(ReadMedia("prog-" + name + ".mp2"));
        for (size_t first = 0; first < frames.size(); first += layout.framesPerPes)
        {
            Bytes data;
            std::optional<size_t> stamped;
            for (size_t index = first; index < std::min(frames.size(), first + layout.framesPerPes); ++index)
            {
                if (layout.lostFrames.contains(index))
                    continue;
                stamped = stamped.value_or(index);
                data.insert(data.end(), frames[index].begin(), frames[index].end());
            }
            if (!stamped)
                continue;
            std::optional<int64_t> stamp = kStampBase + 9000 + int64_t(*stamped) * 2160; // 1152 samples at 48 kHz
            if (first / layout.framesPerPes % layout.soundStampEvery != 0)
                stamp.reset();
            const double sent = double(first) * 0.024 - layout.soundLead + 0.3 + order;
            spread(sent, 0.024 * double(layout.framesPerPes), muxer.Pes(programme.audioPid, 0xC0, stamp, data, true));
        }
    };
    // The second programme's packets come first at each moment, so that they are the first that a joining host sees.
    addProgramme(kFirst, "a", 0.0001);
    if (layout.secondProgramme)
        addProgramme(kSecond, "b", 0);
    for (double at = 0; at < 7; at += layout.tablesEvery)
        events.emplace_back(at - 0.00001,
                            layout.swapProgrammes && at >= *layout.swapProgrammes ? swapped.Tables() : muxer.Tables());
    std::ranges::stable_sort(events, {}, &std::pair<double, Bytes>::first);
    Bytes stream;
    for (const auto& [sent, bytes] : events)
    {
        if (sent >= layout.join)
            stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

/// The registered transport-stream decoder with the 352 x 288 driver's types, fed by hand.
class TsTiming : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("KRDecoder-KR05-1.dll") + '"'), 0u);
        const Plugin driver{"KRDriver-KR05-2.dll"};
        const std::string path = FindDecoder(driver.DecoderGuid());
        ASSERT_FALSE(path.empty());
        decoder.emplace(path);
        const win::MediaType audio = driver.Type(STREAM_AUDIO), video = driver.Type(STREAM_VIDEO);
        ASSERT_EQ(decoder->Send(DEC_MSG_SET_STREAMS, driver.Streams()), PLUGIN_OK);
        ASSERT_EQ(decoder->Send(DEC_MSG_SET_MEDIATYPE, STREAM_AUDIO, &audio), PLUGIN_OK);
        ASSERT_EQ(decoder->Send(DEC_MSG_SET_MEDIATYPE, STREAM_VIDEO, &video), PLUGIN_OK);
        ASSERT_EQ(decoder->Send(DEC_MSG_START), PLUGIN_OK);
    }

    /// In the driver's blocks (or smaller), at about twice the stream's rate, so that the decoding thread keeps up.
    void Feed(const Bytes& stream, double seconds, size_t block = 8192) const
    {
        const double bytesPerMs = double(stream.size()) / (seconds * 500.0);
        const auto start = GetTickCount64();
        for (size_t at = 0; at < stream.size(); at += block)
        {
            const size_t size = std::min(block, stream.size() - at);
            const FrameHeader header{FRAME_KIND_VIDEO, uint32_t(size), 0, 1};
            ASSERT_EQ(decoder->Send(DEC_MSG_INPUT, &header, stream.data() + at), PLUGIN_OK);
            while (double(GetTickCount64() - start) * bytesPerMs < double(at))
                Sleep(1);
        }
    }

    /// Waits until the pictures stop coming.
    void Settle() const
    {
        size_t count = SIZE_MAX;
        EXPECT_TRUE(WaitFor([&] {
            const size_t now = decoder->FrameCount(FRAME_KIND_VIDEO);
            const bool still = now == count;
            count = now;
            Sleep(300);
            return still;
        }));
    }

    std::optional<Plugin> decoder;
};

TEST_F(TsTiming, FollowsTheFirstProgrammeOfTwoFromAJoinBeforeTheirTables)
{
    // Tables every 3 s; the host joins 1 s in.
    Feed(Mux({.secondProgramme = true, .tablesEvery = 3, .join = 1}), 5);
    Settle();
    const std::vector<ptrdiff_t> indices =
        ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"));
    ASSERT_FALSE(indices.empty());
    EXPECT_LE(indices.front(), 3 * 25 + 13) << "the first programme was not followed from its tables on";
    const SoundCheck sound =
        ExpectSoundOnItsStamps(decoder->Frames(FRAME_KIND_AUDIO), Samples(ReadMedia("prog-a.pcm")), 4);
    EXPECT_EQ(sound.matched, decoder->FrameCount(FRAME_KIND_AUDIO));
}

TEST_F(TsTiming, TimesSoundThatArrivesAheadOfThePicturesSeveralFramesAPes)
{
    // Joined between two I pictures, so that sound is decoded long before the first picture.
    // Stamps from 0.1 s, so that stamps taken from 0 would look like a gap; one packet a message, so that the first
    // picture may come in the middle of a PES packet of sound.
    Feed(Mux({.soundLead = 0.5, .framesPerPes = 7, .soundStampEvery = 3, .join = 2.42, .stampBase = 0}), 4, 188);
    Settle();
    ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"));
    const SoundCheck sound =
        ExpectSoundOnItsStamps(decoder->Frames(FRAME_KIND_AUDIO), Samples(ReadMedia("prog-a.pcm")), 4);
    EXPECT_EQ(sound.matched, decoder->FrameCount(FRAME_KIND_AUDIO));
}

TEST_F(TsTiming, LeavesTheGapsOfSingleLostPicturesAndSoundFrames)
{
    // B pictures only, so that the pictures around them decode as before.
    std::set<int> lost;
    for (const VideoUnit& unit : SplitVideo(ReadMedia("prog-a.m2v")))
    {
        if (unit.type == 'B' &&
            (unit.displayIndex == 28 || unit.displayIndex == 37 || unit.displayIndex == 38 || unit.displayIndex == 101))
            lost.insert(unit.displayIndex);
    }
    ASSERT_EQ(lost.size(), 4u);
    Feed(Mux({.framesPerPes = 2, .lostPictures = lost, .lostFrames = {40, 100, 160}}), 6);
    Settle();
    const std::vector<ptrdiff_t> indices =
        ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"));
    for (const ptrdiff_t index : indices)
        EXPECT_FALSE(lost.contains(int(index))) << "picture " << index << " was never sent";
    const SoundCheck sound =
        ExpectSoundOnItsStamps(decoder->Frames(FRAME_KIND_AUDIO), Samples(ReadMedia("prog-a.pcm")), 4);
    EXPECT_EQ(sound.matched, decoder->FrameCount(FRAME_KIND_AUDIO));
}

TEST_F(TsTiming, KeepsTheStampsOfABurstThatTheDecoderFallsFarBehind)
{
    // Half of it in one message: the decoding thread falls behind by more pictures than the player can hold, and
    // those it could not take never come out; then the rest at its pace.
    const Bytes stream = Mux({});
    const size_t half = stream.size() * 3 / 4 / 188 * 188;
    const FrameHeader header{FRAME_KIND_VIDEO, uint32_t(half), 0, 1};
    ASSERT_EQ(decoder->Send(DEC_MSG_INPUT, &header, stream.data()), PLUGIN_OK);
    Feed(Bytes(stream.begin() + ptrdiff_t(half), stream.end()), 3);
    Settle();
    const std::vector<ptrdiff_t> indices =
        ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"), true);
    EXPECT_GE(std::ranges::count_if(indices, [](ptrdiff_t index) { return index > 115; }), 20)
        << "the pictures after the burst are not all there";
}

TEST_F(TsTiming, DeliversTheLastPicturesOfAStreamThatEnds)
{
    // The stream ends with a sequence end code, after which the decoder holds back no picture.
    Feed(Mux({.endSequence = true}), 6);
    Settle();
    const std::vector<Bytes> reference = Pictures("prog-a.yuv");
    const std::vector<ptrdiff_t> indices = ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), reference);
    ASSERT_FALSE(indices.empty());
    EXPECT_EQ(indices.back(), ptrdiff_t(reference.size()) - 1) << "the last pictures did not come out";
    for (size_t at = 1; at < indices.size(); ++at)
        EXPECT_EQ(indices[at], indices[at - 1] + 1) << "picture " << at;
}

TEST_F(TsTiming, StartsTheDecodersAfreshWhenTheTablesNameAnotherProgramme)
{
    // The first programme, then from 3 s the second; no picture mixes the two.
    Feed(Mux({.secondProgramme = true, .tablesEvery = 0.5, .swapProgrammes = 3}), 5);
    Settle();
    const std::vector<Bytes> first = Pictures("prog-a.yuv"), second = Pictures("prog-b.yuv");
    const std::vector<Frame> pictures = decoder->Frames(FRAME_KIND_VIDEO);
    bool switched = false;
    int64_t last = -1;
    for (size_t at = 0; at < pictures.size(); ++at)
    {
        const bool ofFirst =
            std::ranges::any_of(first, [&](const Bytes& one) { return SameEverywhere(one, pictures[at].data); });
        const bool ofSecond =
            std::ranges::any_of(second, [&](const Bytes& one) { return SameEverywhere(one, pictures[at].data); });
        EXPECT_TRUE(ofFirst || ofSecond) << "picture " << at << " is of neither programme";
        EXPECT_FALSE(switched && ofFirst) << "picture " << at << " is of the first programme again";
        switched = switched || ofSecond;
        EXPECT_GT(pictures[at].header.time, last);
        last = pictures[at].header.time;
    }
    EXPECT_TRUE(switched);
}

class TsTimingMp3 : public TsTiming, public testing::WithParamInterface<int>
{
};

/// ffmpeg's decode (`channels` at 44.1 kHz) from one frame on, converted to 48 kHz stereo by libswresample.
std::vector<int16_t> Converted(const std::vector<int16_t>& decoded, int channels, size_t frame)
{
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, 2);
    SwrContext* context = nullptr;
    EXPECT_GE(
        swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_S16, kSoundRate, &in, AV_SAMPLE_FMT_S16, 44100, 0, nullptr),
        0);
    EXPECT_GE(swr_init(context), 0);
    const size_t start = std::min(decoded.size(), frame * 1152 * size_t(channels));
    const int inFrames = int((decoded.size() - start) / size_t(channels));
    std::vector<int16_t> converted(size_t(swr_get_out_samples(context, inFrames)) * 2);
    auto* to = reinterpret_cast<uint8_t*>(converted.data());
    const auto* from = reinterpret_cast<const uint8_t*>(decoded.data() + start);
    int made = std::max(swr_convert(context, &to, int(converted.size() / 2), &from, inFrames), 0);
    converted.resize(size_t(made) * 2 + 2 * 1024);
    to = reinterpret_cast<uint8_t*>(converted.data() + size_t(made) * 2);
    made += std::max(swr_convert(context, &to, 1024, nullptr, 0), 0); // what the filter holds at the end
    swr_free(&context);
    converted.resize(size_t(made) * 2);
    return converted;
}

TEST_P(TsTimingMp3, DeliversFortyFourKilohertzSoundAsTheAnnouncedFortyEight)
{
    const int channels = GetParam();
    const std::string name = "mp3-" + std::to_string(channels);
    Feed(ReadMedia(name + ".ts"), 4);
    Settle();
    ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures(name + ".yuv"));

    // The conversion of ffmpeg's decode from the frame that the first block was decoded from.
    const std::vector<Frame> blocks = decoder->Frames(FRAME_KIND_AUDIO);
    ASSERT_GE(blocks.size(), 20u);
    const std::vector<int16_t> decoded = Samples(ReadMedia(name + ".pcm"));
    const std::vector<int16_t> first = Samples(blocks.front().data);
    std::vector<int16_t> expected;
    for (size_t frame = 0; frame * 1152 * size_t(channels) < decoded.size() && expected.empty(); ++frame)
    {
        std::vector<int16_t> candidate = Converted(decoded, channels, frame);
        if (candidate.size() >= first.size() &&
            std::ranges::equal(first, candidate | std::views::take(first.size()),
                               [](int16_t a, int16_t b) { return std::abs(a - b) <= 4; }))
            expected = std::move(candidate);
    }
    ASSERT_FALSE(expected.empty()) << "the first block is no conversion of ffmpeg's decode";
    const SoundCheck sound = ExpectSoundOnItsStamps(blocks, expected, 4);
    EXPECT_EQ(sound.matched, blocks.size());
}

INSTANTIATE_TEST_SUITE_P(Channels, TsTimingMp3, testing::Values(1, 2),
                         [](const auto& param) { return param.param == 1 ? "Mono" : "Stereo"; });

/// Through the 352 x 288 driver, from a sender whose network drops, repeats, reorders or damages datagrams.
class TsTimingNetwork : public TsTiming
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("KRDecoder-KR05-1.dll") + '"'), 0u);
        driver.emplace("KRDriver-KR05-2.dll");
        decoder.emplace(FindDecoder(driver->DecoderGuid()));
        ASSERT_TRUE(source.OpenWith(*driver));
        decoder->DecodeFrom(*driver);
        ASSERT_EQ(driver->Send(DRV_MSG_START), PLUGIN_OK);
    }

    void TearDown() override
    {
        if (driver)
            driver->Destroy();
    }

    /// In datagrams of `packets` transport packets at the stream's rate; `network` sends each as it will.
    void Send(const Bytes& stream, double seconds, size_t packets,
              const std::function<void(Bytes& datagram, const UdpSender& to)>& network)
    {
        const double bytesPerMs = double(stream.size()) / (seconds * 1000.0);
        const auto start = GetTickCount64();
        for (size_t at = 0; at < stream.size(); at += packets * 188)
        {
            Bytes datagram(stream.begin() + ptrdiff_t(at),
                           stream.begin() + ptrdiff_t(std::min(stream.size(), at + packets * 188)));
            network(datagram, source);
            while (double(GetTickCount64() - start) * bytesPerMs < double(at))
                Sleep(1);
        }
    }

    MulticastSource source{kPort};
    std::optional<Plugin> driver;
};

TEST_F(TsTimingNetwork, DecodesNoRepeatedDatagramTwiceAndKeepsTheStampsThroughLossAndReordering)
{
    std::mt19937 random{18};
    std::optional<Bytes> held; // a datagram that comes after the next
    size_t repeated = 0, lost = 0, reordered = 0;
    Send(Mux({}), 6, 7, [&](Bytes& datagram, const UdpSender& to) {
        const uint32_t roll = random() % 1000;
        if (roll < 10)
        {
            ++lost;
            return;
        }
        to.Send(datagram);
        if (held)
        {
            to.Send(*held);
            held.reset();
        }
        if (roll < 15)
        {
            ++repeated;
            to.Send(datagram);
        }
        else if (roll < 20)
        {
            ++reordered;
            held = datagram;
        }
    });
    Settle();
    EXPECT_GT(repeated * lost * reordered, 0u);
    const std::vector<ptrdiff_t> indices =
        ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"), true);
    EXPECT_GE(std::ranges::count_if(indices, [](ptrdiff_t index) { return index >= 0; }), 20);
    const SoundCheck sound =
        ExpectSoundOnItsStamps(decoder->Frames(FRAME_KIND_AUDIO), Samples(ReadMedia("prog-a.pcm")), 4);
    EXPECT_EQ(sound.matched, decoder->FrameCount(FRAME_KIND_AUDIO));
    for (size_t at = 1; at < sound.places.size(); ++at)
        EXPECT_GT(sound.places[at], sound.places[at - 1]) << "block " << at << " came twice";
}

TEST_F(TsTimingNetwork, LosesNothingToDatagramsThatTheNetworkRepeats)
{
    std::mt19937 random{12};
    size_t repeated = 0;
    Send(Mux({}), 6, 7, [&](Bytes& datagram, const UdpSender& to) {
        to.Send(datagram);
        if (random() % 100 < 3)
        {
            ++repeated;
            to.Send(datagram);
        }
    });
    Settle();
    EXPECT_GT(repeated, 5u);
    const std::vector<ptrdiff_t> indices =
        ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"));
    for (size_t at = 1; at < indices.size(); ++at)
        EXPECT_EQ(indices[at], indices[at - 1] + 1) << "picture " << at << " follows a lost one";
    const std::vector<Frame> blocks = decoder->Frames(FRAME_KIND_AUDIO);
    const SoundCheck sound = ExpectSoundOnItsStamps(blocks, Samples(ReadMedia("prog-a.pcm")), 4);
    EXPECT_EQ(sound.matched, blocks.size());
    for (size_t at = 1; at < blocks.size(); ++at)
        EXPECT_EQ(blocks[at].header.time, blocks[at - 1].header.time + 240'000) << "block " << at << " follows a gap";
}

TEST_F(TsTimingNetwork, DecodesNoCutOrDamagedSoundFrameIntoNoise)
{
    std::mt19937 random{16};
    size_t cut = 0, damaged = 0;
    Send(Mux({.framesPerPes = 3}), 6, 1, [&](Bytes& datagram, const UdpSender& to) {
        const uint32_t roll = random() % 1000;
        if (roll < 5)
        {
            ++cut;
            datagram.resize(1 + random() % 187);
        }
        else if (roll < 10)
        {
            ++damaged;
            datagram[random() % 4] ^= uint8_t(1 + random() % 255); // the packet header
        }
        to.Send(datagram);
    });
    Settle();
    EXPECT_GT(cut * damaged, 0u);
    ExpectPicturesOnTheirStamps(decoder->Frames(FRAME_KIND_VIDEO), Pictures("prog-a.yuv"), true);
    const SoundCheck sound =
        ExpectSoundOnItsStamps(decoder->Frames(FRAME_KIND_AUDIO), Samples(ReadMedia("prog-a.pcm")), 4);
    EXPECT_EQ(sound.matched, decoder->FrameCount(FRAME_KIND_AUDIO)) << "blocks of noise";
}

} // namespace
} // namespace test
