#include "codecs/av/PictureQueue.h"

#include <algorithm>
#include <cstring>

namespace av
{

void PictureQueue::Push(const Picture& picture)
{
    const int32_t widths[] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
    const int32_t heights[] = {picture.height, (picture.height + 1) / 2, (picture.height + 1) / 2};
    size_t size = 0;
    for (int plane = 0; plane < 3; ++plane)
        size += static_cast<size_t>(widths[plane]) * heights[plane];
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
    slot->bytes.resize(size);

    slot->picture = picture;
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
    m_waitingBytes -= m_waiting.front()->bytes.size();
    m_lent.push_back(std::move(m_waiting.front()));
    m_waiting.pop_front();
    return &m_lent.back()->picture;
}

void PictureQueue::GiveBack()
{
    for (auto& slot : m_lent)
        m_free.push_back(std::move(slot));
    m_lent.clear();
}

void PictureQueue::Clear()
{
    GiveBack();
    for (auto& slot : m_waiting)
        m_free.push_back(std::move(slot));
    m_waiting.clear();
    m_waitingBytes = 0;
}

} // namespace av
