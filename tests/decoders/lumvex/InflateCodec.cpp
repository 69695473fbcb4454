// A Video for Windows decompressor for the tests, which stands in for a WMV3 decoder, since there is no WMV3 encoder
// here. Under the FourCC WMV3 it carries deflated RGB24 pictures: a key frame deflates the whole picture, any other
// frame the picture XOR the one before it. So a picture comes out right only when the key-frame flags come through.

#include "win/MediaType.h"

#include <mmsystem.h>
#include <vfw.h>
#include <zlib.h>

#include <vector>

namespace
{

constexpr DWORD kFourCc = win::FourCc("WMV3");

/// What one open decompressor keeps between frames.
struct Decoder
{
    std::vector<Bytef> picture;
};

bool IsInput(const BITMAPINFOHEADER* input)
{
    return input && input->biCompression == kFourCc && input->biWidth > 0 && input->biHeight != 0;
}

BITMAPINFOHEADER OutputFor(const BITMAPINFOHEADER& input)
{
    return {.biSize = sizeof(BITMAPINFOHEADER),
            .biWidth = input.biWidth,
            .biHeight = input.biHeight < 0 ? -input.biHeight : input.biHeight,
            .biPlanes = 1,
            .biBitCount = 24,
            .biCompression = BI_RGB,
            .biSizeImage = win::BitmapSize(input.biWidth, input.biHeight, 24)};
}

LRESULT Query(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output)
{
    if (!IsInput(input))
        return ICERR_BADFORMAT;
    if (!output)
        return ICERR_OK;
    const BITMAPINFOHEADER wanted = OutputFor(*input);
    const bool fits = output->biCompression == BI_RGB && output->biBitCount == 24 &&
                      output->biWidth == wanted.biWidth && std::abs(output->biHeight) == wanted.biHeight;
    return fits ? ICERR_OK : ICERR_BADFORMAT;
}

LRESULT Decompress(Decoder& decoder, const ICDECOMPRESS& job)
{
    if (Query(job.lpbiInput, job.lpbiOutput) != ICERR_OK)
        return ICERR_BADFORMAT;
    const bool key = !(job.dwFlags & ICDECOMPRESS_NOTKEYFRAME);
    std::vector<Bytef> inflated(OutputFor(*job.lpbiInput).biSizeImage);
    uLongf size = inflated.size();
    if (uncompress(inflated.data(), &size, static_cast<const Bytef*>(job.lpInput), job.lpbiInput->biSizeImage) !=
            Z_OK ||
        size != inflated.size() || (!key && decoder.picture.size() != inflated.size()))
        return ICERR_ERROR;
    if (key)
        decoder.picture = std::move(inflated);
    else
    {
        for (size_t at = 0; at < inflated.size(); ++at)
            decoder.picture[at] ^= inflated[at];
    }
    std::copy(decoder.picture.begin(), decoder.picture.end(), static_cast<Bytef*>(job.lpOutput));
    return ICERR_OK;
}

} // namespace

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM first, LPARAM second)
{
    const auto* input = reinterpret_cast<const BITMAPINFO*>(first);
    auto* output = reinterpret_cast<BITMAPINFO*>(second);
    switch (message)
    {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
        return 1;
    case DRV_CLOSE:
        delete reinterpret_cast<Decoder*>(driverId);
        return 1;
    case DRV_OPEN:
    {
        auto* open = reinterpret_cast<ICOPEN*>(second);
        if (open && open->fccType != ICTYPE_VIDEO)
            return 0;
        if (open)
            open->dwError = ICERR_OK;
        return reinterpret_cast<LRESULT>(new Decoder);
    }
    case ICM_GETINFO:
    {
        auto* info = reinterpret_cast<ICINFO*>(first);
        if (!info || static_cast<size_t>(second) < sizeof(ICINFO))
            return 0;
        *info = {.dwSize = sizeof(ICINFO), .fccType = ICTYPE_VIDEO, .fccHandler = kFourCc, .dwVersionICM = ICVERSION};
        lstrcpyW(info->szName, L"Inflate");
        lstrcpyW(info->szDescription, L"Deflated RGB24 for tests");
        return sizeof(ICINFO);
    }
    case ICM_DECOMPRESS_QUERY:
        return Query(input ? &input->bmiHeader : nullptr, output ? &output->bmiHeader : nullptr);
    case ICM_DECOMPRESS_GET_FORMAT:
        if (!IsInput(input ? &input->bmiHeader : nullptr))
            return ICERR_BADFORMAT;
        if (!output)
            return sizeof(BITMAPINFOHEADER);
        output->bmiHeader = OutputFor(input->bmiHeader);
        return ICERR_OK;
    case ICM_DECOMPRESS_BEGIN:
        // Wine's AVI decompressor names its input as the output here; each frame brings the real one.
        return IsInput(input ? &input->bmiHeader : nullptr) ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_DECOMPRESS:
        return first ? Decompress(*reinterpret_cast<Decoder*>(driverId), *reinterpret_cast<const ICDECOMPRESS*>(first))
                     : ICERR_BADPARAM;
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    default:
        return message < DRV_USER ? DefDriverProc(driverId, driver, message, first, second) : ICERR_UNSUPPORTED;
    }
}
