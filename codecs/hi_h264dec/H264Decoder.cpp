#include "codecs/hi_h264dec/H264Decoder.h"

#include <algorithm>

namespace
{

/// Pictures that may wait for the caller; more only come when libavcodec drains a burst.
constexpr size_t kMaxReady = 16;

} // namespace

std::unique_ptr<H264Decoder> H264Decoder::Create(const H264DecAttr& attributes)
{
    if (attributes.format != 0)
        return nullptr;
    auto decoder = av::VideoDecoder::Create(av::Codec::H264, static_cast<int>(std::max(attributes.threads, 1u)));
    if (!decoder)
        return nullptr;
    return std::unique_ptr<H264Decoder>{new H264Decoder{std::move(decoder)}};
}

bool H264Decoder::DecodeAu(const uint8_t* unit, uint32_t length, H264DecPicture& picture)
{
    const bool decoded =
        m_decoder->Decode({unit, length}, av::kNoTime, [this](const av::Picture& output) { Keep(output); });
    if (!m_ready.empty())
        Present(picture);
    return decoded;
}

void H264Decoder::Keep(const av::Picture& picture)
{
    if (m_ready.size() == kMaxReady)
        m_ready.pop_front();
    OwnedPicture kept;
    if (!m_spare.empty())
    {
        kept = std::move(m_spare.back());
        m_spare.pop_back();
    }
    kept.width = picture.width;
    kept.height = picture.height;
    kept.info = (picture.keyFrame ? HI_H264_INFO_KEY : 0) | (picture.interlaced ? HI_H264_INFO_INTERLACED : 0) |
                (picture.interlaced && picture.topFieldFirst ? HI_H264_INFO_TOP_FIRST : 0);
    for (int plane = 0; plane < 3; ++plane)
    {
        const int32_t width = plane == 0 ? picture.width : picture.width / 2;
        const int32_t height = plane == 0 ? picture.height : picture.height / 2;
        auto& bytes = kept.planes[plane];
        bytes.resize(static_cast<size_t>(width) * height);
        for (int32_t row = 0; row < height; ++row)
            std::copy_n(picture.planes[plane] + static_cast<ptrdiff_t>(row) * picture.strides[plane], width,
                        bytes.data() + static_cast<size_t>(row) * width);
    }
    m_ready.push_back(std::move(kept));
}

void H264Decoder::Present(H264DecPicture& picture)
{
    m_spare.push_back(std::move(m_current));
    m_current = std::move(m_ready.front());
    m_ready.pop_front();
    picture.y = m_current.planes[0].data();
    picture.u = m_current.planes[1].data();
    picture.v = m_current.planes[2].data();
    picture.width = m_current.width;
    picture.height = m_current.height;
    picture.lumaStride = m_current.width;
    picture.chromaStride = m_current.width / 2;
    picture.field = 0;
    picture.info = m_current.info;
    picture.ready = 1;
}
