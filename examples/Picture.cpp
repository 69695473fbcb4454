/*
 * Turns one picture into a 24- or 32-bit BMP file. SavePicture checks the format's dimensions,
 * then picks a converter by compression: FromYv12 computes new RGB rows, while FromRgb copies the
 * rows it is given. Both check the picture's length before reading it and return a Bitmap whose
 * header already matches its rows. SavePicture then writes the file header, the bitmap header and
 * the rows one after another. Failures leave as a Failure exception, and the size and format
 * checks run before the file is opened.
 */
#include "examples/Picture.h"

#include "examples/Failure.h"
#include "win/MediaType.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{

struct Bitmap
{
    BITMAPINFOHEADER header;
    std::vector<uint8_t> rows; ///< as the header lays them out
};

uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

/// BT.601 with luma in 16..235, as MPEG-2 codes it. Rows go bottom up, as in any BMP with a positive height.
Bitmap FromYv12(int32_t width, int32_t height, std::span<const uint8_t> picture)
{
    // Odd sizes round up, so the last column and row still have a chroma sample: width 5 gives 3
    // samples per chroma row.
    const size_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const size_t lumaSize = size_t(width) * height, chromaSize = chromaWidth * chromaHeight;
    if (picture.size() < lumaSize + 2 * chromaSize)
        throw Failure{"the picture is shorter than its format says"};
    const uint8_t* const planeY = picture.data();
    const uint8_t* const planeV = planeY + lumaSize;
    const uint8_t* const planeU = planeV + chromaSize;

    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16. The vector starts zeroed, so the padding is zero.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t{3};
    Bitmap bitmap{{.biSize = sizeof(BITMAPINFOHEADER),
                   .biWidth = width,
                   .biHeight = height,
                   .biPlanes = 1,
                   .biBitCount = 24,
                   .biCompression = BI_RGB,
                   .biSizeImage = DWORD(stride * height)},
                  std::vector<uint8_t>(stride * height)};
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* out = &bitmap.rows[(height - 1 - y) * stride];
        for (int32_t x = 0; x < width; ++x)
        {
            const size_t chroma = (y / 2) * chromaWidth + x / 2;
            // Fixed point with 8 fraction bits; the 128 rounds. With neutral chroma, luma 16 gives
            // 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255. Other mixes can leave 0..255,
            // hence Clamp. Bytes go out as blue, green, red.
            const int c = 298 * (planeY[size_t(y) * width + x] - 16) + 128;
            const int d = planeU[chroma] - 128, e = planeV[chroma] - 128;
            *out++ = Clamp((c + 516 * d) >> 8);
            *out++ = Clamp((c - 100 * d - 208 * e) >> 8);
            *out++ = Clamp((c + 409 * e) >> 8);
        }
    }
    return bitmap;
}

Bitmap FromRgb(const BITMAPINFOHEADER& format, std::span<const uint8_t> picture)
{
    const size_t stride = (size_t(format.biWidth) * format.biBitCount / 8 + 3) & ~size_t{3};
    const size_t size = stride * std::abs(format.biHeight);
    if (picture.size() < size)
        throw Failure{"the picture is shorter than its format says"};
    Bitmap bitmap{format, {picture.begin(), picture.begin() + size}};
    // The file carries just this structure with the rows right behind it, whatever size the
    // incoming header stated. The sign of the height is kept, so top-down rows stay marked as
    // such.
    bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.header.biSizeImage = DWORD(size);
    return bitmap;
}

} // namespace

void SavePicture(const BITMAPINFOHEADER& format, std::span<const uint8_t> picture, const std::string& path)
{
    if (format.biWidth <= 0 || format.biWidth > 8192 || format.biHeight == 0 || std::abs(format.biHeight) > 8192)
        throw Failure{"the decoder describes no picture size"};
    Bitmap bitmap;
    if (format.biCompression == win::FourCc("YV12"))
        bitmap = FromYv12(format.biWidth, std::abs(format.biHeight), picture);
    else if (format.biCompression == BI_RGB && (format.biBitCount == 24 || format.biBitCount == 32))
        bitmap = FromRgb(format, picture);
    else
        throw Failure{"this host saves only YV12 and RGB pictures"};

    const DWORD headersSize = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    const BITMAPFILEHEADER file{.bfType = 0x4D42, // "BM"
                                .bfSize = DWORD(headersSize + bitmap.rows.size()),
                                .bfOffBits = headersSize};
    std::ofstream out{path, std::ios::binary};
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&bitmap.header), sizeof bitmap.header);
    out.write(reinterpret_cast<const char*>(bitmap.rows.data()), std::streamsize(bitmap.rows.size()));
    // A failed open or write leaves the stream in a failed state, so this one check covers them
    // all; flushing first brings out errors on data still buffered.
    if (!out.flush())
        throw Failure{"cannot write " + path};
}
