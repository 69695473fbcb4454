#include "codecs/MPEG2_Dec/Mpeg2Decoder.h"

namespace mpeg2
{

std::unique_ptr<Mpeg2Decoder> Mpeg2Decoder::Create()
{
    auto decoder = av::VideoDecoder::Create(av::Codec::Mpeg2Video);
    if (!decoder)
        return nullptr;
    return std::unique_ptr<Mpeg2Decoder>{new Mpeg2Decoder{std::move(decoder)}};
}

void Mpeg2Decoder::Init()
{
    m_decoder->Reset();
    m_queue.Clear();
    m_given = 0;
}

int Mpeg2Decoder::Input(const uint8_t* data, int length)
{
    m_queue.GiveBack();
    if (length > 0)
        m_decoder->Feed({data, static_cast<size_t>(length)}, av::kNoTime, m_queue.Sink());
    return MPEG2DEC_OK;
}

int Mpeg2Decoder::Frame(Mpeg2DecPicture& picture)
{
    const av::Picture* next = m_queue.Take();
    if (!next)
        return MPEG2DEC_NEED_INPUT;
    picture = Mpeg2DecPicture{
        .number = ++m_given,
        .width = static_cast<uint32_t>(next->width),
        .height = static_cast<uint32_t>(next->height),
        .intra = next->keyFrame ? 1u : 0u,
        .planeY = next->planes[0],
        .planeU = next->planes[1],
        .planeV = next->planes[2],
        .strideY = static_cast<uint32_t>(next->strides[0]),
        .strideUV = static_cast<uint32_t>(next->strides[1]),
        .interlaced = next->interlaced ? 1u : 0u,
        .topFieldFirst = next->topFieldFirst ? 1u : 0u,
    };
    return MPEG2DEC_OK;
}

} // namespace mpeg2
