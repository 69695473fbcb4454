#pragma once

#include "codecs/MPEG2_Dec/Mpeg2Dec.h"
#include "codecs/av/PictureQueue.h"

#include <cstddef>
#include <memory>
#include <span>

namespace mpeg2
{

/// Finds sequence end codes (00 00 01 B7) in a stream given in pieces cut anywhere.
class SequenceEndFinder
{
public:
    /// The length of the bytes up to and including the first end code that ends in them, with the bytes of earlier
    /// pieces; `bytes.size()` when none does.
    size_t Find(std::span<const uint8_t> bytes);
    /// Found: the end code lies in bytes already given.
    bool Found() const { return m_found; }
    void Reset() { *this = {}; }

private:
    /// The last bytes before the next piece, the latest last; `m_held` of them count.
    uint8_t m_recent[3] = {};
    size_t m_held = 0;
    bool m_found = false;
};

/// The decoder behind one handle: libavcodec's MPEG-2 decoder behind its parser. The pictures of one input wait in a
/// queue and stay valid, once taken, until the next input. A sequence end code drains the decoder: every picture
/// of the sequence comes out with the input that ends it.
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
    SequenceEndFinder m_sequenceEnd;
    uint32_t m_given = 0;
};

} // namespace mpeg2
