#pragma once

#include "win/Handle.h"

#include <optional>
#include <string>

namespace win
{

/// An open registry key; empty when opening failed, and then every operation fails.
class RegistryKey : public Unique<NullTraits<HKEY, RegCloseKey>>
{
public:
    static RegistryKey Open(HKEY parent, const std::string& path, REGSAM access = KEY_READ);
    /// Creates or opens the key, with all access.
    static RegistryKey Create(HKEY parent, const std::string& path);

    /// Nothing when the value is missing, no terminated string, or longer than `capacity` with its NUL.
    std::optional<std::string> GetString(const char* name, DWORD capacity) const;
    bool SetString(const char* name, const std::string& text) const;

    /// Nothing past the last subkey, or when the name is longer than `capacity` with its NUL.
    std::optional<std::string> SubkeyName(DWORD index, DWORD capacity) const;
};

} // namespace win
