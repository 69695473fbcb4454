#pragma once

// The MPEG-2 video decoder's calls: an elementary stream (B pictures included), cut anywhere or in whole pictures, to
// planar 4:2:0 pictures in display order. Plain C (cdecl). One decoder belongs to one thread at a time.

#include <cstddef>
#include <cstdint>

using Mpeg2DecHandle = void*;

enum Mpeg2DecResult : int
{
    MPEG2DEC_OK = 0,          ///< accepted; or a picture is in the record
    MPEG2DEC_FAILED = -1,     ///< a null handle or argument, or a stream that libavcodec refuses outright
    MPEG2DEC_NEED_INPUT = -2, ///< no picture left from the input so far
    MPEG2DEC_AGAIN = -3,      ///< not used by this decoder; callers call again
};

/// One output picture. Its planes stay valid until the next mpeg2_dec_input, mpeg2_dec_init or mpeg2_dec_destroy on
/// the same decoder, so that every picture of one input can be taken before the first is used.
struct Mpeg2DecPicture
{
    uint32_t number;        ///< word 0: pictures given since the last init, this one included
    uint32_t width;         ///< word 1
    uint32_t height;        ///< word 2
    uint32_t intra;         ///< word 3: 1 for an I picture
    const uint8_t* planeY;  ///< word 4
    const uint8_t* planeU;  ///< word 5: Cb, half width and half height
    const uint8_t* planeV;  ///< word 6: Cr
    uint32_t strideY;       ///< word 7
    uint32_t strideUV;      ///< word 8
    uint32_t interlaced;    ///< word 9: 1 when the picture was coded as interlaced
    uint32_t topFieldFirst; ///< word 10
    uint32_t reserved[5];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Mpeg2DecPicture) == 64 && offsetof(Mpeg2DecPicture, strideUV) == 32);
#endif

extern "C"
{
    /// A decoder; null when out of memory.
    Mpeg2DecHandle mpeg2_dec_create();

    /// Forgets the stream and the pictures not yet taken, as after creation.
    int mpeg2_dec_init(Mpeg2DecHandle decoder);

    /// Takes bytes of the stream: MPEG2DEC_OK, or MPEG2DEC_FAILED for a null handle or data or a negative length.
    /// The pictures that they complete are then taken with mpeg2_dec_frame. Damaged bytes cost the pictures they
    /// spoil, never the decoder. A picture is complete once the start of the next one has arrived.
    int mpeg2_dec_input(Mpeg2DecHandle decoder, const uint8_t* data, int length);

    /// The next picture: MPEG2DEC_OK, MPEG2DEC_NEED_INPUT, or MPEG2DEC_FAILED for a null argument.
    int mpeg2_dec_frame(Mpeg2DecHandle decoder, Mpeg2DecPicture* picture);

    /// Ends a decoder; null is ignored.
    void mpeg2_dec_destroy(Mpeg2DecHandle decoder);
}
