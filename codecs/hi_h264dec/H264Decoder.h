#pragma once

#include "codecs/av/VideoDecoder.h"
#include "codecs/hi_h264dec/HiH264Dec.h"

#include <deque>
#include <memory>
#include <vector>

/// The object behind a decoder handle: libavcodec's H.264 decoder, with the pictures it puts out kept in buffers of
/// its own until the next call, so that the record's planes stay valid in between.
struct H264Decoder
{
    /// Null when the attributes are unknown or libavcodec gives no decoder.
    static std::unique_ptr<H264Decoder> Create(const H264DecAttr& attributes);

    /// Fills `picture` when a picture is ready, the oldest first.
    bool DecodeAu(const uint8_t* unit, uint32_t length, H264DecPicture& picture);

private:
    struct OwnedPicture
    {
        int32_t width = 0;
        int32_t height = 0;
        uint32_t info = 0;
        std::vector<uint8_t> planes[3]; ///< Y, Cb, Cr, each line directly after the last
    };

    explicit H264Decoder(std::unique_ptr<av::VideoDecoder> decoder) : m_decoder{std::move(decoder)} {}
    void Keep(const av::Picture& picture);
    void Present(H264DecPicture& picture);

    std::unique_ptr<av::VideoDecoder> m_decoder;
    std::deque<OwnedPicture> m_ready; ///< decoded, not yet handed out
    OwnedPicture m_current;           ///< the picture whose planes the caller holds
    std::vector<OwnedPicture> m_spare;
};
