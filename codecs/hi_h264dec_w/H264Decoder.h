#pragma once

#include "codecs/av/PictureQueue.h"
#include "codecs/hi_h264dec_w/Hi264Dec.h"

#include <memory>

namespace hi264
{

/// The decoder behind one handle: libavcodec's H.264 decoder behind its parser, pictures queued until they are asked
/// for, interlaced frames handed out field by field.
class H264Decoder
{
public:
    /// Null for attributes that it cannot meet.
    static std::unique_ptr<H264Decoder> Create(const Hi264DecAttributes& attributes);

    /// As Hi264DecFrame.
    int Frame(const uint8_t* data, uint32_t length, uint64_t time, Hi264DecPicture& picture, uint32_t flags);

private:
    H264Decoder(std::unique_ptr<av::VideoDecoder> decoder, uint32_t maxWidth, uint32_t maxHeight);
    void Describe(const av::Picture& source, Hi264Field field, Hi264DecPicture& picture) const;

    /// Far more than any input of a live stream completes; the pictures beyond it are dropped.
    static constexpr size_t kQueueLimit = 32 << 20;

    std::unique_ptr<av::VideoDecoder> m_decoder;
    uint32_t m_maxWidth;
    uint32_t m_maxHeight;
    av::PictureQueue m_queue{kQueueLimit};
    /// The interlaced picture whose first field went out last, until its second field goes.
    const av::Picture* m_pendingField = nullptr;
};

} // namespace hi264
