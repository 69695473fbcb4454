// Datagrams for the receiver's reassembly and inflate: the input is a list of datagrams, each after a 2-byte length.

#include "Receiver/CastAssembly.h"
#include "Receiver/Inflate.h"

#include <cstdlib>
#include <vector>

namespace
{

constexpr size_t kMemory = 4 << 20;

class VectorBuffer final : public MessageBuffer
{
public:
    bool Resize(size_t capacity, size_t keep) override
    {
        // Memory "runs out" early: that path is taken too, and a run stays fast.
        if (capacity > kMemory)
            return false;
        std::vector<uint8_t> bytes(capacity);
        std::copy_n(m_bytes.begin(), std::min({keep, capacity, m_bytes.size()}), bytes.begin());
        m_bytes = std::move(bytes);
        return true;
    }
    uint8_t* Data() override { return m_bytes.data(); }
    size_t Capacity() const override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(20480);
};

// Far below the product's 64 MiB, so that a run stays fast.
constexpr size_t kInflateLimit = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VectorBuffer gathered, inflated;
    TCastAssembly assembly{gathered};
    ByteReader in{{data, size}};
    while (in.Remaining() >= 2)
    {
        const size_t length = std::min<size_t>(in.U16(), in.Remaining());
        const ByteSpan datagram = in.Bytes(length);
        const CastFeedResult fed = assembly.Feed(datagram);
        if (fed.outcome != CastFeed::Complete)
            continue;
        const ByteSpan message = assembly.Message();
        const auto header = ReadFragmentHeader(datagram);
        if (!header || message.size() != header->totalLength || message.size() > gathered.Capacity())
            std::abort();
        if (const auto inflatedSize = InflateMessage(message, inflated, kInflateLimit))
        {
            if (*inflatedSize > kInflateLimit || *inflatedSize > inflated.Capacity())
                std::abort();
        }
    }
    return 0;
}
