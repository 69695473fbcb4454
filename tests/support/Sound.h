#pragma once

// What the launcher's sound device has played, for tests run with its --sound.

#include <cstdint>
#include <vector>

namespace test
{

/// The left channel of what the sound device has played so far (48 kHz stereo); empty without a device.
std::vector<int16_t> Captured();

/// The frequency of the tone in `samples`, from its swings between +2000 and -2000, leaving out the silent gaps
/// between them; 0 when there are too few.
double ToneFrequency(const std::vector<int16_t>& samples, int rate);

} // namespace test
