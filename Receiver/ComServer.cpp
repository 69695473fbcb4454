#include "Receiver/ComServer.h"

#include "Receiver/CastReceiver.h"
#include "win/Module.h"
#include "win/RegistryKey.h"

#include <atomic>

namespace server
{
namespace
{

constexpr char kClassKey[] = "CLSID\\{3C15A440-11EF-449E-90BD-E5B8F5FE2666}";
constexpr char kProgId[] = "Receiver.CastReceiver";
constexpr char kDescription[] = "Velmora CastReceiver Object";
constexpr char kTypeLibrary[] = "{56566B1E-DFBC-4723-8871-0EAF960F192C}";
constexpr char kClassId[] = "{3C15A440-11EF-449E-90BD-E5B8F5FE2666}";
constexpr WORD kTypeLibraryMajor = 1;
constexpr WORD kTypeLibraryMinor = 0;
constexpr LCID kTypeLibraryLocale = 1033;

std::atomic<long> g_references = 0;

#ifdef _WIN64
constexpr SYSKIND kSystem = SYS_WIN64;
#else
constexpr SYSKIND kSystem = SYS_WIN32;
#endif

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(win::ThisModule(), path, MAX_PATH);
    return {path, length < MAX_PATH ? length : 0};
}

class TClassFactory final : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return server::GiveInterface(iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr, object);
    }
    // The factory lives as long as the library; a reference to it keeps the library as a lock does.
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        AddReference();
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ReleaseReference();
        return 1;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object)
            *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return TCastReceiver::Create(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        lock ? AddReference() : ReleaseReference();
        return S_OK;
    }
};

TClassFactory g_factory;

bool WriteKey(const std::string& path, const char* name, const std::string& value)
{
    return win::RegistryKey::Create(HKEY_CLASSES_ROOT, path).SetString(name, value);
}

} // namespace

void AddReference()
{
    ++g_references;
}

void ReleaseReference()
{
    --g_references;
}

bool InUse()
{
    return g_references > 0;
}

HRESULT GiveInterface(IUnknown* given, void** object)
{
    if (!object)
        return E_POINTER;
    *object = given;
    if (!given)
        return E_NOINTERFACE;
    given->AddRef();
    return S_OK;
}

IClassFactory& CastReceiverFactory()
{
    return g_factory;
}

HRESULT LoadOwnTypeLibrary(ITypeLib** library)
{
    return LoadTypeLibEx(OwnPath().c_str(), REGKIND_NONE, library);
}

HRESULT Register()
{
    std::wstring wide = OwnPath();
    const std::string path = win::ThisModulePath();
    if (wide.empty() || path.empty())
        return SELFREG_E_CLASS;
    const std::string classKey = kClassKey;
    const bool written =
        WriteKey(classKey, nullptr, kDescription) && WriteKey(classKey + "\\InprocServer32", nullptr, path) &&
        WriteKey(classKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
        WriteKey(classKey + "\\ProgID", nullptr, kProgId) && WriteKey(classKey + "\\TypeLib", nullptr, kTypeLibrary) &&
        WriteKey(classKey + "\\Version", nullptr, "1.0") && WriteKey(kProgId, nullptr, kDescription) &&
        WriteKey(std::string{kProgId} + "\\CLSID", nullptr, kClassId);
    if (!written)
        return SELFREG_E_CLASS;

    win::ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &library)) ||
        FAILED(RegisterTypeLib(library.Get(), wide.data(), nullptr)))
        return SELFREG_E_TYPELIB;
    return S_OK;
}

HRESULT Unregister()
{
    const LSTATUS classGone = RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey);
    const LSTATUS progIdGone = RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kProgId);
    const HRESULT libraryGone =
        UnRegisterTypeLib(LIBID_Receiver, kTypeLibraryMajor, kTypeLibraryMinor, kTypeLibraryLocale, kSystem);
    if (classGone != ERROR_SUCCESS || progIdGone != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return SUCCEEDED(libraryGone) ? S_OK : SELFREG_E_TYPELIB;
}

} // namespace server
