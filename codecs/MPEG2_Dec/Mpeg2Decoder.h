#pragma once

#include "codecs/MPEG2_Dec/Mpeg2Dec.h"
#include "codecs/av/PictureQueue.h"

#include <memory>

namespace mpeg2
{

/// The decoder behind one handle: libavcodec's MPEG-2 decoder behind its parser. The pictures of one input wait in a
/// queue and stay valid, once taken, until the next input.
class Mpeg2Decoder
{
public:
    /// Null when libavcodec has no MPEG-2 decoder to give.
    static std::unique_ptr<Mpeg2Decoder> Create();

    void Init();
    int Input(const uint8_t* data, int length);
    int Frame(Mpeg2DecPicture& picture);

private:
    explicit Mpeg2Decoder(std::unique_ptr<av::VideoDecoder> decoder) : m_decoder{std::move(decoder)} {}

    /// Far more than any input of a live stream completes; the pictures beyond it are dropped.
    static constexpr size_t kQueueLimit = 32 << 20;

    std::unique_ptr<av::VideoDecoder> m_decoder;
    av::PictureQueue m_queue{kQueueLimit};
    uint32_t m_given = 0;
};

} // namespace mpeg2
