#include "tests/support/Sound.h"

#include "tests/support/Support.h"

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
    int sign = 0;
    size_t first = 0, last = 0, swings = 0;
    for (size_t index = 0; index < samples.size(); ++index)
    {
        const int now = samples[index] > 2000 ? 1 : samples[index] < -2000 ? -1 : 0;
        if (now == 0 || now == sign)
            continue;
        if (sign != 0)
        {
            if (!swings)
                first = index;
            last = index;
            ++swings;
        }
        sign = now;
    }
    return swings < 20 ? 0 : (swings - 1) / 2.0 * rate / double(last - first);
}

} // namespace test
