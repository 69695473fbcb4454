#pragma once

#include "codecs/av/Context.h"
#include "codecs/av/VideoDecoder.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace av
{

/// Pictures kept beyond the decoder's callback: taken in as they come, taken out in order, and lent until they are
/// given back. Slots are reused, so a steady stream allocates nothing. For one thread at a time.
class PictureQueue
{
public:
    /// At most `limit` bytes of pictures wait; further ones are dropped (and counted).
    explicit PictureQueue(size_t limit) : m_limit{limit} {}

    /// Keeps the picture: a reference to libavcodec's frame where it has one, whose buffers the decoder then leaves
    /// alone, else a copy with compact planes (strides of its width and half its width, rounded up).
    void Push(const Picture& picture);
    /// The oldest waiting picture, now lent: it stays valid until GiveBack or Clear. Null when none waits.
    const Picture* Take();
    /// Ends every loan.
    void GiveBack();
    /// Forgets the waiting pictures too.
    void Clear();

    size_t Waiting() const { return m_waiting.size(); }
    uint64_t Dropped() const { return m_dropped; }
    /// A sink for the decoder that pushes here.
    VideoDecoder::PictureSink Sink()
    {
        return [this](const Picture& picture) { Push(picture); };
    }

private:
    struct Slot
    {
        std::vector<uint8_t> bytes;
        FramePointer reference{av_frame_alloc()};
        size_t size = 0; ///< of the picture's samples
        Picture picture;
    };

    /// Lets go of the slot's frame and keeps the slot for another picture.
    void Free(std::unique_ptr<Slot> slot);

    size_t m_limit;
    size_t m_waitingBytes = 0;
    uint64_t m_dropped = 0;
    std::deque<std::unique_ptr<Slot>> m_waiting;
    std::vector<std::unique_ptr<Slot>> m_lent;
    std::vector<std::unique_ptr<Slot>> m_free;
};

} // namespace av
