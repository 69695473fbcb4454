#pragma once

// The streams that the randomized host feeds the player: clips that ffmpeg made at build time, cut into the frames
// that a whole-frame client hands over one at a time.

#include "tests/player/nimbrel/decode/CodecFraming.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host
{

using test::Bytes;

struct Size
{
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

enum class Kind
{
    Video,
    Audio
};

struct Clip
{
    std::string name;
    Kind kind = Kind::Video;
    int type = 0;               ///< the stream type that InitVideoStream or InitAudioStream names for it
    bool framed = false;        ///< codec-library frames: in input mode 1 they travel in transport packets
    std::vector<Bytes> units;   ///< its frames in order; a byte stream is their concatenation
    std::vector<bool> keys;     ///< where a decoder may start
    std::vector<Size> sizes;    ///< video: every size that one of its pictures may have
    int picturesPerUnit = 1;    ///< video: 2 where a frame may come out as two fields
    int rate = 0, channels = 0; ///< MPEG audio: the format of every block
};

/// Every clip, read from the media folder. Throws when one is missing or does not split into frames.
std::vector<Clip> LoadClips();

/// The frames as transport packets of at most `piece` payload bytes each, numbered on from `*sequence`. A frame
/// begins at the start of a packet, and every packet carries at least 4 payload bytes.
Bytes Packetise(const std::vector<Bytes>& frames, size_t piece, uint32_t* sequence);

} // namespace host
