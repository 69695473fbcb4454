#pragma once

#include <cstdint>

namespace fake
{

enum class Plane
{
    Y,
    U,
    V
};

/// The value of each sample of the pictures that the play-library double decodes, so that a test can tell every
/// plane, row and column apart. The bytes between a row's end and its stride are kPadding.
constexpr uint8_t PatternSample(Plane plane, int32_t row, int32_t column, uint8_t seed)
{
    switch (plane)
    {
    case Plane::Y:
        return static_cast<uint8_t>(seed + row * 7 + column);
    case Plane::U:
        return static_cast<uint8_t>(seed + 101 + row * 5 + column * 3);
    default:
        return static_cast<uint8_t>(seed + 211 + row * 3 + column * 5);
    }
}

constexpr uint8_t kPadding = 0xEE;

} // namespace fake
