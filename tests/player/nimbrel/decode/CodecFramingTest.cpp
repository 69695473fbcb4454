/*
 * Builds frames and packets byte by byte, feeds them to the video, audio and voice streams and
 * checks which frames come out. Payload makes the content, CodecFrame puts a 24-byte header before
 * it, and Packet or Packets add 8-byte headers with sequence numbers. Input takes the bytes,
 * FindFrame yields a whole frame or nothing, and DropFront or DropBlock removes a frame so that
 * the next one can be found. A jump in the sequence numbers means a loss, after which the bytes
 * held so far no longer count.
 */
#include "player/nimbrel/CodecFraming.h"
#include "tests/player/nimbrel/decode/CodecFraming.h"

#include <gtest/gtest.h>

namespace test
{
namespace
{

using framing::AudioPacketStream;
using framing::VideoPacketStream;
using framing::VoiceStream;

// Neighbouring bytes differ by 7 modulo 256, so Payload(5, 9) is 9, 16, 23, 30, 37. The marker
// "QXVR" cannot occur in such data, because the step from X to V is not 7.
Bytes Payload(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

Bytes PayloadOf(const framing::CodecFrame& frame)
{
    return {frame.payload.begin(), frame.payload.end()};
}

struct Losses
{
    // The returned sink keeps a pointer to this object, so the object must outlive the sink and
    // stay where it is.
    framing::LossSink Sink()
    {
        return [this](uint32_t last, uint32_t received) { seen.emplace_back(last, received); };
    }
    std::vector<std::pair<uint32_t, uint32_t>> seen;
};

TEST(VideoPacketStream, JoinsPacketsCutAnywhereIntoFrames)
{
    // The first frame is 324 bytes and makes five packets, 40 to 44; the second is 74 bytes and
    // fits into packet 45.
    const Bytes first = CodecFrame(framing::kMediaVideo, 1, 0, Payload(300, 1), 352, 288);
    const Bytes second = CodecFrame(framing::kMediaVideo, 1, 1, Payload(50, 2), 352, 288);
    uint32_t sequence = 40;
    Bytes stream;
    for (const Bytes& frame : {first, second})
        for (const Bytes& packet : Packets(frame, 77, &sequence))
            stream.insert(stream.end(), packet.begin(), packet.end());

    // A packet header split over two chunks (3 + 5 bytes among others) is joined.
    VideoPacketStream video;
    Losses losses;
    for (size_t offset = 0; offset < stream.size(); offset += 3)
        ASSERT_TRUE(
            video.Input(ByteSpan{stream}.subspan(offset, std::min<size_t>(3, stream.size() - offset)), losses.Sink()));
    EXPECT_TRUE(losses.seen.empty());
    auto frame = video.Frames().FindFrame(framing::kMediaVideo);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.width, 352);
    EXPECT_EQ(frame->header.frameType, 0);
    EXPECT_EQ(PayloadOf(*frame), Payload(300, 1));
    video.Frames().DropFront(frame->size());
    frame = video.Frames().FindFrame(framing::kMediaVideo);
    ASSERT_TRUE(frame);
    EXPECT_EQ(PayloadOf(*frame), Payload(50, 2));
}

TEST(VideoPacketStream, ALostPacketDiscardsWhatWasHeld)
{
    // The frame is 24 + 30 = 54 bytes, sent as 20, 20 and 14. Number 9 is skipped, so the 40 held
    // bytes go and the 14 of packet 10 stay; they contain no header, so no frame is found.
    const Bytes frame = CodecFrame(framing::kMediaVideo, 1, 1, Payload(30, 3));
    VideoPacketStream video;
    Losses losses;
    video.Input(Packet(7, frame.data(), 20), losses.Sink());
    video.Input(Packet(8, frame.data() + 20, 20), losses.Sink());
    EXPECT_EQ(video.Frames().Held(), 40u);
    video.Input(Packet(10, frame.data() + 40, 14), losses.Sink());
    EXPECT_EQ(losses.seen, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 10}}));
    EXPECT_EQ(video.Frames().Held(), 14u);
    EXPECT_FALSE(video.Frames().FindFrame(framing::kMediaVideo));
}

