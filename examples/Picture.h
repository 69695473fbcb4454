#pragma once

#include "win/Win32.h"

#include <cstdint>
#include <span>
#include <string>

/// Writes one decoded picture as a BMP file. `format` is the bitmap header of the decoder's video output type: YV12
/// pictures (compact planes Y, V, U) become 24-bit RGB; 24- and 32-bit RGB pictures are written as they are. Throws
/// Failure for another format, a picture shorter than its format, or a file that cannot be written.
void SavePicture(const BITMAPINFOHEADER& format, std::span<const uint8_t> picture, const std::string& path);
