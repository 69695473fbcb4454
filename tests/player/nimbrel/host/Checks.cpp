/*
 * Judges what a player hands back: decoded pictures, audio blocks and snapshot files. The picture
 * and block checks first write the record's values into a stream, then append the first
 * disagreement they meet, so a failure text describes the whole record. They run from cheap field
 * tests to memory probes, because the later steps compute addresses from fields that the earlier
 * ones have bounded. SegmentMatcher keeps a cursor over the fed streams that moves only forward
 * until it is cleared. ReadSnapshot separates a file still being written from a malformed one.
 */
#include "tests/player/nimbrel/host/Checks.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace host
{
namespace
{

constexpr int32_t kLargestSide = 8192;
constexpr int32_t kLargestBlock = 0x8000;

// Inserting into an ostringstream yields a plain ostream reference, and the cast gets back to
// str(). It holds because the callers pass their own ostringstream; any other kind of stream would
// be undefined behaviour.
std::string Text(std::ostream& out)
{
    return static_cast<std::ostringstream&>(out).str();
}

/// True when every byte of [begin, end) lies in committed memory that can be read.
bool Readable(const uint8_t* begin, const uint8_t* end)
{
    // VirtualQuery describes a run of pages with like attributes, so the walk goes region by
    // region. An empty range passes without a query.
    for (const uint8_t* at = begin; at < end;)
    {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(at, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
            (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) ||
            !(region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)))
            return false;
        // Continues from the region's base, not from `at`: the base is rounded down to a page, so
        // adding the size to `at` could jump over the start of the next region.
        at = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

struct Extent
{
    const char* name;
    const uint8_t* begin;
    const uint8_t* end;
};

} // namespace

std::string CheckPicture(const DecodedFrame& picture)
{
    std::ostringstream out;
    out << "picture " << picture.width << "x" << picture.height << " format " << picture.format << " strides "
        << picture.stride_y << "/" << picture.stride_uv << ": ";
    if (picture.format != kFormatPlanar)
        return Text(out << "format is not planar 4:2:0");
    if (picture.width < 1 || picture.height < 1 || picture.width > kLargestSide || picture.height > kLargestSide)
        return Text(out << "no such size");
    if (picture.interlace != 0 && picture.interlace != 2)
        return Text(out << "interlace " << picture.interlace);
    if (picture.stamped != 0)
        return Text(out << "stamped by a byte-stream decoder");
    // Odd sizes round down: 353x287 has chroma planes of 176x143.
    const int32_t chromaWidth = picture.width / 2, chromaHeight = picture.height / 2;
    if (picture.stride_y < picture.width || picture.stride_uv < chromaWidth)
        return Text(out << "a stride is shorter than a line");
    if (!picture.plane_y || !picture.plane_u || !picture.plane_v)
        return Text(out << "a plane is missing");
    const auto extent = [](const char* name, const uint8_t* plane, int32_t width, int32_t height, int32_t stride) {
        // The last line counts for its width only, since the padding after it need not exist:
        // 176x144 with stride 192 reaches 143 * 192 + 176 = 27632 bytes. A picture one pixel wide
        // has empty chroma planes.
        const size_t reach = height > 0 && width > 0 ? size_t(height - 1) * size_t(stride) + size_t(width) : 0;
        return Extent{name, plane, plane + reach};
    };
    const std::array<Extent, 3> planes{extent("Y", picture.plane_y, picture.width, picture.height, picture.stride_y),
                                       extent("Cb", picture.plane_u, chromaWidth, chromaHeight, picture.stride_uv),
                                       extent("Cr", picture.plane_v, chromaWidth, chromaHeight, picture.stride_uv)};
    for (const Extent& plane : planes)
        if (!Readable(plane.begin, plane.end))
            return Text(out << "plane " << plane.name << " reaches memory that cannot be read");
    // The ranges are half open, so planes that touch pass. Line padding belongs to a plane's
    // range, so chroma planes interleaved line by line count as overlapping.
    for (size_t i = 0; i < planes.size(); ++i)
        for (size_t j = i + 1; j < planes.size(); ++j)
            if (planes[i].begin < planes[j].end && planes[j].begin < planes[i].end)
                return Text(out << "planes " << planes[i].name << " and " << planes[j].name << " overlap");
    return {};
}

std::string CheckBlock(const DecodedAudio& block, int type)
{
    std::ostringstream out;
    out << "audio block of stream type " << type << ": " << block.bits << " bits, " << block.rate << " Hz, "
        << block.channels << " channels, " << block.bytes << " bytes: ";
    static constexpr std::array kRates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (block.bits != 16 || (block.channels != 1 && block.channels != 2) ||
        std::ranges::find(kRates, block.rate) == kRates.end())
        return Text(out << "no such format");
    // A sample frame is two bytes for each channel, so a stereo block must be a multiple of 4
    // bytes.
    if (block.bytes < 1 || block.bytes > kLargestBlock || block.bytes % (2 * block.channels) != 0)
        return Text(out << "not a whole number of sample frames of its format");
    if (!block.pcm || !Readable(block.pcm, block.pcm + block.bytes))
        return Text(out << "its samples cannot be read");
    const int32_t samples = block.bytes / (2 * block.channels);
    if (type == NB_AUDIO_MPEG)
    {
        // One frame a block: layer I has 384 samples, II 1152, III 1152 (MPEG-1) or 576 (the lower rates).
        const bool lowRate = block.rate < 32000;
        if (samples != 384 && samples != 1152 && !(lowRate && samples == 576))
            return Text(out << samples << " samples are not one MPEG audio frame at this rate");
    }
    else if (block.rate != 8000 || block.channels != 1)
        return Text(out << "this stream type decodes to 8000 Hz mono");
    return {};
}

// The search starts at the current stream, which may match again until its count is used up. A
// match further on gives up the streams before it: with 176x144 fed before 320x240, one 320x240
// picture makes a later 176x144 fail. A failed call changes nothing.
bool SegmentMatcher::Take(Size size)
{
    for (size_t i = m_current; i < m_segments.size(); ++i)
    {
        Segment& segment = m_segments[i];
        if (segment.pictures > 0 && std::ranges::find(segment.sizes, size) != segment.sizes.end())
        {
            --segment.pictures;
            m_current = i;
            return true;
        }
    }
    return false;
}

// Brackets mark the stream of the last match. Each segment must have at least one size, since the
// first is printed.
std::string SegmentMatcher::Describe() const
{
    std::ostringstream out;
    out << "streams fed since the last stop, oldest first (pictures still due):";
    for (size_t i = 0; i < m_segments.size(); ++i)
        out << (i == m_current ? " [" : " ") << m_segments[i].sizes.front().width << "x"
            << m_segments[i].sizes.front().height << " (" << m_segments[i].pictures << ")"
            << (i == m_current ? "]" : "");
    return out.str();
}

std::optional<Picture> ReadSnapshot(const Bytes& file, int type)
{
    // Builds the value from its highest byte down. The caller makes sure that the range lies
    // within the file.
    const auto little = [&](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | file[at + i];
        return value;
    };
    if (type == 1)
    {
        constexpr size_t kHeader = 54;
        // Too short to judge is an incomplete picture, not a missing value, so a caller that polls
        // tries again.
        if (file.size() < kHeader)
            return Picture{};
        if (file[0] != 'B' || file[1] != 'M' || little(10, 4) != kHeader || little(28, 2) != 24)
            return std::nullopt;
        const auto width = static_cast<int32_t>(little(18, 4));
        const auto height = static_cast<int32_t>(little(22, 4));
        // A negative height marks a BMP stored top row first.
        const int32_t rows = height < 0 ? -height : height;
        if (width < 1 || rows < 1 || width > kLargestSide || rows > kLargestSide)
            return std::nullopt;
        // Rows are padded to a multiple of four bytes: 353 pixels take 1059 bytes, stored as 1060.
        const size_t expected = kHeader + ((size_t(width) * 3 + 3) & ~size_t{3}) * size_t(rows);
        // A file shorter than its header promises is merely unfinished; a longer one is malformed.
        if (little(2, 4) != expected || file.size() > expected)
            return std::nullopt;
        return Picture{{width, rows}, file.size() == expected};
    }
    // JPEG: the size from the start of frame, whole once the end-of-image marker has come.
    if (file.size() < 4)
        return Picture{};
    if (file[0] != 0xFF || file[1] != 0xD8)
        return std::nullopt;
    Picture picture;
    for (size_t at = 2; at + 4 <= file.size();)
    {
        if (file[at] != 0xFF)
            return std::nullopt;
        const uint8_t marker = file[at + 1];
        const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        // The frame header holds the height before the width, and `at + 8` is the last byte read.
        if (marker == 0xC0 && at + 9 <= file.size())
            picture.size = {int32_t(file[at + 7]) << 8 | file[at + 8], int32_t(file[at + 5]) << 8 | file[at + 6]};
        // Entropy-coded data follows the scan header without segment lengths, so the walk must end
        // here and the end marker is looked for in the file's last two bytes.
        if (marker == 0xDA)
        {
            picture.complete = file.size() >= 2 && file[file.size() - 2] == 0xFF && file.back() == 0xD9;
            return picture;
        }
        at += 2 + length;
    }
    return picture;
}

} // namespace host
