#include "win/MediaType.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace win
{
namespace
{

constexpr AM_MEDIA_TYPE kEmptyType{.bFixedSizeSamples = TRUE, .lSampleSize = 1};
constexpr REFERENCE_TIME kTimePerFrame = 400'000;

static_assert(sizeof(VIDEOINFOHEADER) == 88 && sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(void*) != 4 || sizeof(AM_MEDIA_TYPE) == 72);

template <class Format>
MediaType MakeType(const GUID& majorType, const GUID& subtype, const GUID& formatType, const Format& format)
{
    MediaType type;
    type.majortype = majorType;
    type.subtype = subtype;
    type.formattype = formatType;
    if (!type.SetFormat(&format, sizeof format))
        throw std::bad_alloc{};
    return type;
}

} // namespace

MediaType::MediaType() : AM_MEDIA_TYPE{kEmptyType} {}

MediaType::MediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{other}
{
    pbFormat = nullptr;
    SetFormat(other.pbFormat, other.pbFormat ? other.cbFormat : 0);
    if (pUnk)
        pUnk->AddRef();
}

MediaType& MediaType::operator=(MediaType other) noexcept
{
    std::swap<AM_MEDIA_TYPE>(*this, other);
    return *this;
}

MediaType::~MediaType()
{
    CoTaskMemFree(pbFormat);
    if (pUnk)
        pUnk->Release();
}

bool MediaType::SetFormat(const void* format, ULONG size)
{
    auto* block = size ? static_cast<BYTE*>(CoTaskMemAlloc(size)) : nullptr;
    if (block)
        std::memcpy(block, format, size);
    CoTaskMemFree(std::exchange(pbFormat, block));
    cbFormat = block ? size : 0;
    return cbFormat == size;
}

AM_MEDIA_TYPE MediaType::Release()
{
    return std::exchange<AM_MEDIA_TYPE>(*this, kEmptyType);
}

GUID GetBitmapSubtype(const BITMAPINFOHEADER& bitmap)
{
    if (bitmap.biCompression != BI_RGB)
        return FourCcSubtype(bitmap.biCompression);
    switch (bitmap.biBitCount)
    {
    case 1:
        return MEDIASUBTYPE_RGB1;
    case 4:
        return MEDIASUBTYPE_RGB4;
    case 8:
        return MEDIASUBTYPE_RGB8;
    case 16:
        return MEDIASUBTYPE_RGB555;
    case 24:
        return MEDIASUBTYPE_RGB24;
    case 32:
        return MEDIASUBTYPE_RGB32;
    default:
        return GUID_NULL;
    }
}

uint32_t BitmapSize(int32_t width, int32_t height, uint16_t bitCount)
{
    const int64_t rowBytes = (int64_t{width} * bitCount + 31) / 32 * 4;
    if (width < 0 || rowBytes > INT32_MAX)
        return 0;
    const int64_t size = rowBytes * std::llabs(height);
    return size <= INT32_MAX ? static_cast<uint32_t>(size) : 0;
}

MediaType MakeVideoType(int32_t width, int32_t height, uint16_t bitCount, DWORD compression, Coding coding)
{
    VIDEOINFOHEADER format{};
    format.AvgTimePerFrame = kTimePerFrame;
    format.bmiHeader = {.biSize = sizeof(BITMAPINFOHEADER),
                        .biWidth = width,
                        .biHeight = height,
                        .biPlanes = 1,
                        .biBitCount = bitCount,
                        .biCompression = compression,
                        .biSizeImage = BitmapSize(width, height, bitCount)};

    MediaType type = MakeType(MEDIATYPE_Video, GetBitmapSubtype(format.bmiHeader), FORMAT_VideoInfo, format);
    type.bFixedSizeSamples = coding == Coding::Raw;
    type.bTemporalCompression = coding == Coding::Compressed;
    type.lSampleSize = format.bmiHeader.biSizeImage;
    return type;
}

MediaType MakeAudioType(uint16_t formatTag, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample)
{
    const auto blockAlign = static_cast<WORD>(uint32_t{channels} * bitsPerSample / 8);
    const WAVEFORMATEX format{.wFormatTag = formatTag,
                              .nChannels = channels,
                              .nSamplesPerSec = sampleRate,
                              .nAvgBytesPerSec = sampleRate * blockAlign,
                              .nBlockAlign = blockAlign,
                              .wBitsPerSample = bitsPerSample};

    MediaType type = MakeType(MEDIATYPE_Audio, FourCcSubtype(formatTag), FORMAT_WaveFormatEx, format);
    type.lSampleSize = blockAlign;
    return type;
}

} // namespace win
