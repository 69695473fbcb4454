#include "player/nimbrel/Snapshot.h"

#include "player/nimbrel/DecodedFrame.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>

namespace
{

constexpr size_t kBmpLimit = 0x200000;
constexpr size_t kJpegRowsLimit = 0x240000;
constexpr size_t kBmpHeaderSize = 54;
constexpr int kJpegQuality = 75;

enum Table
{
    kRedFromCr = 0,
    kGreenFromCb = 256,
    kGreenFromCr = 512,
    kBlueFromCb = 768,
};

inline uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

inline void PutPixel(uint8_t* target, int y, int u, int v, const int32_t* tables, bool bgr)
{
    const uint8_t red = Clamp(y + tables[kRedFromCr + v]);
    const uint8_t green = Clamp(y - tables[kGreenFromCb + u] - tables[kGreenFromCr + v]);
    const uint8_t blue = Clamp(y + tables[kBlueFromCb + u]);
    target[0] = bgr ? blue : red;
    target[1] = green;
    target[2] = bgr ? red : blue;
}

bool Convertible(const DecodedFrame* picture, size_t bytesPerRow, size_t limit)
{
    return picture && picture->width > 0 && picture->height > 0 && picture->plane_y &&
           (picture->format == kFormatUyvy ||
            (picture->format == kFormatPlanar && picture->plane_u && picture->plane_v)) &&
           bytesPerRow * static_cast<size_t>(picture->height) <= limit;
}

void PutLittle(uint8_t* target, uint32_t value, int bytes)
{
    for (int index = 0; index < bytes; ++index)
        target[index] = static_cast<uint8_t>(value >> (8 * index));
}

/// Writes all of `bytes`, closes the file, and says whether both worked.
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (std::fclose(file) == 0) && written;
}

int WriteBmp(const char* path, const DecodedFrame& picture, const int32_t* tables)
{
    const size_t rowSize = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
    if (!Convertible(&picture, rowSize, kBmpLimit - kBmpHeaderSize))
        return -1;
    const size_t imageSize = rowSize * picture.height;
    std::vector<uint8_t> file(kBmpHeaderSize + imageSize, 0);
    uint8_t* header = file.data();
    header[0] = 'B';
    header[1] = 'M';
    PutLittle(header + 2, static_cast<uint32_t>(file.size()), 4);
    PutLittle(header + 10, kBmpHeaderSize, 4);
    PutLittle(header + 14, 40, 4);
    PutLittle(header + 18, picture.width, 4);
    PutLittle(header + 22, picture.height, 4);
    PutLittle(header + 26, 1, 2);
    PutLittle(header + 28, 24, 2);
    PutLittle(header + 34, static_cast<uint32_t>(imageSize), 4);
    for (int row = 0; row < picture.height; ++row)
        ConvertRow(picture, row, tables, header + kBmpHeaderSize + (picture.height - 1 - row) * rowSize, true);
    return WriteFile(path, file) ? 0 : -1;
}

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr compressor)
{
    std::longjmp(reinterpret_cast<JpegError*>(compressor->err)->jump, 1);
}

/// libjpeg leaves by longjmp on an error, so nothing here may need a destructor to run.
bool Compress(FILE* file, const uint8_t* rgb, int width, int height)
{
    jpeg_compress_struct compressor;
    JpegError error;
    compressor.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&compressor);
        return false;
    }
    jpeg_create_compress(&compressor);
    jpeg_stdio_dest(&compressor, file);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, kJpegQuality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height)
    {
        JSAMPROW row = const_cast<uint8_t*>(rgb) + static_cast<size_t>(compressor.next_scanline) * width * 3;
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    return true;
}

int WriteJpeg(const char* path, const DecodedFrame& picture, const int32_t* tables)
{
    const size_t rowSize = static_cast<size_t>(picture.width) * 3;
    if (!Convertible(&picture, rowSize, kJpegRowsLimit))
        return -1;
    std::vector<uint8_t> rgb(rowSize * picture.height);
    for (int row = 0; row < picture.height; ++row)
        ConvertRow(picture, row, tables, rgb.data() + row * rowSize, false);
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return -1;
    const bool compressed = Compress(file, rgb.data(), picture.width, picture.height);
    const bool flushed = std::ferror(file) == 0;
    return (std::fclose(file) == 0) && compressed && flushed ? 0 : -1;
}

} // namespace

int32_t* BuildYuvTables()
{
    auto* tables = new (std::nothrow) int32_t[4 * 256];
    if (!tables)
        return nullptr;
    for (int c = 0; c < 256; ++c)
    {
        const double d = c - 128;
        // Each product is truncated toward zero.
        tables[kRedFromCr + c] = static_cast<int32_t>(1.402 * d);
        tables[kGreenFromCb + c] = static_cast<int32_t>(0.344 * d);
        tables[kGreenFromCr + c] = static_cast<int32_t>(0.714 * d);
        tables[kBlueFromCb + c] = static_cast<int32_t>(1.772 * d);
    }
    return tables;
}

int FreeYuvTables(int32_t* tables)
{
    if (!tables)
        return -1;
    delete[] tables;
    return 0;
}

bool ConvertRow(const DecodedFrame& picture, int row, const int32_t* tables, uint8_t* target, bool bgr)
{
    const int width = picture.width;
    if (picture.format == kFormatUyvy)
    {
        const int stride = std::max(picture.stride_y, width * 2);
        const uint8_t* line = picture.plane_y + static_cast<size_t>(row) * stride;
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* pair = line + (x / 2) * 4;
            PutPixel(target + 3 * x, pair[x % 2 == 0 ? 1 : 3], pair[0], pair[2], tables, bgr);
        }
        return true;
    }
    if (picture.format != kFormatPlanar)
        return false;
    const int strideY = std::max(picture.stride_y, width);
    const int strideUv = std::max(picture.stride_uv, width / 2);
    const int chromaWidth = width / 2;
    const int chromaRows = picture.height / 2;
    const uint8_t* luma = picture.plane_y + static_cast<size_t>(row) * strideY;
    // A last odd line or pixel takes the last chroma there is; a picture without chroma is grey.
    const int chromaRow = std::min(row / 2, chromaRows - 1);
    const uint8_t* cb = chromaRow < 0 ? nullptr : picture.plane_u + static_cast<size_t>(chromaRow) * strideUv;
    const uint8_t* cr = chromaRow < 0 ? nullptr : picture.plane_v + static_cast<size_t>(chromaRow) * strideUv;
    for (int x = 0; x < width; ++x)
    {
        const int c = std::min(x / 2, chromaWidth - 1);
        const bool chroma = cb && c >= 0;
        PutPixel(target + 3 * x, luma[x], chroma ? cb[c] : 128, chroma ? cr[c] : 128, tables, bgr);
    }
    return true;
}

int WriteSnapshot(const char* path, int type, const DecodedFrame* picture, const int32_t* tables)
{
    if (!path || !picture || !tables)
        return -1;
    try
    {
        switch (type)
        {
        case kSnapshotBmp:
            return WriteBmp(path, *picture, tables);
        case kSnapshotJpeg:
            return WriteJpeg(path, *picture, tables);
        default:
            return -1;
        }
    }
    catch (const std::bad_alloc&)
    {
        // The image buffers are allocated before the file is opened, so a snapshot without memory touches no file.
        return -1;
    }
}
