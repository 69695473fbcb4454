/*
 * Tells whether a packet's hash is among the last ones kept for its stream, and stores the hash
 * when it is not.
 */
#include "decoders/ts/PacketRepeats.h"

#include <algorithm>

namespace
{

uint64_t Hash(std::span<const uint8_t> bytes)
{
    uint64_t hash = 0xCBF29CE484222325;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001B3;
    return hash;
}

} // namespace

bool PacketRepeats::Repeats(Stream stream, std::span<const uint8_t> packet)
{
    Recent& recent = m_recent[stream];
    const uint64_t hash = Hash(packet);
    const auto end = recent.hashes.begin() + static_cast<ptrdiff_t>(recent.count);
    if (std::find(recent.hashes.begin(), end, hash) != end)
        return true;
    // Once all 15 slots are filled, a new hash overwrites the oldest: the 16th goes to slot 0.
    recent.hashes[recent.next] = hash;
    recent.next = (recent.next + 1) % kRemembered;
    recent.count = std::min(recent.count + 1, kRemembered);
    return false;
}

void PacketRepeats::Clear()
{
    m_recent = {};
}
