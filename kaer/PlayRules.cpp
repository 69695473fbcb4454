#include "kaer/PlayRules.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace kaer
{
namespace
{

constexpr int32_t kLowestCushion = 2;
constexpr int32_t kHighestCushion = 10;
/// Steps of this many milliseconds or more are not believed.
constexpr int64_t kLongestStep = 200;
constexpr int32_t kLongestSleep = 999;
constexpr int32_t kEmptyWait = 100;
constexpr int32_t kNoRoomWait = 10;

} // namespace

int32_t CushionFromSetting(const char* text)
{
    int64_t value = 0;
    for (const char* digit = text; digit && std::isdigit(static_cast<unsigned char>(*digit)) && value <= 1000; ++digit)
        value = value * 10 + (*digit - '0');
    return value >= kLowestCushion && value <= kHighestCushion ? static_cast<int32_t>(value) : kHighestCushion;
}

int32_t ReleaseDelay(int32_t taken, int32_t next, int32_t cushion, int32_t queued)
{
    const int64_t step = int64_t{next} - taken;
    int64_t delay = (step >= 0 ? step : step + kMediaTimeWrap) * 10;
    if (next < 0 || delay <= 0 || delay >= kLongestStep)
        delay = kFallbackDelay;
    // C++ division truncates toward zero, as the rule asks.
    return static_cast<int32_t>(delay + (int64_t{cushion} - queued) * delay / 4);
}

PacingWait NextPacingWait(Release release, int32_t delay)
{
    if (delay >= 1 && delay <= kLongestSleep)
        return {PacingWait::Sleep, delay};
    switch (release)
    {
    case Release::Empty:
        return {PacingWait::ForFrame, kEmptyWait};
    case Release::NoRoom:
        return {PacingWait::Sleep, kNoRoomWait};
    default:
        return {PacingWait::None, 0};
    }
}

size_t PictureBytes(const H264DecPicture& picture)
{
    const size_t luma = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    return picture.field != 0 ? luma * 3 : luma * 3 / 2;
}

bool CopyPictureOut(uint8_t* out, const H264DecPicture& picture)
{
    const size_t width = static_cast<size_t>(picture.width);
    const int32_t height = picture.height;
    const size_t halfWidth = width / 2;
    const bool secondField = picture.field != 0 && picture.field != 1;
    const size_t step = picture.field == 0 ? 1 : 2;
    uint8_t* destination = out + (secondField ? width : 0);

    for (int32_t line = 0; line < height; ++line)
    {
        std::memcpy(destination, picture.y + static_cast<ptrdiff_t>(line) * picture.lumaStride, width);
        // After a second field's last luma line this lands on line 1 of the V plane.
        destination += line == height - 1 && secondField ? width + halfWidth : step * width;
    }
    if (height >= 2)
    {
        for (const uint8_t* plane : {picture.v, picture.u})
        {
            for (int32_t line = 0; line < height / 2; ++line)
            {
                std::memcpy(destination, plane + static_cast<ptrdiff_t>(line) * picture.chromaStride, halfWidth);
                destination += step * halfWidth;
            }
        }
    }
    return picture.field != 1;
}

int32_t AudioPause(int32_t queued)
{
    return queued >= 15 ? 5 : queued >= 8 ? 20 : 40;
}

} // namespace kaer
