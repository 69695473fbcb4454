#include "tests/kaer/play/KaerStream.h"

namespace test
{

Bytes MediaPacket(uint16_t frame, uint16_t packet, uint32_t seconds, uint8_t hundredths, uint8_t type,
                  std::span<const uint8_t> body)
{
    const bool hasStartCode = body.size() >= 4 && body[0] == 0 && body[1] == 0 && body[2] == 0 && body[3] == 1;
    const size_t payload = body.size() + (hasStartCode ? 0 : 4);
    Bytes bytes{static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(packet),
                static_cast<uint8_t>(packet >> 8)};
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(seconds >> (8 * i)));
    bytes.insert(bytes.end(), {hundredths, type, static_cast<uint8_t>(payload), static_cast<uint8_t>(payload >> 8)});
    if (!hasStartCode)
        bytes.insert(bytes.end(), {0, 0, 0, 1});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<Bytes> AccessUnits(const Bytes& stream)
{
    std::vector<size_t> starts; // of each NAL unit's start code, with a leading zero byte
    for (size_t i = 0; i + 3 < stream.size(); ++i)
    {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
    }
    std::vector<Bytes> units;
    bool hasSlice = false;
    for (size_t n = 0; n < starts.size(); ++n)
    {
        const size_t header = stream[starts[n]] == 0 && stream[starts[n] + 2] == 0 ? starts[n] + 4 : starts[n] + 3;
        const uint8_t type = stream[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        if (units.empty() || type == 7 || (slice && hasSlice))
        {
            units.emplace_back();
            hasSlice = false;
        }
        hasSlice = hasSlice || slice;
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        units.back().insert(units.back().end(), stream.begin() + starts[n], stream.begin() + end);
    }
    return units;
}

Bytes JoinedVideoFrame(uint16_t index, const Bytes& unit)
{
    const uint32_t hundredths = index * 4u;
    return MediaPacket(index, index, 1000 + hundredths / 100, static_cast<uint8_t>(hundredths % 100), 1, unit);
}

Bytes AudioPacket(uint16_t index, std::span<const uint8_t> samples)
{
    const uint32_t hundredths = index * 2u;
    return MediaPacket(0, index, 1000 + hundredths / 100, static_cast<uint8_t>(hundredths % 100), 20, samples);
}

std::vector<Bytes> PlayFrames()
{
    const std::vector<Bytes> units = AccessUnits(ReadMedia("kaer-play.h264"));
    std::vector<Bytes> frames;
    for (size_t i = 0; i < units.size(); ++i)
        frames.push_back(JoinedVideoFrame(static_cast<uint16_t>(i), units[i]));
    return frames;
}

Bytes ToYv12(const Bytes& i420, int32_t width, int32_t height)
{
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4, picture = luma + 2 * chroma;
    Bytes yv12;
    yv12.reserve(i420.size());
    for (size_t at = 0; at + picture <= i420.size(); at += picture)
    {
        yv12.insert(yv12.end(), i420.begin() + at, i420.begin() + at + luma);
        yv12.insert(yv12.end(), i420.begin() + at + luma + chroma, i420.begin() + at + picture);
        yv12.insert(yv12.end(), i420.begin() + at + luma, i420.begin() + at + luma + chroma);
    }
    return yv12;
}

} // namespace test
