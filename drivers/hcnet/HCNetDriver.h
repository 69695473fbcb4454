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
