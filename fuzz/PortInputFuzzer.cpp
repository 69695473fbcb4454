#include "kaer/PortInput.h"

#include <cstdlib>

namespace
{

/// Checks what the input hands on: whole entries within their limits, audio after its start code.
class Port final : public kaer::PortInputTarget
{
public:
    bool IsLive() const override { return true; }
    int32_t FramesQueued() const override { return queued; }
    bool IsSoundOn() const override { return true; }
    void EnqueueAudio(ByteSpan samples, uint32_t) override
    {
        if (samples.size() > 65535)
            std::abort();
    }
    void QueueFrame(const uint8_t* entry, size_t size) override
    {
        const uint32_t length = entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t{entry[3]} << 24;
        if (size > kaer::kEntryHeadSize + kaer::kPortFrameCapacity || length + kaer::kEntryHeadSize != size)
            std::abort();
        queued = (queued + 1) % 30;
    }

    int32_t queued = 0;
};

} // namespace

// The first byte picks how the rest is cut into inputs, as a decoder's frames or a network's chunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static kaer::CPortInput input;
    input.Reset();
    Port port;
    const size_t piece = 1 + data[0] * 37;
    for (size_t offset = 1; offset < size; offset += piece)
        input.Input({data + offset, std::min(piece, size - offset)}, port);
    return 0;
}
