/*
 * Turns one channel's stream chunks into deliveries. Reassemble feeds the splitter, which hands
 * each joined packet to DeliverPacket; audio goes straight out, while video passes through
 * AssembleFrame and gathers in m_frame. A frame is delivered only when the first packet of the
 * next one arrives. Any loss sets m_waitForKey, and video is then dropped until a key packet.
 * Allocate must come before Reassemble, which otherwise ignores its input.
 */
#include "kaer/StreamAssembler.h"

#include <algorithm>

namespace kaer
{

void CStreamAssembler::Allocate()
{
    m_splitter.Allocate();
    m_frame.resize(kStreamBufferSize);
}

void CStreamAssembler::Free()
{
    m_splitter.Free();
    // Swapping with an empty vector releases the memory, which clear would keep as capacity.
    std::vector<uint8_t>{}.swap(m_frame);
    m_frameHeld = 0;
}

void CStreamAssembler::Reset()
{
    Free();
    m_numbering = {};
    m_waitForKey = false;
}

void CStreamAssembler::Reassemble(ByteSpan chunk)
{
    if (!Allocated())
        return;
    auto deliver = [this](ByteSpan packet) { DeliverPacket(packet); };
    if (m_splitter.Feed(chunk, deliver) == PacketSplitter::Outcome::HeldCorrupt)
        m_waitForKey = true;
}

void CStreamAssembler::DeliverPacket(ByteSpan packet)
{
    const uint8_t type = packet[9];
    if (type > kLastVideoType)
    {
        m_deliver(m_context, packet, false, type);
        return;
    }
    if (m_waitForKey && !IsKeyPacket(packet))
        return;
    // A result of 1 starts the wait, and 0 after a key packet ends it.
    m_waitForKey = AssembleFrame(packet) != 0;
}

int32_t CStreamAssembler::AssembleFrame(ByteSpan packet)
{
    ByteReader in{packet};
    const uint16_t frame = in.U16();
    const uint16_t number = in.U16();
    const bool key = IsKeyPacket(packet);
    if (m_waitForKey)
    {
        // The part held from before the loss can no longer be completed, so it is discarded.
        m_frameHeld = 0;
        if (!key)
            return 1;
    }
    const FrameNumbering::Place place = m_numbering.Locate(frame, number, key, m_frameHeld);
    if (place == FrameNumbering::Place::Gap)
        return 1;

    if (place == FrameNumbering::Place::SameFrame)
    {
        // Only the first packet keeps its header; later ones add just their payload.
        const ByteSpan part = m_frameHeld == 0 ? packet : packet.subspan(kMediaHeaderSize);
        // With 65000 bytes held, a 600-byte part would pass 65536, so video waits for a key frame
        // instead.
        if (m_frameHeld + part.size() > m_frame.size())
            return 1;
        std::copy(part.begin(), part.end(), m_frame.begin() + static_cast<ptrdiff_t>(m_frameHeld));
        m_frameHeld += part.size();
        m_numbering.Took(frame, number);
        return 0;
    }

    // The next frame begins: the one held is complete.
    const uint16_t payload = static_cast<uint16_t>(m_frameHeld - kMediaHeaderSize);
    // Patches the first packet's header to describe the joined frame. This must precede Took,
    // while m_numbering still stands at the held frame. A full buffer of 65536 bytes less the
    // 12-byte header gives 65524, which still fits the 16-bit length.
    m_frame[2] = static_cast<uint8_t>(m_numbering.Frame());
    m_frame[3] = static_cast<uint8_t>(m_numbering.Frame() >> 8);
    m_frame[10] = static_cast<uint8_t>(payload);
    m_frame[11] = static_cast<uint8_t>(payload >> 8);
    const ByteSpan whole{m_frame.data(), m_frameHeld};
    // Delivered before the copy below, because the view points into m_frame and the new packet
    // overwrites it.
    m_deliver(m_context, whole, IsKeyPacket(whole), m_frame[9]);

    m_numbering.Took(frame, number);
    if (packet.size() > m_frame.size())
    {
        m_frameHeld = 0;
        return 1;
    }
    std::copy(packet.begin(), packet.end(), m_frame.begin());
    m_frameHeld = packet.size();
    return 0;
}

} // namespace kaer
