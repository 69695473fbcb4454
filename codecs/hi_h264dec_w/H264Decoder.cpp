/*
 * Turns stream bytes into a queue of pictures and hands out one frame or field a call. New bytes
 * are decoded first, whatever is handed out afterwards, so input is taken in even while a second
 * field is due. An interlaced frame takes two calls, and m_pendingField carries it from the first
 * to the second.
 */
#include "codecs/hi_h264dec_w/H264Decoder.h"

#include <utility>

namespace hi264
{

std::unique_ptr<H264Decoder> H264Decoder::Create(const Hi264DecAttributes& attributes)
{
    if (attributes.outputFormat != kHi264OutputPlanar420 || attributes.streamType != kHi264StreamByteStream ||
        attributes.maxWidthMbs == 0 || attributes.maxWidthMbs > kHi264MaxMacroblocks || attributes.maxHeightMbs == 0 ||
        attributes.maxHeightMbs > kHi264MaxMacroblocks)
        return nullptr;
    auto decoder = av::VideoDecoder::Create(av::Codec::H264);
    if (!decoder)
        return nullptr;
    // The limits are kept in pixels: 120 by 68 macroblocks admit pictures up to 1920 by 1088.
    return std::unique_ptr<H264Decoder>{
        new H264Decoder{std::move(decoder), attributes.maxWidthMbs * 16, attributes.maxHeightMbs * 16}};
}

H264Decoder::H264Decoder(std::unique_ptr<av::VideoDecoder> decoder, uint32_t maxWidth, uint32_t maxHeight)
    : m_decoder{std::move(decoder)}, m_maxWidth{maxWidth}, m_maxHeight{maxHeight}
{
}

int H264Decoder::Frame(const uint8_t* data, uint32_t length, uint64_t time, Hi264DecPicture& picture, uint32_t flags)
{
    // Oversized pictures are dropped before the queue, so they neither take up its room nor use up
    // a call.
    const auto sink = [&](const av::Picture& decoded) {
        if (static_cast<uint32_t>(decoded.width) <= m_maxWidth && static_cast<uint32_t>(decoded.height) <= m_maxHeight)
            m_queue.Push(decoded);
    };
    if (data && length > 0)
        m_decoder->Feed({data, length}, static_cast<int64_t>(time), sink);
    if (flags & HI264_FLAG_END_OF_STREAM)
        m_decoder->Drain(sink);

    // This must come before GiveBack: the pending field points into the picture that the queue has
    // lent out, and its planes are still needed for this call's result.
    if (m_pendingField)
    {
        Describe(*std::exchange(m_pendingField, nullptr), HI264_SECOND_FIELD, picture);
        return HI264_PICTURE;
    }
    m_queue.GiveBack();
    const av::Picture* next = m_queue.Take();
    if (!next)
        return HI264_NEED_DATA;
    // Fields need whole chroma lines each; a frame of another height goes out whole.
    if (next->interlaced && next->height % 4 == 0)
    {
        // A height of 1080 has 540 chroma lines, 270 for each field; 1082 has 541, which cannot be
        // shared evenly.
        m_pendingField = next;
        Describe(*next, HI264_FIRST_FIELD, picture);
    }
    else
    {
        Describe(*next, HI264_FRAME, picture);
    }
    return HI264_PICTURE;
}

// Copies no pixels: a field is the frame's planes read at every other line. With a luma stride of
// 1920 and 1080 lines, the second field starts 1920 bytes in, steps by 3840 and has 540 lines.
void H264Decoder::Describe(const av::Picture& source, Hi264Field field, Hi264DecPicture& picture) const
{
    const int fieldLines = field == HI264_FRAME ? 1 : 2;
    const int offset = field == HI264_SECOND_FIELD ? 1 : 0;
    // A picture without a time reports 0, which the caller cannot tell from a real time of 0.
    const uint64_t time = source.time == av::kNoTime ? 0 : static_cast<uint64_t>(source.time);
    // Assigning a whole new record also zeroes the reserved words, which are not named here.
    picture = Hi264DecPicture{
        .planeY = source.planes[0] + offset * source.strides[0],
        .planeU = source.planes[1] + offset * source.strides[1],
        .planeV = source.planes[2] + offset * source.strides[2],
        .width = static_cast<uint32_t>(source.width),
        .height = static_cast<uint32_t>(source.height / fieldLines),
        .strideY = static_cast<uint32_t>(source.strides[0] * fieldLines),
        .strideUV = static_cast<uint32_t>(source.strides[1] * fieldLines),
        .keyFrame = source.keyFrame ? 1u : 0u,
        .timeLow = static_cast<uint32_t>(time),
        .timeHigh = static_cast<uint32_t>(time >> 32),
        .interlaced = source.interlaced ? 1u : 0u,
        .fieldFlag = field,
    };
}

} // namespace hi264
