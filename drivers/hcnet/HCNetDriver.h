#pragma once

#include "drivers/recorder/RecorderDriver.h"

/// The driver for devices behind HCNetSDK, in two builds that differ in their identity and in the order in which Stop
/// ends the live view. Every buffer of the live view goes to the host as video with time 0 and sync flag 0, whatever
/// its data type.
class CHCNetDriver final : public CRecorderDriver
{
public:
    CHCNetDriver(const DriverIdentity& identity, StopOrder stopOrder);
};

/// The width and height of a resolution code (0 to 4) under a video standard (1 or 2; any other gives 352 x 288);
/// nothing for a code of 5 or more.
std::optional<PictureSize> HCNetPictureSize(uint32_t standard, uint8_t resolution);
