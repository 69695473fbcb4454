#pragma once

// The framing of codec-library streams, apart from any decoding, so that it can be checked alone. Every compressed
// picture or audio block is a codec frame: a 24-byte header that begins with the magic "QXVR", then its payload. A byte
// stream additionally arrives cut into transport packets, each behind an 8-byte header with a sequence number.
// Multi-byte fields are big-endian. No Windows header and no thread here.

#include "plugin/ByteReader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace framing
{

constexpr uint8_t kMagic[] = {'Q', 'X', 'V', 'R'};
constexpr size_t kFrameHeaderSize = 24;
constexpr size_t kPacketHeaderSize = 8;

enum MediaKind : uint8_t
{
    kMediaVideo = 1,
    kMediaAudio = 2,
};

/// The fields of a frame header that the decoders read.
struct CodecFrameHeader
{
    uint8_t mediaKind;      ///< byte 5
    uint8_t algorithm;      ///< byte 6
    uint8_t frameType;      ///< byte 7: 0 key frame, 1 and 2 other frames
    uint32_t payloadLength; ///< bytes 9 to 11
    uint16_t width;         ///< bytes 12, 13
    uint16_t height;        ///< bytes 14, 15
};

/// The header at the start of `bytes`; nothing when fewer than 24 bytes are given or the magic is missing.
std::optional<CodecFrameHeader> ReadFrameHeader(ByteSpan bytes);
bool StartsWithMagic(ByteSpan bytes);

struct CodecPacketHeader
{
    uint32_t sequence; ///< one more than the previous packet's, modulo 2^32
    uint16_t length;   ///< the whole packet, header included
};

/// From the first 8 bytes, which must be there.
CodecPacketHeader ReadPacketHeader(ByteSpan bytes);

/// Where the next frame of `kind` begins in `held`, scanning from the start: a header of another kind is passed over
/// by 12 bytes, anything else by one. A frame that could never fit `capacity` bytes is passed over as well. When no
/// header is found, the first position from which fewer than 25 bytes are left.
size_t ScanForFrame(ByteSpan held, uint8_t kind, size_t capacity);

/// One whole frame at the front of an assembly; its bytes stay valid until the assembly changes.
struct CodecFrame
{
    CodecFrameHeader header;
    ByteSpan payload;
    size_t size() const { return kFrameHeaderSize + payload.size(); }
};

/// Told of every lost packet: the last sequence number seen and the one that came.
using LossSink = std::function<void(uint32_t last, uint32_t received)>;

/// A byte buffer of fixed capacity that codec frames are collected in.
class Assembly
{
public:
    explicit Assembly(size_t capacity) : m_bytes(capacity) {}

    size_t Capacity() const { return m_bytes.size(); }
    size_t Held() const { return m_held; }
    ByteSpan Bytes() const { return {m_bytes.data(), m_held}; }
    void Append(ByteSpan bytes);
    void DropFront(size_t count);
    void Truncate(size_t size) { m_held = std::min(m_held, size); }
    void Clear() { m_held = 0; }

    /// Drops the bytes ahead of the next frame of `kind`, and gives that frame when it is all held. `dropped` tells
    /// how many bytes went.
    std::optional<CodecFrame> FindFrame(uint8_t kind, size_t* dropped = nullptr);

private:
    std::vector<uint8_t> m_bytes;
    size_t m_held = 0;
};

/// The video side of a byte stream: packet headers stripped, payloads joined, a lost packet discarding everything
/// held. Frames are taken with FindFrame and dropped with DropFront.
class VideoPacketStream
{
public:
    static constexpr size_t kCapacity = 0x200000;

    /// True for a chunk that begins with a packet that begins a video key frame.
    static bool StartsKeyFrame(ByteSpan chunk);

    /// False when the chunk would not fit the assembly: then the frame being assembled is discarded with the chunk's
    /// payload, and only the chunk's packet headers are taken.
    bool Input(ByteSpan chunk, const LossSink& onLoss);
    void Reset();
    Assembly& Frames() { return m_assembly; }

private:
    void HandleHeader(ByteSpan header, const LossSink& onLoss);

    Assembly m_assembly{kCapacity};
    uint32_t m_lastSequence = UINT32_MAX;
    bool m_firstPacket = true;
    uint8_t m_header[kPacketHeaderSize];
    size_t m_headerHeld = 0;
    size_t m_payloadLeft = 0;
};

/// The audio side: frames are collected only from a packet whose payload begins with the magic on, and only as far as
/// their headers say. A frame that is still incomplete when a packet is lost, a damaged packet comes or the next frame
/// begins is dropped, and nothing else. Without packet mode every byte is taken as it comes.
class AudioPacketStream
{
public:
    static constexpr size_t kCapacity = 0x40000;
    /// The packet header and the first 4 payload bytes are handled as one.
    static constexpr size_t kLeadSize = kPacketHeaderSize + 4;

    explicit AudioPacketStream(bool packetMode) : m_packetMode{packetMode} {}

    /// False, taking nothing, when the chunk would not fit the assembly.
    bool Input(ByteSpan chunk);
    /// As Input, for one whole frame without packet header: a frame that the last one began and that is still
    /// incomplete never completes, and goes first.
    bool InputFrame(ByteSpan frame);
    /// The next whole audio frame, now at the front, and kept there as the current block until DropBlock.
    std::optional<CodecFrame> FindFrame();
    /// Drops the current block, if there is one.
    void DropBlock();
    void Reset();
    size_t Held() const { return m_assembly.Held(); }

    /// Whether the current block has been reported; the mark goes with the block.
    bool BlockReported() const { return m_blockReported; }
    void MarkBlockReported() { m_blockReported = m_block > 0; }

private:
    void HandleLead(ByteSpan lead);
    /// Appends to the frame being collected, which ends where its header says.
    void Collect(ByteSpan bytes);
    void DropFront(size_t count);
    void DiscardPartialFrame();
    void LoseBlock();
    /// Where the next audio frame, whole or not, begins.
    size_t NextAudioFrame() const;

    bool m_packetMode;
    Assembly m_assembly{kCapacity};
    size_t m_block = 0; ///< bytes of the current block at the front
    bool m_blockReported = false;
    /// Where the frame being collected begins, which is incomplete (a complete one ends the collecting); without packet
    /// mode, where the last whole frame given began.
    std::optional<size_t> m_frameStart;
    uint32_t m_lastSequence = UINT32_MAX;
    bool m_firstPacket = true;
    uint8_t m_lead[kLeadSize];
    size_t m_leadHeld = 0;
    size_t m_payloadLeft = 0;
};

/// Voice frames: bytes 00 01, the payload length n in 16-bit words, one byte not read, then 2n bytes.
class VoiceStream
{
public:
    static constexpr size_t kCapacity = 0x4000;
    static constexpr size_t kHeaderSize = 4;

    /// False, taking nothing, when the bytes would not fit.
    bool Input(ByteSpan bytes);
    /// Drops the bytes ahead of the next frame mark and gives the frame (header and payload) when it is all held.
    std::optional<ByteSpan> FindFrame();
    void DropFront(size_t count) { m_assembly.DropFront(count); }
    void Reset() { m_assembly.Clear(); }
    size_t Held() const { return m_assembly.Held(); }

private:
    Assembly m_assembly{kCapacity};
};

} // namespace framing
