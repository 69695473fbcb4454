#pragma once

// The H.264 decoder's calls and records. An Annex B byte stream goes in through a cursor from which the loader cuts
// one access unit at a time; each decoded access unit may put out one picture. One handle belongs to one thread at a
// time; different handles may be used at once.

#include <stdint.h>

/// What the loader writes at most into the access-unit buffer, which must be this large. A longer access unit is
/// skipped whole, never copied.
#define HI_H264_AU_BUFFER_SIZE 131072

#pragma pack(push, 4)

/// Given to HI_H264DEC_Create.
typedef struct H264DecAttr
{
    uint32_t format;   ///< picture format: 0, planar 4:2:0 (the only one)
    uint32_t threads;  ///< decoding threads; 0 counts as 1. More than 1 delays each picture by that many units.
    uint32_t reserved; ///< 0
} H264DecAttr;

/// The caller's decoder input as the loader sees it. The caller sets all six fields at a reset and afterwards only
/// moves `end` as it appends; the loader moves `read` and writes the access unit and its length.
typedef struct H264Bitstream
{
    uint8_t* base;       ///< start of the input
    uint8_t* end;        ///< one past the last byte appended
    uint8_t* read;       ///< next byte the loader examines; base <= read <= end
    uint8_t* unitBuffer; ///< HI_H264_AU_BUFFER_SIZE bytes, where the loader writes an access unit
    uint32_t unitLength; ///< length of the access unit last written
    uint32_t scanState;  ///< the loader's own; 0 after a reset
} H264Bitstream;

/// Filled by HI_H264DEC_DecodeAu. The planes stay valid until the next call with the same handle.
typedef struct H264DecPicture
{
    const uint8_t* y;
    const uint8_t* u; ///< Cb
    const uint8_t* v; ///< Cr
    int32_t width;
    int32_t height; ///< lines of this picture; of one field when `field` is not 0
    int32_t lumaStride;
    int32_t chromaStride;
    uint32_t ready; ///< non-zero when the call put out a picture; the caller sets it back to 0
    int32_t field;  ///< 0 a frame; 1 the first field of a pair; 2 the second
    uint32_t info;  ///< HI_H264_INFO_* bits
    uint32_t reserved[3];
} H264DecPicture;

#pragma pack(pop)

/// Bits of H264DecPicture::info.
#define HI_H264_INFO_KEY 0x1u        ///< an IDR picture
#define HI_H264_INFO_INTERLACED 0x2u ///< coded as two fields
#define HI_H264_INFO_TOP_FIRST 0x4u  ///< of an interlaced picture: the top field comes first

/// Results of HI_BITSTREAM_load_AU.
#define HI_H264_LOAD_OK 0        ///< one access unit written, `read` moved past it
#define HI_H264_LOAD_NEED_MORE 1 ///< no complete access unit between `read` and `end` yet
#define HI_H264_LOAD_SKIPPED 2   ///< an access unit longer than the buffer was passed over
#define HI_H264_LOAD_INVALID -1  ///< a null or inconsistent cursor

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct H264Decoder* HI_H264DEC_HANDLE;

    /// A new decoder; null for a null or unknown attribute record, or when no decoder can be made.
    HI_H264DEC_HANDLE HI_H264DEC_Create(const H264DecAttr* attributes);
    /// Ends a decoder; null is ignored.
    void HI_H264DEC_Release(HI_H264DEC_HANDLE decoder);

    /// Cuts the next complete access unit between `read` and `end`. An access unit is complete when the first NAL unit
    /// of the next one has arrived, so the last one appended waits for its successor. Bytes ahead of the first start
    /// code are passed over.
    int32_t HI_BITSTREAM_load_AU(H264Bitstream* stream);

    /// Decodes one access unit. 0, or -1 for a null handle or record or damaged data; either way `picture->ready`
    /// tells whether a picture came out.
    int32_t HI_H264DEC_DecodeAu(HI_H264DEC_HANDLE decoder, const uint8_t* unit, uint32_t length,
                                H264DecPicture* picture);

#ifdef __cplusplus
}
#endif
