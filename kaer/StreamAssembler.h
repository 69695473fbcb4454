#pragma once

#include "kaer/FrameNumbering.h"
#include "kaer/PacketSplitter.h"

#include <vector>

namespace kaer
{

constexpr size_t kStreamBufferSize = 65536;

/// The rules of one channel's media: packets split across chunks are joined, video packets of one frame become one
/// frame, a gap in the numbering drops video until the next key frame, and each audio packet and each whole frame
/// goes to `Deliver`. No Windows header, no lock: the owner serialises the calls.
class CStreamAssembler
{
public:
    using Deliver = void (*)(void* context, ByteSpan data, bool isKey, uint8_t type);

    CStreamAssembler(Deliver deliver, void* context) : m_deliver{deliver}, m_context{context} {}

    /// The two 64 KiB buffers exist between these; Free also forgets what was held.
    void Allocate();
    void Free();
    bool Allocated() const { return m_splitter.Allocated(); }
    /// As made: no buffers, nothing held, no frame numbers, not waiting for a key frame.
    void Reset();

    /// One chunk of the channel's stream of media packets.
    void Reassemble(ByteSpan chunk);
    /// One whole video packet; 1 when video must wait for a key frame.
    int32_t AssembleFrame(ByteSpan packet);

    bool WaitingForKey() const { return m_waitForKey; }

private:
    void DeliverPacket(ByteSpan packet);

    Deliver m_deliver;
    void* m_context;
    PacketSplitter m_splitter{kStreamBufferSize};
    std::vector<uint8_t> m_frame;
    size_t m_frameHeld = 0;
    FrameNumbering m_numbering;
    bool m_waitForKey = false;
};

} // namespace kaer
