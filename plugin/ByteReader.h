#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using ByteSpan = std::span<const uint8_t>;

/// Reads fields from untrusted bytes. A read past the end gives zeros and fails for good, so that a parser can read
/// a whole record and then check `Ok` once. Numbers are little-endian unless the name ends in Be.
class ByteReader
{
public:
    explicit ByteReader(ByteSpan bytes) : m_rest{bytes} {}

    bool Ok() const { return m_ok; }
    size_t Remaining() const { return m_rest.size(); }

    /// The next `count` bytes; empty on failure.
    ByteSpan Bytes(size_t count)
    {
        if (count > m_rest.size())
        {
            m_ok = false;
            return m_rest = {};
        }
        const ByteSpan bytes = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return bytes;
    }

    ByteSpan Rest() { return Bytes(Remaining()); }
    void Skip(size_t count) { Bytes(count); }

    /// A text field of `size` bytes, up to its NUL if it has one.
    std::string Text(size_t size)
    {
        const ByteSpan field = Bytes(size);
        return {field.begin(), std::find(field.begin(), field.end(), 0)};
    }

    uint8_t U8() { return Number<uint8_t>(false); }
    uint16_t U16() { return Number<uint16_t>(false); }
    uint32_t U32() { return Number<uint32_t>(false); }
    uint64_t U64() { return Number<uint64_t>(false); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    uint16_t U16Be() { return Number<uint16_t>(true); }
    uint32_t U32Be() { return Number<uint32_t>(true); }

private:
    template <class T>
    T Number(bool bigEndian)
    {
        const ByteSpan bytes = Bytes(sizeof(T));
        T value = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            value = static_cast<T>(value << 8 | bytes[bigEndian ? i : sizeof(T) - 1 - i]);
        return value;
    }

    ByteSpan m_rest;
    bool m_ok = true;
};
