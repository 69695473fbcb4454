#include "registry/DriverList.h"

#include "registry/PluginLoader.h"
#include "win/NoThrow.h"
#include "win/RegistryKey.h"

#include <rpc.h>

#include <cstring>
#include <memory>

namespace
{

constexpr char kPathValue[] = "Path";
constexpr char kNameValue[] = "FriendlyName";
constexpr DWORD kListedKeyNameSize = 128;
constexpr DWORD kKeyNameSize = 256;
constexpr size_t kNameBufferSize = 1024;

struct PluginKind
{
    const char* key;
    int32_t (CPluginLoader::*open)(const char* path);
    int32_t (CPluginLoader::*send)(int32_t message, void* p3, void* p4);
};

constexpr PluginKind kDriver{kDriverKey, &CPluginLoader::OpenDriver, &CPluginLoader::SendDriverMessage};
constexpr PluginKind kDecoder{kDecoderKey, &CPluginLoader::OpenDecoder, &CPluginLoader::SendDecoderMessage};

std::string GuidText(GUID guid)
{
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&guid, &text) != RPC_S_OK)
        throw std::bad_alloc{};
    const std::unique_ptr<RPC_CSTR, decltype(&RpcStringFreeA)> owner{&text, RpcStringFreeA};
    return reinterpret_cast<const char*>(text);
}

std::optional<GUID> OpenAndAskTypeGuid(CPluginLoader& loader, const PluginKind& kind, const char* path)
{
    GUID guid{};
    if ((loader.*kind.open)(path) != PLUGIN_OK ||
        (loader.*kind.send)(DRV_MSG_GET_TYPE_GUID, &guid, nullptr) != PLUGIN_OK)
        return std::nullopt;
    return guid;
}

bool Register(const PluginKind& kind, const char* path)
{
    CPluginLoader loader;
    const auto guid = OpenAndAskTypeGuid(loader, kind, path);
    if (!guid)
        return false;
    const auto key = win::RegistryKey::Create(HKEY_LOCAL_MACHINE, kind.key + ('\\' + GuidText(*guid)));
    char name[kNameBufferSize]{};
    return key && key.SetString(kPathValue, path) &&
           (loader.*kind.send)(DRV_MSG_GET_NAME, name, nullptr) == PLUGIN_OK &&
           key.SetString(kNameValue, FieldText(name));
}

bool DeleteKeyTree(HKEY parent, const std::string& name)
{
    auto key = win::RegistryKey::Open(parent, name, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    if (!key)
        return false;
    while (const auto child = key.SubkeyName(0, kKeyNameSize))
    {
        if (!DeleteKeyTree(key.Get(), *child))
            return false;
    }
    key.Reset();
    return RegDeleteKeyA(parent, name.c_str()) == ERROR_SUCCESS;
}

bool Unregister(const PluginKind& kind, GUID typeGuid)
{
    const auto key = win::RegistryKey::Create(HKEY_LOCAL_MACHINE, kind.key);
    return key && DeleteKeyTree(key.Get(), GuidText(typeGuid));
}

DriverInfo ReadDriver(HKEY drivers, std::string keyName)
{
    DriverInfo driver{};
    if (UuidFromStringA(reinterpret_cast<RPC_CSTR>(keyName.data()), &driver.typeGuid) != RPC_S_OK)
        driver.typeGuid = {};
    const auto key = win::RegistryKey::Open(drivers, keyName);
    key.GetString(kNameValue, kPluginNameSize).value_or("").copy(driver.friendlyName, kPluginNameSize - 1);
    key.GetString(kPathValue, kPluginPathSize).value_or("").copy(driver.path, kPluginPathSize - 1);
    return driver;
}

} // namespace

const DriverInfo* CDriverList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? &m_drivers[index] : nullptr;
}

bool CDriverList::RegisterDriver(const char* path)
{
    if (!Register(kDriver, path))
        return false;
    Reload();
    return true;
}

bool CDriverList::UnregisterDriver(GUID typeGuid)
{
    if (!Unregister(kDriver, typeGuid))
        return false;
    Reload();
    return true;
}

bool CDriverList::UnregisterDriverByName(const char* friendlyName)
{
    for (const DriverInfo& driver : m_drivers)
    {
        if (std::strcmp(driver.friendlyName, friendlyName) == 0)
            return UnregisterDriver(driver.typeGuid);
    }
    return false;
}

bool CDriverList::UnregisterDriverByPath(const char* path)
{
    CPluginLoader loader;
    const auto guid = OpenAndAskTypeGuid(loader, kDriver, path);
    return guid && UnregisterDriver(*guid);
}

bool CDriverList::RegisterDecoder(const char* path)
{
    return Register(kDecoder, path);
}

bool CDriverList::UnregisterDecoder(GUID typeGuid)
{
    return Unregister(kDecoder, typeGuid);
}

bool CDriverList::UnregisterDecoderByPath(const char* path)
{
    CPluginLoader loader;
    const auto guid = OpenAndAskTypeGuid(loader, kDecoder, path);
    return guid && UnregisterDecoder(*guid);
}

void CDriverList::Load()
{
    const auto key = win::RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverKey);
    for (DWORD index = 0; const auto name = key.SubkeyName(index, kListedKeyNameSize); ++index)
        m_drivers.push_back(ReadDriver(key.Get(), *name));
}

void CDriverList::Reload() noexcept
{
    m_drivers.clear();
    win::NoThrow([this] { Load(); });
}
