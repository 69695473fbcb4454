#pragma once

#include "tests/support/Support.h"

#include <map>
#include <string>

namespace test
{

/// The files of a zip archive (stored or deflated, no zip64) by their names, each checked against its CRC; folders
/// are left out. Throws when the archive is not of that kind.
std::map<std::string, Bytes> Unzip(const Bytes& archive);

} // namespace test
