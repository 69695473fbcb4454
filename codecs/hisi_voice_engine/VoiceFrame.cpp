#include "codecs/hisi_voice_engine/VoiceFrame.h"

namespace voice
{

std::optional<size_t> VoiceFrameLength(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kFrameHeaderSize || bytes[0] != kFrameMark[0] || bytes[1] != kFrameMark[1])
        return std::nullopt;
    const size_t length = kFrameHeaderSize + size_t{bytes[2]} * 2;
    return length <= bytes.size() ? std::optional{length} : std::nullopt;
}

std::optional<std::span<const uint8_t>> VoicePayload(std::span<const uint8_t> frame)
{
    const auto length = VoiceFrameLength(frame);
    if (!length)
        return std::nullopt;
    const size_t payload = *length - kFrameHeaderSize;
    if (payload == 0 || payload % kPayloadStep != 0 || payload > kMaxPayload)
        return std::nullopt;
    return frame.subspan(kFrameHeaderSize, payload);
}

} // namespace voice
