#include "player/nimbrel/Mpeg2Decoder.h"

#include "player/nimbrel/DecoderPictures.h"
#include "win/FaultGuard.h"
#include "win/Win32.h"

#include <cstring>
#include <stdexcept>

Mpeg2Decoder::Mpeg2Decoder()
{
    lib::RequireMpeg2();
    m_handle = lib::mpeg2_dec_create();
    if (!m_handle)
        throw std::runtime_error{"no MPEG-2 decoder"};
    lib::mpeg2_dec_init(m_handle);
    DecodedFrame scratch{};
    next(&scratch);
    m_ready = true;
}

Mpeg2Decoder::~Mpeg2Decoder()
{
    lib::mpeg2_dec_destroy(m_handle);
}

int Mpeg2Decoder::decode(const uint8_t* data, int length, DecodedFrame* out)
{
    if (!m_ready)
        return kVideoError;
    int accepted = -1;
    if (!win::FaultGuard([&] { accepted = lib::mpeg2_dec_input(m_handle, data, length); }))
    {
        reset();
        OutputDebugStringA("Nimbrel: MPEG2 Decoder exception!\r\n");
        return kVideoError;
    }
    if (accepted != MPEG2DEC_OK)
        return kVideoError;
    // Only a picture leaves input to drain: an error has restarted the decoder, which takes input again, so that one
    // bad picture cannot hold the stream for good.
    const int result = next(out);
    if (result == kVideoPicture)
        m_ready = false;
    return result;
}

int Mpeg2Decoder::next(DecodedFrame* out)
{
    const int result = Take(out);
    if (result == kVideoError)
        reset();
    return result;
}

int Mpeg2Decoder::Take(DecodedFrame* out)
{
    Mpeg2DecPicture picture{};
    for (;;)
    {
        int result = MPEG2DEC_FAILED;
        if (!win::FaultGuard([&] { result = lib::mpeg2_dec_frame(m_handle, &picture); }))
        {
            OutputDebugStringA("Nimbrel: MPEG2 Decoder exception!\r\n");
            result = MPEG2DEC_FAILED;
        }
        if (result == MPEG2DEC_AGAIN)
            continue;
        if (result == MPEG2DEC_NEED_INPUT)
        {
            m_ready = true;
            return kVideoNeedMore;
        }
        if (result != MPEG2DEC_OK)
            break;
        if (picture.width > kMaxWidth || picture.height > kMaxHeight)
            break;
        out->format = kFormatPlanar;
        out->width = static_cast<int32_t>(picture.width);
        out->height = static_cast<int32_t>(picture.height);
        out->interlace = picture.width >= kMaxWidth && picture.height >= kMaxHeight ? 2 : 0;
        out->stamp[0] = out->stamp[1] = 0;
        out->kind = picture.intra ? 1 : 2;
        SetPlanes(out, picture.planeY, picture.planeU, picture.planeV, static_cast<int32_t>(picture.strideY),
                  static_cast<int32_t>(picture.strideUV));
        return kVideoPicture;
    }
    return kVideoError;
}

int Mpeg2Decoder::decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out)
{
    const ByteSpan bytes = BlockBytes(block);
    const int result = decode(bytes.data(), static_cast<int>(bytes.size()), out);
    if (result != kVideoPicture)
    {
        if (result != kVideoNeedMore)
            reset();
        return result;
    }
    DecodedFrame scratch{};
    int drained = kVideoPicture;
    while (drained == kVideoPicture)
        drained = Take(&scratch);
    // The library's pictures live until its next input or restart, so only a restart needs a copy of the first, made
    // before the restart.
    if (drained != kVideoNeedMore)
    {
        KeepPicture(out);
        reset();
    }
    return kVideoPicture;
}

void Mpeg2Decoder::KeepPicture(DecodedFrame* picture)
{
    const size_t lumaSize = static_cast<size_t>(picture->width) * picture->height;
    const size_t chromaWidth = picture->width / 2;
    const size_t chromaHeight = picture->height / 2;
    m_kept.resize(lumaSize + 2 * chromaWidth * chromaHeight);
    uint8_t* target = m_kept.data();
    const auto copyPlane = [&](uint8_t*& plane, size_t width, size_t height, int32_t stride) {
        const uint8_t* const source = plane;
        plane = target;
        for (size_t row = 0; row < height; ++row, target += width)
            std::memcpy(target, source + row * stride, width);
    };
    copyPlane(picture->plane_y, picture->width, picture->height, picture->stride_y);
    copyPlane(picture->plane_u, chromaWidth, chromaHeight, picture->stride_uv);
    copyPlane(picture->plane_v, chromaWidth, chromaHeight, picture->stride_uv);
    picture->stride_y = picture->width;
    picture->stride_uv = static_cast<int32_t>(chromaWidth);
}

void Mpeg2Decoder::reset()
{
    lib::mpeg2_dec_init(m_handle);
    m_ready = true;
}
