#include "decoders/ts/AudioFrames.h"

#include <array>

namespace
{

constexpr size_t kHeaderSize = 4;
constexpr size_t kStampsKept = 64;

// kbit/s by bit-rate index; 0 for free format and the forbidden index, which are not taken.
constexpr std::array<std::array<uint16_t, 16>, 5> kBitRates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2 and 2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2 and 2.5 layers II and III
}};
constexpr std::array<uint32_t, 3> kSampleRates{44100, 48000, 32000}; // MPEG-1; halved for MPEG-2, quartered for 2.5

} // namespace

size_t AudioFrames::FrameLength(std::span<const uint8_t> header)
{
    if (header.size() < kHeaderSize || header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return 0;
    const int version = header[1] >> 3 & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = 4 - (header[1] >> 1 & 3);
    const int rateIndex = header[2] >> 2 & 3;
    if (version == 1 || layer == 4 || rateIndex == 3 || (header[3] & 3) == 2)
        return 0;
    const bool mpeg1 = version == 3;
    const size_t table = mpeg1 ? size_t(layer - 1) : (layer == 1 ? 3 : 4);
    const uint32_t bitRate = kBitRates[table][header[2] >> 4] * 1000u;
    if (bitRate == 0)
        return 0;
    const uint32_t sampleRate = kSampleRates[size_t(rateIndex)] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint32_t padding = header[2] >> 1 & 1;
    if (layer == 1)
        return (12 * bitRate / sampleRate + padding) * 4;
    const uint32_t perSample = layer == 3 && !mpeg1 ? 72 : 144;
    return perSample * bitRate / sampleRate + padding;
}

void AudioFrames::Add(std::span<const uint8_t> bytes, std::optional<int64_t> stamp)
{
    if (stamp)
        m_stamps.emplace_back(m_position + m_bytes.size(), *stamp);
    // Stamps of bytes in which no frame is found are of no use; a damaged stream must not pile them up.
    if (m_stamps.size() > kStampsKept)
        m_stamps.pop_front();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void AudioFrames::Lose()
{
    Drop(m_bytes.size());
    m_format.reset();
}

void AudioFrames::Clear()
{
    Lose();
    m_stamps.clear();
}

void AudioFrames::Drop(size_t count)
{
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<ptrdiff_t>(count));
    m_position += count;
}

std::optional<AudioFrames::Frame> AudioFrames::Next()
{
    const std::span<const uint8_t> held{m_bytes};
    size_t start = 0;
    size_t length = 0;
    if (m_format)
    {
        length = FrameLength(held);
        if (length == 0 && held.size() < kHeaderSize)
            return std::nullopt;
        if (length == 0 || FormatOf(held.data()) != *m_format)
        {
            // Out of step: the bytes here are damage.
            m_format.reset();
            length = 0;
        }
    }
    if (!m_format)
    {
        // A frame is taken as one only where another of the same format follows it.
        for (;; ++start)
        {
            if (start + kHeaderSize > held.size())
            {
                Drop(start);
                return std::nullopt;
            }
            length = FrameLength(held.subspan(start));
            if (length == 0)
                continue;
            if (start + length + kHeaderSize > held.size())
            {
                Drop(start);
                return std::nullopt;
            }
            const auto next = held.subspan(start + length);
            if (FrameLength(next) != 0 && FormatOf(next.data()) == FormatOf(&held[start]))
                break;
        }
        m_format = FormatOf(&held[start]);
    }
    if (start + length > held.size())
    {
        Drop(start);
        return std::nullopt;
    }

    // The stamp of the last PES that began at or before this frame and whose first frame this is.
    const uint64_t position = m_position + start;
    std::optional<int64_t> stamp;
    while (!m_stamps.empty() && m_stamps.front().first <= position)
    {
        stamp = m_stamps.front().second;
        m_stamps.pop_front();
    }
    m_frame.assign(held.begin() + static_cast<ptrdiff_t>(start), held.begin() + static_cast<ptrdiff_t>(start + length));
    Drop(start + length);
    return Frame{m_frame, stamp};
}
