#include "tests/package/Zip.h"

#include "plugin/ByteReader.h"

#include <zlib.h>

#include <stdexcept>

namespace test
{
namespace
{

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEntrySignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kStored = 0, kDeflated = 8;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error{"not a zip archive that this reads: " + what};
}

Bytes Inflate(ByteSpan deflated, size_t size)
{
    Bytes inflated(size);
    z_stream stream{};
    stream.next_in = const_cast<uint8_t*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = inflated.data();
    stream.avail_out = static_cast<uInt>(inflated.size());
    // Raw deflate: the archive has no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        Fail("inflate");
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != size)
        Fail("a file does not inflate to its size");
    return inflated;
}

Bytes Extract(ByteSpan archive, uint32_t offset, uint16_t method, uint32_t packedSize, uint32_t size)
{
    if (offset > archive.size())
        Fail("a file lies outside");
    ByteReader local{archive.subspan(offset)};
    const uint32_t signature = local.U32();
    local.Skip(22);
    const uint16_t nameLength = local.U16(), extraLength = local.U16();
    local.Skip(nameLength + extraLength);
    const ByteSpan packed = local.Bytes(packedSize);
    if (!local.Ok() || signature != kLocalSignature)
        Fail("a local header");
    if (method == kStored)
    {
        if (packedSize != size)
            Fail("a stored file of two sizes");
        return {packed.begin(), packed.end()};
    }
    if (method != kDeflated)
        Fail("compression method " + std::to_string(method));
    return Inflate(packed, size);
}

} // namespace

std::map<std::string, Bytes> Unzip(const Bytes& archive)
{
    if (archive.size() < kEndSize)
        Fail("too short");
    // The end record is last, before a comment of at most 64 KiB.
    size_t end = archive.size() - kEndSize;
    for (; end > 0 && ByteReader{ByteSpan{archive}.subspan(end)}.U32() != kEndSignature; --end)
    {
        if (archive.size() - end > kEndSize + 0xFFFF)
            Fail("no end record");
    }
    ByteReader tail{ByteSpan{archive}.subspan(end)};
    tail.Skip(10);
    const uint16_t entries = tail.U16();
    tail.Skip(4);
    const uint32_t directory = tail.U32();
    if (!tail.Ok() || directory > archive.size())
        Fail("the end record");

    std::map<std::string, Bytes> files;
    ByteReader in{ByteSpan{archive}.subspan(directory)};
    for (uint16_t index = 0; index < entries; ++index)
    {
        const uint32_t signature = in.U32();
        in.Skip(6);
        const uint16_t method = in.U16();
        in.Skip(4);
        const uint32_t crc = in.U32(), packedSize = in.U32(), size = in.U32();
        const uint16_t nameLength = in.U16(), extraLength = in.U16(), commentLength = in.U16();
        in.Skip(8);
        const uint32_t offset = in.U32();
        const std::string name = in.Text(nameLength);
        in.Skip(extraLength + commentLength);
        if (!in.Ok() || signature != kEntrySignature || name.size() != nameLength)
            Fail("entry " + std::to_string(index));
        if (name.ends_with('/'))
            continue;
        Bytes data = Extract(archive, offset, method, packedSize, size);
        if (crc32(0, data.data(), static_cast<uInt>(data.size())) != crc)
            Fail("the CRC of " + name);
        files.emplace(name, std::move(data));
    }
    return files;
}

} // namespace test
