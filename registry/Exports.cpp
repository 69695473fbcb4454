#include "registry/DriverList.h"
#include "registry/KRReg.h"
#include "win/NoThrow.h"

#include <cstring>

namespace
{

CDriverList g_drivers;

} // namespace

const char* GetOEMName()
{
    return "Velmora";
}

int GetKRCount()
{
    return g_drivers.GetCount();
}

int GetKRInfo(int index, char* name, char* path)
{
    const DriverInfo* driver = g_drivers.GetAt(index);
    if (driver && name)
        std::strcpy(name, driver->friendlyName);
    if (driver && path)
        std::strcpy(path, driver->path);
    return driver != nullptr;
}

int RegisterDriver(const char* path)
{
    return path && win::NoThrow(false, [&] { return g_drivers.RegisterDriver(path); });
}

int UnregisterDriver(const GUID* typeGuid)
{
    return typeGuid && win::NoThrow(false, [&] { return g_drivers.UnregisterDriver(*typeGuid); });
}

int UnregisterDriverByName(const char* friendlyName)
{
    return friendlyName && win::NoThrow(false, [&] { return g_drivers.UnregisterDriverByName(friendlyName); });
}

int UnregisterDriverByPath(const char* path)
{
    return path && win::NoThrow(false, [&] { return g_drivers.UnregisterDriverByPath(path); });
}

int RegisterDecoder(const char* path)
{
    return path && win::NoThrow(false, [&] { return g_drivers.RegisterDecoder(path); });
}

int UnregisterDecoder(const GUID* typeGuid)
{
    return typeGuid && win::NoThrow(false, [&] { return g_drivers.UnregisterDecoder(*typeGuid); });
}

int UnregisterDecoderByPath(const char* path)
{
    return path && win::NoThrow(false, [&] { return g_drivers.UnregisterDecoderByPath(path); });
}
