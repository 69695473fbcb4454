#pragma once

// The H.264 decoder's calls: an Annex B byte stream, cut anywhere, to planar 4:2:0 pictures. Plain C (cdecl). One
// decoder belongs to one thread at a time; decoders are independent of each other.

#include <cstddef>
#include <cstdint>

/// A decoder; null when none could be made.
using Hi264DecHandle = void*;

/// `outputFormat`: the only format is planar 4:2:0.
constexpr uint32_t kHi264OutputPlanar420 = 0;
/// `streamType`: the only stream is the Annex B byte stream (start codes).
constexpr uint32_t kHi264StreamByteStream = 0;
/// The largest picture a decoder can be made for, in 16-pixel macroblocks each way.
constexpr uint32_t kHi264MaxMacroblocks = 256;

/// `fieldFlag` of a picture.
enum Hi264Field : uint32_t
{
    HI264_FRAME = 0,        ///< a whole frame
    HI264_FIRST_FIELD = 1,  ///< the top field (the even lines) of an interlaced frame
    HI264_SECOND_FIELD = 2, ///< the bottom field (the odd lines) of the same frame; it always follows the first
};

/// Results of Hi264DecFrame.
enum Hi264Result : int
{
    HI264_PICTURE = 0,    ///< a picture is in the record
    HI264_NEED_DATA = -1, ///< the bytes given so far hold no further picture; also for a null handle or record
    HI264_CALL_AGAIN = 1, ///< no picture yet, but more to come without data; this decoder never answers it
};

/// `flags` of Hi264DecFrame.
enum Hi264Flags : uint32_t
{
    HI264_FLAG_NONE = 0,
    /// The stream ends with these bytes: the pictures that the decoder still holds come out too.
    HI264_FLAG_END_OF_STREAM = 1,
};

struct Hi264DecAttributes
{
    uint32_t outputFormat;   ///< kHi264OutputPlanar420
    uint32_t streamType;     ///< kHi264StreamByteStream
    uint32_t maxWidthMbs;    ///< pictures wider than this many macroblocks are dropped
    uint32_t maxHeightMbs;   ///< pictures taller than this many macroblocks are dropped
    uint32_t referenceCount; ///< reference pictures to keep (advice; the stream's own count rules)
    uint32_t workMode;       ///< 0 or 1: reserved for the decoding strategy; both decode the same
    void* userData;          ///< carried, not used
    uint32_t reserved;
};

/// One output picture. Its planes belong to the decoder and stay valid until the next call on the same decoder.
struct Hi264DecPicture
{
    const uint8_t* planeY; ///< word 0
    const uint8_t* planeU; ///< word 1: Cb, half width and half height
    const uint8_t* planeV; ///< word 2: Cr
    uint32_t width;        ///< word 3
    uint32_t height;       ///< word 4: of the field, for a field
    uint32_t strideY;      ///< word 5
    uint32_t strideUV;     ///< word 6
    uint32_t keyFrame;     ///< word 7: 1 for a picture of an IDR access unit
    uint32_t timeLow;      ///< words 8, 9: the time given with the data that completed the picture
    uint32_t timeHigh;
    uint32_t interlaced; ///< word 10: 1 when the stream coded the frame as interlaced
    uint32_t reserved11;
    uint32_t fieldFlag; ///< word 12: Hi264Field
    uint32_t reserved[8];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Hi264DecAttributes) == 32);
static_assert(sizeof(Hi264DecPicture) == 84 && offsetof(Hi264DecPicture, fieldFlag) == 48);
#endif

extern "C"
{
    /// A decoder for these attributes; null for attributes it cannot meet or when out of memory.
    Hi264DecHandle Hi264DecCreate(const Hi264DecAttributes* attributes);

    /// Takes `length` bytes of the stream (none: NULL and 0) and gives at most one picture. Each picture that the
    /// bytes complete comes out once, in display order, over as many calls as there are pictures: call again without
    /// data until HI264_NEED_DATA. An interlaced frame comes out as its two fields, top first, each a view into the
    /// frame with twice its stride. Damaged bytes cost the pictures they spoil, never the decoder.
    int Hi264DecFrame(Hi264DecHandle decoder, const uint8_t* data, uint32_t length, uint64_t time,
                      Hi264DecPicture* picture, uint32_t flags);

    /// Ends a decoder; null is ignored.
    void Hi264DecDestroy(Hi264DecHandle decoder);
}
