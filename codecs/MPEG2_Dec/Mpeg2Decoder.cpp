/*
 * Cuts each input after every sequence end code, feeds the pieces to the libavcodec wrapper and
 * drains it at each such code. The pictures go through the queue's sink and wait there until Frame
 * takes them one by one. Input first gives back the pictures lent before, so the planes in a
 * filled record last no longer than that.
 */
#include "codecs/MPEG2_Dec/Mpeg2Decoder.h"

#include <algorithm>
#include <cstring>

namespace mpeg2
{

namespace
{
constexpr uint8_t kSequenceEnd = 0xB7;
} // namespace

size_t SequenceEndFinder::Find(std::span<const uint8_t> bytes)
{
    m_found = false;
    const auto before = [&](size_t position, size_t back) {
        // Reads across a cut. With 00 00 held and 01 B7 in this piece, B7 is at position 1: back 1
        // reads bytes[0], back 3 reads m_recent[1].
        return back <= position ? bytes[position - back] : m_recent[3 - (back - position)];
    };
    for (size_t position = 0; position < bytes.size(); ++position)
    {
        const auto* const code =
            static_cast<const uint8_t*>(std::memchr(bytes.data() + position, kSequenceEnd, bytes.size() - position));
        if (!code)
            break;
        position = static_cast<size_t>(code - bytes.data());
        // The sum is the number of real stream bytes before the B7, so the zeroes that m_recent
        // starts with cannot pass for a prefix.
        if (position + m_held >= 3 && before(position, 3) == 0 && before(position, 2) == 0 && before(position, 1) == 1)
        {
            // m_recent is not updated on this path; a zero count keeps its old bytes out of the
            // next search.
            m_held = 0;
            m_found = true;
            return position + 1;
        }
    }
    // Keep the last three bytes of all given so far, for an end code that a cut splits.
    const size_t fresh = std::min<size_t>(bytes.size(), 3);
    // A one-byte piece pushes out only the oldest byte, so a code cut into single bytes is still
    // found.
    std::memmove(m_recent, m_recent + fresh, 3 - fresh);
    std::memcpy(m_recent + 3 - fresh, bytes.data() + bytes.size() - fresh, fresh);
    m_held = std::min<size_t>(m_held + fresh, 3);
    return bytes.size();
}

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
    m_sequenceEnd.Reset();
    m_given = 0;
}

int Mpeg2Decoder::Input(const uint8_t* data, int length)
{
    m_queue.GiveBack();
    std::span<const uint8_t> bytes{data, static_cast<size_t>(length)};
    while (!bytes.empty())
    {
        // At least 1 for a non-empty span, so each round makes progress.
        const size_t piece = m_sequenceEnd.Find(bytes);
        m_decoder->Feed(bytes.first(piece), av::kNoTime, m_queue.Sink());
        // The decoder holds the sequence's last pictures until a further picture starts; at its end none will.
        if (m_sequenceEnd.Found())
            m_decoder->Drain(m_queue.Sink());
        bytes = bytes.subspan(piece);
    }
    return MPEG2DEC_OK;
}

int Mpeg2Decoder::Frame(Mpeg2DecPicture& picture)
{
    const av::Picture* next = m_queue.Take();
    if (!next)
        return MPEG2DEC_NEED_INPUT;
    // Only pictures handed out are counted, so one that the queue dropped leaves no gap in the
    // numbers.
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
