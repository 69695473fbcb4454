#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

/// Recognises the transport packets that the network delivered again: the same bytes as one of the last few of their
/// stream. Their continuity counter is among those bytes and comes round only every 16 packets, so no two packets of
/// a stream within that many are alike unless one repeats the other. A plain rule, for one thread.
class PacketRepeats
{
public:
    static constexpr size_t kRemembered = 15;
    enum Stream
    {
        kVideo,
        kAudio,
    };

    /// Whether this packet repeats one of the last of its stream; remembered otherwise.
    bool Repeats(Stream stream, std::span<const uint8_t> packet);
    void Clear();

private:
    struct Recent
    {
        std::array<uint64_t, kRemembered> hashes{};
        size_t count = 0;
        size_t next = 0;
    };
    std::array<Recent, 2> m_recent{};
};
