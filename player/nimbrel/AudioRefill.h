#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

/// How much of the PCM FIFO one refill of half the sound buffer takes: `read` bytes are played (the rest of the half
/// is silence) and `skip` more are discarded, so that at speed s the audio of s × 200 ms passes in 200 ms.
struct RefillAmount
{
    int32_t read;
    int32_t skip;
};

/// `half` bytes per refill, `elapsed` milliseconds since the previous one. At exactly 1.0 the time plays no part.
/// What a long time or a high speed asks for beyond 32 bits is taken as the most there is: everything held is skipped.
/// Both amounts are whole sample frames of `frameBytes` each, so that no sample is split and no channel moves; `half`
/// is one already.
inline RefillAmount RefillAmountFor(int32_t half, float speed, int64_t elapsed, int32_t frameBytes)
{
    if (std::bit_cast<uint32_t>(speed) == std::bit_cast<uint32_t>(1.0f))
        return {half, 0};
    const float product = static_cast<float>(int64_t{half} * elapsed / 200) * speed;
    int32_t wanted = !(product > 0)             ? 0
                     : product >= 2147483648.0f ? std::numeric_limits<int32_t>::max()
                                                : static_cast<int32_t>(product);
    if (frameBytes > 1)
        wanted -= wanted % frameBytes;
    if (wanted <= half)
        return {wanted, 0};
    return {half, wanted - half};
}

/// A speed that a player takes: positive and finite.
inline bool UsableSpeed(float speed)
{
    return speed > 0 && std::isfinite(speed);
}

/// The byte that fills silent PCM: the midpoint of unsigned 8-bit samples; at 16 bits, 0xFF (-1, next to nothing).
inline uint8_t SilenceByte(int bits)
{
    return bits == 8 ? 0x80 : 0xFF;
}
