#include "win/RegistryKey.h"

namespace win
{

RegistryKey RegistryKey::Open(HKEY parent, const std::string& path, REGSAM access)
{
    RegistryKey key;
    if (HKEY opened; RegOpenKeyExA(parent, path.c_str(), 0, access, &opened) == ERROR_SUCCESS)
        key.Reset(opened);
    return key;
}

RegistryKey RegistryKey::Create(HKEY parent, const std::string& path)
{
    RegistryKey key;
    HKEY opened;
    if (RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) ==
        ERROR_SUCCESS)
        key.Reset(opened);
    return key;
}

std::optional<std::string> RegistryKey::GetString(const char* name, DWORD capacity) const
{
    std::string text(capacity, '\0');
    DWORD type = REG_NONE;
    DWORD size = capacity;
    if (RegQueryValueExA(Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    const size_t length = text.find('\0');
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || length >= size)
        return std::nullopt;
    text.resize(length);
    return text;
}

bool RegistryKey::SetString(const char* name, const std::string& text) const
{
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return RegSetValueExA(Get(), name, 0, REG_SZ, bytes, static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

std::optional<std::string> RegistryKey::SubkeyName(DWORD index, DWORD capacity) const
{
    std::string name(capacity, '\0');
    if (RegEnumKeyExA(Get(), index, name.data(), &capacity, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    name.resize(capacity);
    return name;
}

} // namespace win
