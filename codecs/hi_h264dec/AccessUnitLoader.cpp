#include "codecs/hi_h264dec/AccessUnitLoader.h"

#include <cstddef>
#include <cstring>

namespace h264
{
namespace
{

constexpr size_t kNotFound = static_cast<size_t>(-1);
constexpr size_t kCapacity = HI_H264_AU_BUFFER_SIZE;

enum NalType : uint8_t
{
    kSlice = 1,
    kIdrSlice = 5,
    kSei = 6,
    kSps = 7,
    kPps = 8,
    kDelimiter = 9,
};

/// Offset of the next 00 00 01 in [from, size), or kNotFound.
size_t FindStartCode(const uint8_t* data, size_t from, size_t size)
{
    for (size_t i = from; i + 3 <= size; ++i)
    {
        if (data[i + 2] > 1)
            i += 2; // no start code can end at i + 2 or earlier
        else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return kNotFound;
}

/// The start code before a NAL header at `header`, with the zero byte of a four-byte start code.
size_t StartCodeBefore(const uint8_t* data, size_t header)
{
    const size_t code = header - 3;
    return code > 0 && data[code - 1] == 0 ? code - 1 : code;
}

bool IsVcl(uint8_t type)
{
    return type >= kSlice && type <= kIdrSlice;
}

/// Whether a NAL unit that follows a coded slice of the unit begins the next unit. A slice begins a new picture when
/// its first macroblock is 0, which the slice header codes as a leading 1 bit.
bool BeginsUnit(uint8_t type, uint8_t firstHeaderByte)
{
    if (type == kSlice || type == kIdrSlice)
        return (firstHeaderByte & 0x80) != 0;
    return type == kSei || type == kSps || type == kPps || type == kDelimiter || (type >= 14 && type <= 18);
}

/// The scan state: where the next NAL header to examine lies after `read` (0: the unit's start is not found yet),
/// and whether a coded slice of the unit came before it.
struct Scan
{
    size_t header;
    bool sliceSeen;

    static Scan From(uint32_t state) { return {state >> 1, (state & 1) != 0}; }
    uint32_t State() const { return static_cast<uint32_t>(header << 1 | (sliceSeen ? 1 : 0)); }
};

int32_t Skip(H264Bitstream& stream, size_t count)
{
    stream.read += count;
    stream.scanState = 0;
    return HI_H264_LOAD_SKIPPED;
}

} // namespace

int32_t LoadAccessUnit(H264Bitstream& stream)
{
    if (!stream.base || !stream.read || !stream.end || !stream.unitBuffer || stream.read < stream.base ||
        stream.read > stream.end)
        return HI_H264_LOAD_INVALID;
    const uint8_t* const data = stream.read;
    const size_t size = static_cast<size_t>(stream.end - stream.read);
    Scan scan = Scan::From(stream.scanState);
    if (scan.header > size)
        return Skip(stream, 0); // the caller moved the cursor under us: start afresh

    if (scan.header == 0)
    {
        const size_t code = FindStartCode(data, 0, size);
        if (code == kNotFound)
        {
            // Keep two bytes, which may be the start of a start code.
            stream.read += size > 2 ? size - 2 : 0;
            return HI_H264_LOAD_NEED_MORE;
        }
        const size_t unitStart = StartCodeBefore(data, code + 3);
        stream.read += unitStart;
        stream.scanState = Scan{code + 3 - unitStart, false}.State();
        return LoadAccessUnit(stream);
    }

    while (true)
    {
        const size_t header = scan.header;
        // A slice's first header byte is needed to tell whether it begins a picture.
        if (header >= size || (IsVcl(data[header] & 0x1F) && header + 1 >= size))
            break;
        const uint8_t type = data[header] & 0x1F;
        if (scan.sliceSeen && BeginsUnit(type, data[header + 1 < size ? header + 1 : header]))
        {
            const size_t length = StartCodeBefore(data, header);
            if (length > kCapacity)
                return Skip(stream, length);
            std::memcpy(stream.unitBuffer, data, length);
            stream.unitLength = static_cast<uint32_t>(length);
            stream.read += length;
            stream.scanState = 0;
            return HI_H264_LOAD_OK;
        }
        const size_t next = FindStartCode(data, header + 1, size);
        if (next == kNotFound)
        {
            // This NAL unit has not ended yet. A unit that is already too long cannot be kept.
            if (size - header > kCapacity)
                return Skip(stream, size - 2);
            break;
        }
        scan = {next + 3, scan.sliceSeen || IsVcl(type)};
        // Too long already: pass over all of it but the NAL unit that has just begun.
        if (const size_t length = StartCodeBefore(data, scan.header); length > kCapacity)
            return Skip(stream, length);
    }
    stream.scanState = scan.State();
    return HI_H264_LOAD_NEED_MORE;
}

} // namespace h264
