#pragma once

// Reads what a built DLL exports and imports, from the file alone.

#include "plugin/ByteReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test
{

struct Import
{
    std::string library; ///< as the image names it
    std::string name;    ///< empty for an import by ordinal
    uint16_t ordinal;    ///< for an import by ordinal
};

struct PeImage
{
    uint16_t machine;
    std::map<uint32_t, std::string> exports; ///< by ordinal; empty for an export without a name
    std::vector<Import> imports;
    /// The names in the symbol table that the linker leaves in an image it did not strip.
    std::vector<std::string> symbols;
};

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;

/// Nothing when the bytes are not a PE image that can be read whole.
std::optional<PeImage> ReadPeImage(ByteSpan file);

} // namespace test
