#pragma once

#include <cstddef>
#include <cstdint>

/// Memory that holds one message. The receiver's buffers come from where its clients can address them.
class MessageBuffer
{
public:
    virtual ~MessageBuffer() = default;

    /// Makes room for `capacity` bytes and keeps the first `keep` of the present ones. False when out of memory;
    /// the buffer is then as it was.
    virtual bool Resize(size_t capacity, size_t keep) = 0;
    virtual uint8_t* Data() = 0;
    virtual size_t Capacity() const = 0;
};
