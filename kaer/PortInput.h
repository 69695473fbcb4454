#pragma once

// What a play port does with its input: split the byte stream into packets, drop what its rules drop, join video
// packets into frames and queue every finished frame and every audio packet. No Windows header: the port's threads
// are reached through PortInputTarget.

#include "kaer/FrameNumbering.h"
#include "kaer/PacketSplitter.h"

#include <cstdint>
#include <vector>

namespace kaer
{

/// The largest frame a port joins, and the largest split packet it holds.
constexpr size_t kPortFrameCapacity = 131072;
/// Head of a queue entry: uint32 length L, uint32 time; the L bytes follow.
constexpr size_t kEntryHeadSize = 8;

/// The port as its input sees it.
class PortInputTarget
{
public:
    virtual bool IsLive() const = 0;
    virtual int32_t FramesQueued() const = 0;
    virtual bool IsSoundOn() const = 0;
    /// G.711 bytes after the payload's start code.
    virtual void EnqueueAudio(ByteSpan samples, uint32_t time) = 0;
    /// A whole queue entry, head and frame; lost when the queue is full.
    virtual void QueueFrame(const uint8_t* entry, size_t size) = 0;

protected:
    ~PortInputTarget() = default;
};

/// The input state of one port. One caller at a time.
class CPortInput
{
public:
    CPortInput();

    /// Forgets the split packet and the frame being joined, and waits for a key frame.
    void Reset();
    /// Takes one piece of the stream.
    void Input(ByteSpan data, PortInputTarget& target);

    bool WaitingForKey() const { return m_waitForKey; }

private:
    void Deliver(ByteSpan packet, PortInputTarget& target);
    /// True when video must wait for a key frame.
    bool AssembleVideoFrame(ByteSpan payload, uint16_t frame, uint16_t packet, uint32_t time, PortInputTarget& target);

    PacketSplitter m_splitter{kPortFrameCapacity};
    std::vector<uint8_t> m_entry; ///< the head of a queue entry, then the frame being joined
    size_t m_frameBytes = 0;
    FrameNumbering m_numbering;
    bool m_waitForKey = true;
};

} // namespace kaer
