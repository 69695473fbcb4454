#pragma once

#include "registry/KRReg.h"

#include <cstddef>
#include <vector>

/// A field whose registry value is missing or does not fit is empty.
struct DriverInfo
{
    GUID typeGuid;
    char friendlyName[kPluginNameSize];
    char path[kPluginPathSize];
};

static_assert(sizeof(DriverInfo) == 1168 && offsetof(DriverInfo, friendlyName) == 16 &&
              offsetof(DriverInfo, path) == 144);

/// The registered drivers, in the registry's order; read at construction and after every change made through it.
class CDriverList
{
public:
    CDriverList() { Reload(); }

    int GetCount() const { return static_cast<int>(m_drivers.size()); }
    /// Null for an index out of range; valid until the next change.
    const DriverInfo* GetAt(int index) const;

    bool RegisterDriver(const char* path);
    bool UnregisterDriver(GUID typeGuid);
    bool UnregisterDriverByName(const char* friendlyName);
    bool UnregisterDriverByPath(const char* path);

    static bool RegisterDecoder(const char* path);
    static bool UnregisterDecoder(GUID typeGuid);
    static bool UnregisterDecoderByPath(const char* path);

private:
    void Load();
    void Reload() noexcept;

    std::vector<DriverInfo> m_drivers;
};