TEST(VideoPacketStream, SkipsOtherMediaAndFramesThatCouldNeverFit)
{
    Bytes held = CodecFrame(framing::kMediaAudio, 0, 0, Payload(8, 4));
    // Claims 16 MiB: it could never be held, so it must not stall the frames behind it.
    const Bytes huge = CodecFrame(framing::kMediaVideo, 1, 0, {});
    Bytes claim = huge;
    // The three length bytes now claim 16,777,215 payload bytes, though none follow the header.
    claim[9] = claim[10] = claim[11] = 0xFF;
    held.insert(held.end(), claim.begin(), claim.end());
    const Bytes video = CodecFrame(framing::kMediaVideo, 2, 1, Payload(10, 5));
    held.insert(held.end(), video.begin(), video.end());

    // The assembly is filled directly here, so the bytes carry no packet headers.
    framing::Assembly assembly{VideoPacketStream::kCapacity};
    assembly.Append(held);
    const auto frame = assembly.FindFrame(framing::kMediaVideo);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.algorithm, 2);
    EXPECT_EQ(PayloadOf(*frame), Payload(10, 5));
}

TEST(VideoPacketStream, KnowsAChunkThatBeginsAKeyFrameAndEndsAFrameThatOverflows)
{
    const Bytes key = CodecFrame(framing::kMediaVideo, 1, 0, Payload(40, 6));
    const Bytes other = CodecFrame(framing::kMediaVideo, 1, 1, Payload(40, 6));
    EXPECT_TRUE(VideoPacketStream::StartsKeyFrame(Packet(1, key.data(), key.size())));
    EXPECT_FALSE(VideoPacketStream::StartsKeyFrame(Packet(1, other.data(), other.size())));
    // With the first byte cut off, the packet's payload starts at "X", so the marker is not where
    // a key frame would have it.
    EXPECT_FALSE(VideoPacketStream::StartsKeyFrame(Packet(1, key.data() + 1, key.size() - 1)));

    VideoPacketStream video;
    // 65000 bytes plus the 8 of the packet header still fit the 16-bit length field, which ends at
    // 65535.
    const Bytes piece(65000, 0);
    for (uint32_t sequence = 0; sequence < 32; ++sequence)
        ASSERT_TRUE(video.Input(Packet(sequence, piece.data(), piece.size()), nullptr));
    const size_t held = video.Frames().Held();
    ASSERT_EQ(held, 32u * 65000);
    // A chunk that does not fit ends the frame that filled the assembly; its packet is still counted, so the next
    // packet is no loss and is taken.
    const Bytes refused = Packet(32, piece.data(), VideoPacketStream::kCapacity - held - 7);
    // The payload is 7 bytes smaller than the free room, but with its 8-byte header the chunk is
    // one byte larger, and that is enough for a refusal.
    EXPECT_FALSE(video.Input(refused, nullptr));
    EXPECT_EQ(video.Frames().Held(), 0u);
    int losses = 0;
    EXPECT_TRUE(video.Input(Packet(33, key.data(), key.size()), [&](uint32_t, uint32_t) { ++losses; }));
    EXPECT_EQ(losses, 0);
    EXPECT_TRUE(video.Frames().FindFrame(framing::kMediaVideo));
}

TEST(VideoPacketStream, DoesNotTrustALengthBelowTheHeader)
{
    const Bytes frame = CodecFrame(framing::kMediaVideo, 1, 1, Payload(30, 3));
    VideoPacketStream video;
    video.Input(Packet(1, frame.data(), 20), nullptr);
    // The length field says 3, less than the 8 header bytes. The numbers 1, 2 and 3 leave no gap,
    // so it is this field that costs the 20 held bytes.
    video.Input(Packet(2, nullptr, 0, 3), nullptr);
    EXPECT_EQ(video.Frames().Held(), 0u);
    video.Input(Packet(3, frame.data(), frame.size()), nullptr);
    EXPECT_TRUE(video.Frames().FindFrame(framing::kMediaVideo));
}

