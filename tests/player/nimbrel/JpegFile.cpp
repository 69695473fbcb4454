/*
 * Decodes a snapshot to tightly packed R, G, B rows, so that tests can compare it with the
 * expected picture.
 */
#include "tests/player/nimbrel/JpegFile.h"

#include <cstdio>

#include <jpeglib.h>

namespace test
{

Bytes DecodeJpeg(const std::string& path, int* width, int* height)
{
    const Bytes whole = ReadFile(path);
    // The size test comes first, as the indexes would wrap below zero on an empty file.
    if (whole.size() < 4 || whole[whole.size() - 2] != 0xFF || whole[whole.size() - 1] != 0xD9)
        return {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    decompressor.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompressor);
    jpeg_stdio_src(&decompressor, file);
    jpeg_read_header(&decompressor, TRUE);
    // Has to stand between jpeg_read_header, which sets the default, and jpeg_start_decompress,
    // which uses it.
    decompressor.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decompressor);
    *width = static_cast<int>(decompressor.output_width);
    *height = static_cast<int>(decompressor.output_height);
    Bytes rgb(size_t(*width) * *height * 3);
    while (decompressor.output_scanline < decompressor.output_height)
    {
        // output_scanline moves on with each read; at a width of 352, row 2 starts at byte 2112.
        JSAMPROW row = rgb.data() + size_t(decompressor.output_scanline) * *width * 3;
        jpeg_read_scanlines(&decompressor, &row, 1);
    }
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    std::fclose(file);
    return rgb;
}

} // namespace test
