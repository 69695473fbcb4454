/*
 * Writes and removes the registry keys and filter mapper entries for a list of filter templates.
 * RegisterFilters finds the module's path, then runs RegisterServer over the templates and
 * RegisterAllFilters after it; removal runs RegisterAllFilters first and UnregisterServer last.
 * The steps pass an HRESULT along, and the loops stop at the first failure, so the templates after
 * it are left untouched.
 */
#include "decoders/lumvex/dshow/Registration.h"

#include "win/ComPtr.h"
#include "win/Module.h"
#include "win/RegistryKey.h"

#include <string>

namespace dshow
{
namespace
{

std::wstring ClassKeyPath(const CLSID& classId)
{
    // A GUID in braces takes 38 characters and its terminating null makes 39, so 40 are enough.
    wchar_t text[40];
    StringFromGUID2(classId, text, std::size(text));
    return std::wstring{L"CLSID\\"} + text;
}

HRESULT FromRegistry(LSTATUS status)
{
    return HRESULT_FROM_WIN32(status);
}

HRESULT SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The size is in bytes and counts the terminating null, as REG_SZ data needs: "Both" is
    // written as (4 + 1) * 2 = 10 bytes.
    return FromRegistry(RegSetValueExW(key, name, 0, REG_SZ, bytes, (text.size() + 1) * sizeof(wchar_t)));
}

HRESULT CreateKey(HKEY parent, const std::wstring& path, win::RegistryKey& key)
{
    return FromRegistry(
        RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(), nullptr));
}

HRESULT RegisterServer(const FilterTemplate& filter, const std::wstring& modulePath)
{
    win::RegistryKey classKey, serverKey;
    HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, ClassKeyPath(*filter.classId), classKey);
    if (SUCCEEDED(hr))
        hr = SetText(classKey.Get(), nullptr, filter.name);
    if (SUCCEEDED(hr))
        hr = CreateKey(classKey.Get(), L"InprocServer32", serverKey);
    if (SUCCEEDED(hr))
        hr = SetText(serverKey.Get(), nullptr, modulePath);
    if (SUCCEEDED(hr))
        hr = SetText(serverKey.Get(), L"ThreadingModel", L"Both");
    return hr;
}

HRESULT UnregisterServer(const FilterTemplate& filter)
{
    // Takes the InprocServer32 subkey along with the class key; RegDeleteKeyW would refuse a key
    // that has subkeys.
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(*filter.classId).c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(status);
}

HRESULT RegisterFilter(IFilterMapper2& mapper, const FilterTemplate& filter, bool install)
{
    if (!install)
    {
        const HRESULT hr = mapper.UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *filter.classId);
        return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
    }
    // Version 1 makes the mapper read the cPins and rgPins members of the structure's union.
    REGFILTER2 setup{.dwVersion = 1, .dwMerit = filter.merit};
    setup.cPins = static_cast<ULONG>(filter.pins.size());
    setup.rgPins = filter.pins.data();
    return mapper.RegisterFilter(*filter.classId, filter.name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &setup);
}

/// COM for the calling thread while it lives, if the thread did not have it.
class ComScope
{
public:
    ComScope() : m_result{CoInitialize(nullptr)} {}
    ~ComScope()
    {
        // S_FALSE, for a thread that already had COM, is a success too and needs its own
        // CoUninitialize; RPC_E_CHANGED_MODE is a failure and must not be balanced.
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }

private:
    const HRESULT m_result;
};

HRESULT RegisterAllFilters(std::span<const FilterTemplate> templates, bool install)
{
    // Declared before the mapper, so that the mapper is released before COM is given up.
    const ComScope com;
    win::ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(mapper.GetAddressOf()));
    for (auto filter = templates.begin(); SUCCEEDED(hr) && filter != templates.end(); ++filter)
        hr = RegisterFilter(*mapper.Get(), *filter, install);
    return hr;
}

} // namespace

HRESULT RegisterFilters(std::span<const FilterTemplate> templates, bool install)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(win::ThisModule(), path, MAX_PATH);
    // A path that does not fit is cut and the buffer size returned, so a length of MAX_PATH means
    // a cut path, which must not be registered.
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;

    HRESULT hr = S_OK;
    if (install)
    {
        for (auto filter = templates.begin(); SUCCEEDED(hr) && filter != templates.end(); ++filter)
            hr = RegisterServer(*filter, path);
    }
    if (SUCCEEDED(hr))
        hr = RegisterAllFilters(templates, install);
    if (!install)
    {
        for (auto filter = templates.begin(); SUCCEEDED(hr) && filter != templates.end(); ++filter)
            hr = UnregisterServer(*filter);
    }
    return hr;
}

} // namespace dshow
