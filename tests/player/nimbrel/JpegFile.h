#pragma once

#include "tests/support/Support.h"

#include <string>

namespace test
{

/// The R, G, B rows of a JPEG file, decoded with libjpeg. Empty for a file that is missing or does not end in an
/// end-of-image marker yet (one that is still being written: libjpeg ends the process on a cut header).
Bytes DecodeJpeg(const std::string& path, int* width, int* height);

} // namespace test
