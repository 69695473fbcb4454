#pragma once

#include "win/Win32.h"

#include <dshow.h>

#include <cstdint>

namespace win
{

/// A DirectShow media type that owns its format block (COM task allocator) and its pUnk reference.
class MediaType : public AM_MEDIA_TYPE
{
public:
    /// The empty type: all zero but for bFixedSizeSamples and lSampleSize, which are 1.
    MediaType();
    /// Deep copies. One whose format block cannot be allocated has none.
    explicit MediaType(const AM_MEDIA_TYPE& other);
    MediaType(const MediaType& other) : MediaType{static_cast<const AM_MEDIA_TYPE&>(other)} {}
    MediaType(MediaType&& other) noexcept : AM_MEDIA_TYPE{other.Release()} {}
    MediaType& operator=(MediaType other) noexcept;
    ~MediaType();

    /// Replaces the format block by a copy of these bytes. False, and no block, when out of memory.
    bool SetFormat(const void* format, ULONG size);

    /// Hands the format block and pUnk over to the caller, and becomes empty.
    AM_MEDIA_TYPE Release();
};

/// The format block as a `Format`; null when the type is null, or its block is missing or too short.
template <class Format>
const Format* FormatOf(const AM_MEDIA_TYPE* type)
{
    return type && type->cbFormat >= sizeof(Format) ? reinterpret_cast<const Format*>(type->pbFormat) : nullptr;
}

constexpr DWORD FourCc(const char (&text)[5])
{
    return MAKEFOURCC(text[0], text[1], text[2], text[3]);
}

/// The subtype that stands for a FourCC or a wave format tag.
constexpr GUID FourCcSubtype(DWORD code)
{
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

GUID GetBitmapSubtype(const BITMAPINFOHEADER& bitmap);

/// Bytes of a picture whose rows are padded to 32 bits; 0 for a size that is negative or over 2 GiB.
uint32_t BitmapSize(int32_t width, int32_t height, uint16_t bitCount);

enum class Coding
{
    Raw,       ///< bFixedSizeSamples 1, bTemporalCompression 0
    Compressed ///< bFixedSizeSamples 0, bTemporalCompression 1
};

/// 25 pictures a second in a VIDEOINFOHEADER. Throws std::bad_alloc.
MediaType MakeVideoType(int32_t width, int32_t height, uint16_t bitCount, DWORD compression, Coding coding);

/// Audio in a WAVEFORMATEX, with the subtype of its format tag, bFixedSizeSamples 1 and bTemporalCompression 0.
/// Throws std::bad_alloc.
MediaType MakeAudioType(uint16_t formatTag, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);

} // namespace win
