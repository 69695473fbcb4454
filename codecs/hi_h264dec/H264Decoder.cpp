/*
 * Decodes one access unit a call and hands out at most one picture, through a queue that takes up
 * the difference when a unit completes several or none. The planes in the record stay the queue's,
 * which fixes the order: give back, decode, take.
 */
#include "codecs/hi_h264dec/H264Decoder.h"

#include <algorithm>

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
    // The picture handed out by the last call is the caller's until now.
    m_queue.GiveBack();
    const bool decoded = m_decoder->Decode({unit, length}, av::kNoTime, m_queue.Sink());
    const av::Picture* next = m_queue.Take();
    // The record stays untouched here, `ready` included, so a value the caller left in it survives
    // the call.
    if (!next)
        return decoded;
    picture.y = next->planes[0];
    picture.u = next->planes[1];
    picture.v = next->planes[2];
    picture.width = next->width;
    picture.height = next->height;
    picture.lumaStride = next->strides[0];
    picture.chromaStride = next->strides[1];
    picture.field = 0;
    // An interlaced key picture with its top field first gives 1 | 2 | 4 = 7.
    picture.info = (next->keyFrame ? HI_H264_INFO_KEY : 0) | (next->interlaced ? HI_H264_INFO_INTERLACED : 0) |
                   (next->interlaced && next->topFieldFirst ? HI_H264_INFO_TOP_FIRST : 0);
    picture.ready = 1;
    return decoded;
}
