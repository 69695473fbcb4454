#pragma once

// Kaer media as a Kaer driver hands it on, made here from an H.264 stream and G.711 bytes with no code of the
// client's.

#include "tests/support/Support.h"

namespace test
{

/// A media packet: the 12-byte header, then 00 00 00 01 and `body` (when `body` does not begin with a start code).
Bytes MediaPacket(uint16_t frame, uint16_t packet, uint32_t seconds, uint8_t hundredths, uint8_t type,
                  std::span<const uint8_t> body);

/// The access units of a stream whose pictures have one slice each: a unit begins at a sequence parameter set, or at
/// a slice when the unit so far already has one.
std::vector<Bytes> AccessUnits(const Bytes& stream);

/// Frame i of a stream at 25 frames a second, joined as the driver delivers it: the frame number in both number
/// fields, the time 1000 s + i x 40 ms.
Bytes JoinedVideoFrame(uint16_t index, const Bytes& unit);
/// The frames of the test clip kaer-play.h264 (176 x 144), each joined as JoinedVideoFrame.
std::vector<Bytes> PlayFrames();
/// Packet i of µ-law audio in 20 ms steps.
Bytes AudioPacket(uint16_t index, std::span<const uint8_t> samples);

/// The planes of 4:2:0 pictures in the order Y, V, U, from the Y, U, V order in which ffmpeg writes them.
Bytes ToYv12(const Bytes& i420, int32_t width, int32_t height);

} // namespace test
