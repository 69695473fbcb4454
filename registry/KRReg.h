#pragma once

// The plug-in registry. For one thread at a time. Results are 1 for success and 0 for failure unless said otherwise;
// changing the registry needs an administrator's rights.

#include <guiddef.h>

/// Under HKEY_LOCAL_MACHINE: a subkey for each plug-in, named by its type GUID in lower case without braces, with the
/// values "Path" and "FriendlyName".
constexpr char kDriverKey[] = "SOFTWARE\\Velmora\\Korvane\\Drivers";
constexpr char kDecoderKey[] = "SOFTWARE\\Velmora\\Korvane\\Decoder";

constexpr int kPluginNameSize = 128;
constexpr int kPluginPathSize = 1024;

extern "C"
{
    const char* GetOEMName();

    /// The number of drivers, as read when KRReg was loaded or last changed them.
    int GetKRCount();
    /// Either buffer may be null; otherwise they hold kPluginNameSize and kPluginPathSize bytes.
    int GetKRInfo(int index, char* name, char* path);

    int RegisterDriver(const char* path);
    int UnregisterDriver(const GUID* typeGuid);
    int UnregisterDriverByName(const char* friendlyName);
    int UnregisterDriverByPath(const char* path);

    int RegisterDecoder(const char* path);
    int UnregisterDecoder(const GUID* typeGuid);
    int UnregisterDecoderByPath(const char* path);
}
