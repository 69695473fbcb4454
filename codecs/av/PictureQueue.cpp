/*
 * Keeps decoded pictures after the decoder's callback has returned. A slot moves from the free
 * list to the waiting ones in Push, to the lent ones in Take, and back in GiveBack or Clear. The
 * byte limit weighs waiting pictures only, not lent ones.
 */
#include "codecs/av/PictureQueue.h"

#include <algorithm>
#include <cstring>

namespace av
{

void PictureQueue::Push(const Picture& picture)
{
    // Chroma sides round up, so 5 by 3 needs 15 + 6 + 6 = 27 bytes.
    const int32_t widths[] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
    const int32_t heights[] = {picture.height, (picture.height + 1) / 2, (picture.height + 1) / 2};
    size_t size = 0;
    for (int plane = 0; plane < 3; ++plane)
        size += static_cast<size_t>(widths[plane]) * heights[plane];
    // The sides are tested first because size means nothing when one is negative. The min keeps
    // the subtraction from wrapping.
    if (picture.width <= 0 || picture.height <= 0 || size > m_limit - std::min(m_limit, m_waitingBytes))
    {
        ++m_dropped;
        return;
    }
    std::unique_ptr<Slot> slot;
    if (m_free.empty())
    {
        slot = std::make_unique<Slot>();
    }
    else
    {
        slot = std::move(m_free.back());
        m_free.pop_back();
    }
    slot->size = size;
    slot->picture = picture;
    // The decoder clears and reuses that frame after the callback, so the pointer must not be
    // kept.
    slot->picture.frame = nullptr;
    // A reference shares the decoder's buffers without a copy; the decoder decodes into others while it is held.
    if (picture.frame && slot->reference && av_frame_ref(slot->reference.get(), picture.frame) >= 0)
    {
        m_waitingBytes += size;
        m_waiting.push_back(std::move(slot));
        return;
    }
    slot->bytes.resize(size);
    uint8_t* out = slot->bytes.data();
    for (int plane = 0; plane < 3; ++plane)
    {
        slot->picture.planes[plane] = out;
        slot->picture.strides[plane] = widths[plane];
        for (int32_t row = 0; row < heights[plane]; ++row, out += widths[plane])
            std::memcpy(out, picture.planes[plane] + static_cast<ptrdiff_t>(row) * picture.strides[plane],
                        static_cast<size_t>(widths[plane]));
    }
    m_waitingBytes += size;
    m_waiting.push_back(std::move(slot));
}

const Picture* PictureQueue::Take()
{
    if (m_waiting.empty())
        return nullptr;
    m_waitingBytes -= m_waiting.front()->size;
    m_lent.push_back(std::move(m_waiting.front()));
    m_waiting.pop_front();
    // Slots move by pointer, so this address holds even when m_lent grows.
    return &m_lent.back()->picture;
}

void PictureQueue::Free(std::unique_ptr<Slot> slot)
{
    // Lets the decoder reuse its buffers; bytes keeps its capacity for a later copy.
    if (slot->reference)
        av_frame_unref(slot->reference.get());
    m_free.push_back(std::move(slot));
}

void PictureQueue::GiveBack()
{
    for (auto& slot : m_lent)
        Free(std::move(slot));
    m_lent.clear();
}

void PictureQueue::Clear()
{
    GiveBack();
    for (auto& slot : m_waiting)
        Free(std::move(slot));
    m_waiting.clear();
    m_waitingBytes = 0;
}

} // namespace av
