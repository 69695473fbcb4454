#include "tests/support/FragmentSender.h"

#include <zlib.h>

namespace test
{
namespace
{

void PutLittleEndian(Bytes& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

Bytes CastFragment(uint32_t messageId, uint32_t total, uint16_t index, uint16_t count, std::span<const uint8_t> piece)
{
    Bytes datagram;
    PutLittleEndian(datagram, messageId, 4);
    PutLittleEndian(datagram, total, 4);
    PutLittleEndian(datagram, index, 2);
    PutLittleEndian(datagram, count, 2);
    datagram.insert(datagram.end(), piece.begin(), piece.end());
    return datagram;
}

std::vector<Bytes> CastFragments(uint32_t messageId, std::span<const uint8_t> message, size_t pieceSize)
{
    const size_t count = std::max<size_t>(1, (message.size() + pieceSize - 1) / pieceSize);
    std::vector<Bytes> datagrams;
    for (size_t index = 0; index < count; ++index)
    {
        const auto piece = message.subspan(index * pieceSize, std::min(pieceSize, message.size() - index * pieceSize));
        datagrams.push_back(CastFragment(messageId, static_cast<uint32_t>(message.size()), static_cast<uint16_t>(index),
                                         static_cast<uint16_t>(count), piece));
    }
    return datagrams;
}

Bytes Zip(std::span<const uint8_t> bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes zipped(size);
    EXPECT_EQ(compress2(zipped.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6), Z_OK);
    zipped.resize(size);
    return zipped;
}

void FragmentSender::SendMessage(std::span<const uint8_t> message, size_t pieceSize)
{
    SendAll(CastFragments(NextId(), message, pieceSize));
}

bool FragmentSender::SendUntil(std::span<const uint8_t> message, const std::function<bool()>& arrived, size_t pieceSize)
{
    return WaitFor([&] {
        SendMessage(message, pieceSize);
        return WaitFor(arrived, std::chrono::seconds{2});
    });
}

void FragmentSender::SendAll(const std::vector<Bytes>& datagrams) const
{
    // A burst of more than a socket buffer's worth would be lost on the way; a pause lets the receiver catch up.
    constexpr size_t kBurst = 64 * 1024;
    size_t sent = 0;
    for (const Bytes& datagram : datagrams)
    {
        if ((sent += datagram.size()) > kBurst)
        {
            Sleep(1);
            sent = datagram.size();
        }
        Send(datagram);
    }
}

} // namespace test
