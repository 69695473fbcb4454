// A Video for Windows decompressor for the tests: under the FourCC WMV3 it carries deflated RGB24 pictures, which it
// inflates into RGB24 of the same size. No WMV3 encoder exists here, so the tests stand it in for the real decoder.

#include "win/MediaType.h"

#include <mmsystem.h>
#include <vfw.h>
#include <zlib.h>

namespace
{

constexpr DWORD kFourCc = win::FourCc("WMV3");
constexpr DWORD_PTR kDriverId = 1;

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

LRESULT Decompress(const ICDECOMPRESS& job)
{
    if (Query(job.lpbiInput, job.lpbiOutput) != ICERR_OK)
        return ICERR_BADFORMAT;
    uLongf size = OutputFor(*job.lpbiInput).biSizeImage;
    const uLongf expected = size;
    const int result = uncompress(static_cast<Bytef*>(job.lpOutput), &size, static_cast<const Bytef*>(job.lpInput),
                                  job.lpbiInput->biSizeImage);
    return result == Z_OK && size == expected ? ICERR_OK : ICERR_ERROR;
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
    case DRV_CLOSE:
        return 1;
    case DRV_OPEN:
    {
        auto* open = reinterpret_cast<ICOPEN*>(second);
        if (open && open->fccType != ICTYPE_VIDEO)
            return 0;
        if (open)
            open->dwError = ICERR_OK;
        return kDriverId;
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
        return first ? Decompress(*reinterpret_cast<const ICDECOMPRESS*>(first)) : ICERR_BADPARAM;
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    default:
        return message < DRV_USER ? DefDriverProc(driverId, driver, message, first, second) : ICERR_UNSUPPORTED;
    }
}