struct AudioCase
{
    const char* name;
    bool lose; ///< the second packet of the first frame goes missing
    size_t frames;
};

TEST(AudioPacketStream, CollectsFramesFromTheirFirstPacketAndDropsOnesWithAGap)
{
    // Cut at 30 bytes, the 64 of this frame make packets 100 to 102 and the 40 of the next make
    // 103 and 104. Without 101 the first frame cannot be completed, and the second starts afresh
    // at 103.
    const Bytes a = CodecFrame(framing::kMediaAudio, 1, 0, Payload(40, 1));
    const Bytes b = CodecFrame(framing::kMediaAudio, 2, 0, Payload(16, 2));
    for (const AudioCase& row : {AudioCase{"whole", false, 2}, AudioCase{"gap", true, 1}})
    {
        uint32_t sequence = 100;
        std::vector<Bytes> packets = Packets(a, 30, &sequence);
        if (row.lose)
            packets.erase(packets.begin() + 1);
        for (const Bytes& packet : Packets(b, 30, &sequence))
            packets.push_back(packet);

        AudioPacketStream audio{true};
        for (const Bytes& packet : packets)
            ASSERT_TRUE(audio.Input(packet));
        std::vector<Bytes> found;
        while (const auto frame = audio.FindFrame())
        {
            found.push_back(PayloadOf(*frame));
            // FindFrame returns the same frame until its block is dropped, so the loop would not
            // end without this.
            audio.DropBlock();
        }
        ASSERT_EQ(found.size(), row.frames) << row.name;
        EXPECT_EQ(found.back(), Payload(16, 2)) << row.name;
    }
}

TEST(AudioPacketStream, TheFirstPacketAfterAResetIsNoGap)
{
    const Bytes a = CodecFrame(framing::kMediaAudio, 1, 0, Payload(40, 1));
    AudioPacketStream audio{true};
    audio.Input(Packet(5, a.data(), 20));
    // The reset forgets both the 20 held bytes and number 5, so there is nothing left to compare
    // 900 with.
    audio.Reset();
    audio.Input(Packet(900, a.data(), a.size()));
    EXPECT_TRUE(audio.FindFrame());
}

TEST(AudioPacketStream, TakesFramesAsTheyComeWithoutPackets)
{
    const Bytes a = CodecFrame(framing::kMediaAudio, 4, 0, Payload(40, 1));
    AudioPacketStream audio{false};
    // Five bytes that begin no frame come first, and FindFrame has to pass over them.
    Bytes input = Payload(5, 9);
    input.insert(input.end(), a.begin(), a.end());
    ASSERT_TRUE(audio.Input(input));
    const auto frame = audio.FindFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.algorithm, 4);
    // The block stays at the front until it is dropped.
    EXPECT_TRUE(audio.FindFrame());
    audio.DropBlock();
    EXPECT_FALSE(audio.FindFrame());
    EXPECT_FALSE(audio.Input(Bytes(AudioPacketStream::kCapacity + 1, 0)));
}

TEST(VoiceStream, DropsGarbageAheadOfAFrameAndWaitsForAWholeOne)
{
    VoiceStream voice;
    // The last garbage byte equals the frame's first, but it is followed by 0x00 and not 0x01, so
    // it starts no frame. The three bytes go and the 7 that belong to the unfinished frame stay.
    const Bytes garbage{0x55, 0x01, 0x00};
    Bytes frame{0x00, 0x01, 2, 0x00, 1, 2, 3, 4};
    Bytes input = garbage;
    input.insert(input.end(), frame.begin(), frame.end() - 1);
    ASSERT_TRUE(voice.Input(input));
    EXPECT_FALSE(voice.FindFrame());
    EXPECT_EQ(voice.Held(), frame.size() - 1);
    voice.Input(Bytes{frame.back()});
    const auto found = voice.FindFrame();
    ASSERT_TRUE(found);
    EXPECT_EQ(Bytes(found->begin(), found->end()), frame);
}

} // namespace
} // namespace test
