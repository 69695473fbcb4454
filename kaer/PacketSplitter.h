#pragma once

// Cutting a byte stream of Kaer media packets (a KaerMediaHeader and its payload, which begins with 00 00 00 01)
// into whole packets, however the stream is cut into chunks. Shared by the channel streams and the play ports.

#include "plugin/ByteReader.h"

#include <cstdint>
#include <vector>

namespace kaer
{

constexpr size_t kMediaHeaderSize = 12;
/// A header and the payload's start code: what must be there before a packet can be judged.
constexpr size_t kPacketProbeSize = 16;
constexpr uint8_t kSequenceParameterSet = 0x67;
/// Types 0 to 10 are video, 11 to 255 audio.
constexpr uint8_t kLastVideoType = 10;

/// True when a start code 00 00 00 01 lies at `offset`.
bool StartCodeAt(ByteSpan bytes, size_t offset);
/// Header and payload length of the packet that begins `bytes` (which holds at least its header).
size_t PacketLength(ByteSpan bytes);
/// A packet, or a joined frame, that begins with a sequence parameter set: its first NAL byte is 0x67.
bool IsKeyPacket(ByteSpan packet);
/// The packet's time in hundredths of a second (see KaerMediaTime).
uint32_t PacketTime(ByteSpan packet);

/// When nothing is held: a chunk whose first packet has no start code is taken from 12 bytes before the first start
/// code at offset 12 or later. Empty when there is none: the chunk is lost.
ByteSpan Resynchronise(ByteSpan chunk);

/// Holds the one packet that is split across chunks.
class PacketSplitter
{
public:
    using Sink = void (*)(void* context, ByteSpan packet);

    enum class Outcome
    {
        Taken,      ///< every whole packet was delivered; a bad packet in the middle of a chunk loses the rest of it
        HeldCorrupt ///< the held packet had no start code or could not be held: it is lost with the rest of the chunk
    };

    /// `capacity` bytes hold a split packet; a split packet longer than that is lost as a corrupt one.
    explicit PacketSplitter(size_t capacity) : m_capacity{capacity} {}

    /// The buffer exists only between these two. Free also forgets what was held.
    void Allocate();
    void Free();
    bool Allocated() const { return !m_buffer.empty(); }

    size_t Held() const { return m_held; }
    void Clear() { m_held = 0; }

    /// Takes a chunk that has been resynchronised when nothing was held. Each whole packet goes to `sink`, in order,
    /// as a span that is valid during that call only. Needs the buffer.
    Outcome Split(ByteSpan chunk, Sink sink, void* context);

    template <class Deliver>
    Outcome Split(ByteSpan chunk, Deliver& deliver)
    {
        return Split(
            chunk, [](void* self, ByteSpan packet) { (*static_cast<Deliver*>(self))(packet); }, &deliver);
    }

    /// Resynchronises when nothing is held, then splits.
    template <class Deliver>
    Outcome Feed(ByteSpan chunk, Deliver& deliver)
    {
        if (m_held == 0)
            chunk = Resynchronise(chunk);
        return chunk.empty() ? Outcome::Taken : Split(chunk, deliver);
    }

private:
    void Append(ByteSpan bytes);

    size_t m_capacity;
    std::vector<uint8_t> m_buffer;
    size_t m_held = 0;
};

} // namespace kaer
