#include "tests/support/Sound.h"

#include "tests/support/Support.h"

#include <algorithm>
#include <cstdlib>

namespace test
{

std::vector<int16_t> Captured()
{
    const char* path = std::getenv("KORVANE_SOUND_CAPTURE");
    if (!path)
        return {};
    const Bytes bytes = ReadFile(std::string{"Z:"} + path);
    std::vector<int16_t> left;
    for (size_t offset = 0; offset + 4 <= bytes.size(); offset += 4)
        left.push_back(static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8));
    return left;
}

double ToneFrequency(const std::vector<int16_t>& samples, int rate)
{
    // Where the signal crosses from one side to the other.
    std::vector<size_t> swings;
    int sign = 0;
    for (size_t index = 0; index < samples.size(); ++index)
    {
        const int now = samples[index] > 2000 ? 1 : samples[index] < -2000 ? -1 : 0;
        if (now == 0 || now == sign)
            continue;
        if (sign != 0)
            swings.push_back(index);
        sign = now;
    }
    if (swings.size() < 20)
        return 0;

    // Half periods, without the gaps where the device played silence (a player starved on a busy machine).
    std::vector<size_t> halves;
    for (size_t index = 1; index < swings.size(); ++index)
        halves.push_back(swings[index] - swings[index - 1]);
    std::vector<size_t> sorted = halves;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const size_t typical = sorted[sorted.size() / 2];
    size_t total = 0, count = 0;
    for (const size_t half : halves)
    {
        if (half * 2 <= typical * 3)
        {
            total += half;
            ++count;
        }
    }
    return rate * double(count) / (2.0 * double(total));
}

} // namespace test
