#include "decoders/ts/AudioFrames.h"

#include <gtest/gtest.h>

namespace test
{
namespace
{

/// An MPEG-1 layer II frame at 48 kHz and 192 kbit/s: 576 bytes, each after the header its own.
std::vector<uint8_t> Frame(uint8_t fill)
{
    std::vector<uint8_t> frame(576, fill);
    frame[0] = 0xFF;
    frame[1] = 0xFD;
    frame[2] = 0xA4;
    frame[3] = 0x00;
    return frame;
}

std::vector<std::pair<uint8_t, std::optional<int64_t>>> TakeAll(AudioFrames& frames)
{
    std::vector<std::pair<uint8_t, std::optional<int64_t>>> taken;
    while (const auto frame = frames.Next())
    {
        EXPECT_EQ(frame->bytes.size(), 576u);
        taken.emplace_back(frame->bytes[4], frame->stamp);
    }
    return taken;
}

TEST(AudioFrames, HandOnWholeFramesWithTheStampOfThePesTheyBeginIn)
{
    AudioFrames frames;
    std::vector<uint8_t> pes;
    for (const uint8_t fill : {1, 2, 3})
    {
        const auto frame = Frame(fill);
        pes.insert(pes.end(), frame.begin(), frame.end());
    }
    // Garbage that looks like a header first; the second PES packet begins in the middle of the third frame.
    std::vector<uint8_t> garbage{0x12, 0xFF, 0xFD, 0xA4, 0x00, 0x55};
    frames.Add(garbage, 100);
    frames.Add(std::span{pes}.first(1500), 1000);
    frames.Add(std::span{pes}.subspan(1500), 2000);
    const auto next = Frame(4);
    frames.Add(next, 3000);
    using Taken = std::vector<std::pair<uint8_t, std::optional<int64_t>>>;
    // The first frame waits for the next to confirm it; once in step, each goes as soon as it is whole. The second
    // PES packet has no frame of its own, so its stamp is no frame's.
    EXPECT_EQ(TakeAll(frames), (Taken{{1, 1000}, {2, std::nullopt}, {3, std::nullopt}, {4, 3000}}));

    // Bytes lost within the next frame: it is dropped, and frames are found again where two follow each other.
    const auto cut = Frame(9);
    frames.Add(std::span{cut}.first(100), std::nullopt);
    frames.Lose();
    frames.Add(std::span{cut}.subspan(300), 4000);
    for (const uint8_t fill : {5, 6})
    {
        const auto frame = Frame(fill);
        frames.Add(frame, fill == 5 ? std::optional<int64_t>{5000} : std::nullopt);
    }
    EXPECT_EQ(TakeAll(frames), (Taken{{5, 5000}, {6, std::nullopt}}));
}

TEST(AudioFrames, TellTheLengthsOfSoundHeadersOnly)
{
    struct Case
    {
        std::vector<uint8_t> header;
        size_t length;
    };
    const Case cases[] = {
        {{0xFF, 0xFD, 0xA4, 0x00}, 576}, // MPEG-1 layer II, 192 kbit/s, 48 kHz
        {{0xFF, 0xFB, 0x92, 0x00}, 418}, // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, padded
        {{0xFF, 0xF3, 0x84, 0xC0}, 192}, // MPEG-2 layer III, 64 kbit/s, 24 kHz
        {{0xFF, 0xFD, 0x04, 0x00}, 0},   // free format
        {{0xFF, 0xFD, 0xF4, 0x00}, 0},   // forbidden bit rate
        {{0xFF, 0xFD, 0xAC, 0x00}, 0},   // reserved sampling rate
        {{0xFF, 0xF9, 0xA4, 0x00}, 0},   // reserved layer
        {{0xFF, 0xEB, 0x92, 0x00}, 0},   // reserved version
        {{0xFF, 0xFD, 0xA4, 0x02}, 0},   // reserved emphasis
        {{0xFE, 0xFD, 0xA4, 0x00}, 0},   // no sync
    };
    for (const Case& one : cases)
        EXPECT_EQ(AudioFrames::FrameLength(one.header), one.length) << int(one.header[1]) << ' ' << int(one.header[2]);
}

} // namespace
} // namespace test
