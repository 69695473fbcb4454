#include "tests/binaries/PeImage.h"

#include <algorithm>

namespace test
{
namespace
{

constexpr uint32_t kSignature = 0x00004550; // "PE\0\0"
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
constexpr uint64_t kOrdinalFlag32 = 0x80000000;
constexpr uint64_t kOrdinalFlag64 = 0x8000000000000000;

struct Section
{
    uint32_t address;
    uint32_t size;
    uint32_t fileOffset;
};

class Image
{
public:
    Image(ByteSpan file, std::vector<Section> sections) : m_file{file}, m_sections{std::move(sections)} {}

    /// A reader from this virtual address to the end of its section.
    ByteReader At(uint32_t address) const
    {
        for (const Section& section : m_sections)
        {
            if (address >= section.address && address - section.address < section.size)
            {
                const size_t offset = size_t{section.fileOffset} + (address - section.address);
                if (offset <= m_file.size())
                    return ByteReader{m_file.subspan(
                        offset, std::min<size_t>(section.size - (address - section.address), m_file.size() - offset))};
            }
        }
        ByteReader nothing{{}};
        nothing.Skip(1);
        return nothing;
    }

    std::string Text(uint32_t address) const
    {
        ByteReader in = At(address);
        std::string text;
        for (uint8_t c; in.Ok() && (c = in.U8()) != 0;)
            text += static_cast<char>(c);
        return text;
    }

private:
    ByteSpan m_file;
    std::vector<Section> m_sections;
};

bool ReadExports(const Image& image, uint32_t directory, PeImage& pe)
{
    ByteReader in = image.At(directory);
    in.Skip(16);
    const uint32_t base = in.U32();
    const uint32_t functions = in.U32();
    const uint32_t names = in.U32();
    const uint32_t functionTable = in.U32();
    const uint32_t nameTable = in.U32();
    const uint32_t ordinalTable = in.U32();
    if (!in.Ok())
        return false;
    ByteReader addresses = image.At(functionTable);
    for (uint32_t index = 0; index < functions; ++index)
    {
        if (addresses.U32() != 0)
            pe.exports[base + index];
    }
    ByteReader nameAddresses = image.At(nameTable);
    ByteReader ordinals = image.At(ordinalTable);
    for (uint32_t index = 0; index < names; ++index)
        pe.exports[base + ordinals.U16()] = image.Text(nameAddresses.U32());
    return addresses.Ok() && (names == 0 || (nameAddresses.Ok() && ordinals.Ok()));
}

bool ReadImports(const Image& image, uint32_t directory, bool wide, PeImage& pe)
{
    ByteReader descriptors = image.At(directory);
    while (descriptors.Ok())
    {
        const uint32_t lookup = descriptors.U32();
        descriptors.Skip(8);
        const uint32_t name = descriptors.U32();
        const uint32_t bound = descriptors.U32();
        if (!descriptors.Ok())
            return false;
        if (name == 0)
            return true;
        const std::string library = image.Text(name);
        ByteReader thunks = image.At(lookup ? lookup : bound);
        for (;;)
        {
            const uint64_t thunk = wide ? thunks.U64() : thunks.U32();
            if (!thunks.Ok())
                return false;
            if (thunk == 0)
                break;
            if (thunk & (wide ? kOrdinalFlag64 : kOrdinalFlag32))
                pe.imports.push_back({library, "", static_cast<uint16_t>(thunk)});
            else
                pe.imports.push_back({library, image.Text(static_cast<uint32_t>(thunk) + 2), 0});
        }
    }
    return false;
}

/// The table of 18-byte records from `offset`, then its string table; a name of eight bytes or more is kept there.
bool ReadSymbols(ByteSpan file, uint32_t offset, uint32_t count, PeImage& pe)
{
    constexpr size_t kRecordSize = 18;
    if (offset > file.size() || count > (file.size() - offset) / kRecordSize)
        return false;
    const ByteSpan strings = file.subspan(offset + size_t{count} * kRecordSize);
    ByteReader records{file.subspan(offset, size_t{count} * kRecordSize)};
    for (uint32_t index = 0; index < count; ++index)
    {
        const ByteSpan shortName = records.Bytes(8);
        records.Skip(9);
        const uint8_t auxiliaries = records.U8();
        if (!records.Ok())
            return false;
        ByteReader name{shortName};
        if (name.U32() == 0)
        {
            const uint32_t at = name.U32();
            if (at >= strings.size())
                return false;
            const ByteSpan rest = strings.subspan(at);
            pe.symbols.emplace_back(rest.begin(), std::find(rest.begin(), rest.end(), 0));
        }
        else
        {
            pe.symbols.emplace_back(shortName.begin(), std::find(shortName.begin(), shortName.end(), 0));
        }
        records.Skip(size_t{auxiliaries} * kRecordSize);
        index += auxiliaries;
    }
    return true;
}

} // namespace

std::optional<PeImage> ReadPeImage(ByteSpan file)
{
    ByteReader dos{file};
    dos.Skip(0x3C);
    const uint32_t headerOffset = dos.U32();
    if (!dos.Ok() || headerOffset >= file.size())
        return std::nullopt;

    ByteReader in{file.subspan(headerOffset)};
    const uint32_t signature = in.U32();
    PeImage pe{};
    pe.machine = in.U16();
    const uint16_t sectionCount = in.U16();
    in.Skip(4);
    const uint32_t symbolTable = in.U32();
    const uint32_t symbolCount = in.U32();
    const uint16_t optionalSize = in.U16();
    in.Skip(2);
    ByteReader optional{in.Bytes(optionalSize)};
    const uint16_t magic = optional.U16();
    if (!in.Ok() || signature != kSignature || (magic != kPe32 && magic != kPe32Plus))
        return std::nullopt;
    const bool wide = magic == kPe32Plus;
    optional.Skip(wide ? 110 : 94); // to the data directories
    const uint32_t exportDirectory = optional.U32();
    optional.Skip(4);
    const uint32_t importDirectory = optional.U32();

    std::vector<Section> sections;
    for (uint16_t index = 0; index < sectionCount; ++index)
    {
        in.Skip(8);
        const uint32_t virtualSize = in.U32();
        const uint32_t address = in.U32();
        const uint32_t rawSize = in.U32();
        const uint32_t rawOffset = in.U32();
        in.Skip(16);
        sections.push_back({address, std::min(virtualSize ? virtualSize : rawSize, rawSize), rawOffset});
    }
    if (!in.Ok() || !optional.Ok())
        return std::nullopt;

    const Image image{file, std::move(sections)};
    if ((exportDirectory && !ReadExports(image, exportDirectory, pe)) ||
        (importDirectory && !ReadImports(image, importDirectory, wide, pe)) ||
        (symbolTable && !ReadSymbols(file, symbolTable, symbolCount, pe)))
        return std::nullopt;
    return pe;
}

} // namespace test
