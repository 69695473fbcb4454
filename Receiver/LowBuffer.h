#pragma once

#include "Receiver/MessageBuffer.h"

/// A message buffer whose address fits the 32-bit `Buf` argument of OnDataReceived: in a 64-bit process it lies
/// below 2 GiB, so that a client can turn the positive long back into the pointer.
class LowBuffer final : public MessageBuffer
{
public:
    LowBuffer() = default;
    ~LowBuffer() override;
    LowBuffer(const LowBuffer&) = delete;
    LowBuffer& operator=(const LowBuffer&) = delete;

    bool Resize(size_t capacity, size_t keep) override;
    uint8_t* Data() override { return m_data; }
    size_t Capacity() const override { return m_capacity; }

private:
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
};
