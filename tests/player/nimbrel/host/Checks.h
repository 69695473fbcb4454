#pragma once

// What the randomized host holds a picture, an audio block or a snapshot file to. Each check answers an empty text
// when the thing agrees with its record, else what disagrees.

#include "player/nimbrel/Nimbrel.h"
#include "tests/player/nimbrel/host/Clips.h"

#include <deque>
#include <optional>
#include <string>

namespace host
{

/// A picture handed to the video decode callback: its format, size and strides, and that its three planes are
/// readable memory, apart from each other, as far as its record says they reach.
std::string CheckPicture(const DecodedFrame& picture);

/// An audio block handed to the audio decode callback: its format, and its bytes against that format and the
/// stream type (MPEG audio gives whole frames; the others 8000 Hz mono).
std::string CheckBlock(const DecodedAudio& block, int type);

/// What a stream of one size was fed: a picture of that size may come out at most `pictures` times.
struct Segment
{
    std::vector<Size> sizes;
    int pictures = 0;
};

/// The pictures of clean input come out in the order in which their streams were fed, each stream giving no more
/// pictures than it had frames, and each of one of its own sizes.
class SegmentMatcher
{
public:
    void Feed(Segment segment) { m_segments.push_back(std::move(segment)); }
    /// False when no stream fed at or after the last match could have given a picture of this size.
    bool Take(Size size);
    void Clear()
    {
        m_segments.clear();
        m_current = 0;
    }
    std::string Describe() const;

private:
    std::deque<Segment> m_segments;
    size_t m_current = 0;
};

struct Picture
{
    Size size;
    bool complete = false;
};

/// The size that a snapshot file gives (type 1 BMP, 2 JPEG); `complete` false when the file is not whole yet, and
/// no value when it is malformed beyond being cut short.
std::optional<Picture> ReadSnapshot(const Bytes& file, int type);

} // namespace host
