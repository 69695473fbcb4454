#pragma once

#include "drivers/recorder/RecorderDriver.h"

/// The driver for recorders behind 7000SDK. Buffers of data types 1 (key frames) and 2 go to the host as video, of
/// type 8 as audio; those of other types are not handed on. Time is 0, the sync flag 0 for type 2 and 1 otherwise.
class C7000Driver final : public CRecorderDriver
{
public:
    C7000Driver();
};

/// The width and height of a table code under a video standard; 0 x 0 where the table has none.
constexpr PictureSize VideoSizeFromCode(int32_t standard, uint32_t code)
{
    return StandardPictureSize(static_cast<uint32_t>(standard), code).value_or(PictureSize{0, 0});
}

/// The table code for the recorder's resolution byte: 0 and 2 have one of a size, every other byte one without.
constexpr uint32_t TableCodeOf(uint8_t resolution)
{
    switch (resolution)
    {
    case 0:
        return 1;
    case 2:
        return 3;
    default:
        return 5;
    }
}
