#pragma once

// The framing of voice, apart from any decoding, so that it can be checked alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace voice
{

/// Byte 0 and 1 of every voice frame.
constexpr uint8_t kFrameMark[] = {0x00, 0x01};
constexpr size_t kFrameHeaderSize = 4;
/// A frame's payload is a whole number of 10 ms blocks, at most six.
constexpr size_t kPayloadStep = 80;
constexpr size_t kMaxPayload = 480;

/// The G.711 payload of a frame: header 00 01, payload length in 16-bit words (byte 2; byte 3 is not read), then the
/// payload. Nothing for a frame that is cut short, mismarked, or whose payload is not a whole number of blocks.
std::optional<std::span<const uint8_t>> VoicePayload(std::span<const uint8_t> frame);

/// The whole frame that begins these bytes, header included; nothing when they hold no complete frame yet.
/// `frame` may be longer than one frame.
std::optional<size_t> VoiceFrameLength(std::span<const uint8_t> bytes);

} // namespace voice
