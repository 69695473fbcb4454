#pragma once

#include "codecs/av/PictureQueue.h"
#include "codecs/hi_h264dec/HiH264Dec.h"

#include <memory>

/// The object behind a decoder handle: libavcodec's H.264 decoder, with the pictures it puts out queued until they are
/// handed out, one a call; the picture handed out last stays valid until the next call.
struct H264Decoder
{
    /// Null when the attributes are unknown or libavcodec gives no decoder.
    static std::unique_ptr<H264Decoder> Create(const H264DecAttr& attributes);

    /// Fills `picture` when a picture is ready, the oldest first.
    bool DecodeAu(const uint8_t* unit, uint32_t length, H264DecPicture& picture);

private:
    explicit H264Decoder(std::unique_ptr<av::VideoDecoder> decoder) : m_decoder{std::move(decoder)} {}

    /// Far more than the pictures that libavcodec completes at once; the pictures beyond it are dropped.
    static constexpr size_t kQueueLimit = 32 << 20;

    std::unique_ptr<av::VideoDecoder> m_decoder;
    av::PictureQueue m_queue{kQueueLimit};
};
