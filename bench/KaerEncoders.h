#pragma once

// What the Kaer load benchmark and its encoders' process agree on.

#include <windows.h>

#include <string>

namespace bench
{

constexpr DWORD kKaerFrameInterval = 40;

/// The address of encoder `index`.
inline std::string KaerAddress(int index)
{
    return "127.0.1." + std::to_string(10 + index);
}

/// The frames that the encoders send in a run of this length.
inline size_t KaerFramesIn(double seconds)
{
    return static_cast<size_t>(seconds * 1000 / kKaerFrameInterval);
}

} // namespace bench
