#include "decoders/lumvex/Identifiers.h"
#include "decoders/lumvex/LumvexRenderer.h"
#include "decoders/lumvex/LumvexSource.h"
#include "decoders/lumvex/dshow/Registration.h"
#include "registry/KRReg.h"
#include "win/Module.h"
#include "win/NoThrow.h"

// TOLM_SendDecoderMessage is the decoders' common entry point.

namespace
{

constexpr REGPINTYPES kAnyType{&GUID_NULL, &GUID_NULL};

constexpr REGFILTERPINS Pin(const wchar_t* name, bool output)
{
    return {const_cast<LPWSTR>(name), FALSE, output, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType};
}

constexpr REGFILTERPINS kSourcePins[] = {Pin(L"Video Out", true), Pin(L"Audio Out", true)};
constexpr REGFILTERPINS kRendererPins[] = {Pin(L"Video In", false), Pin(L"Audio In", false)};

// With this merit intelligent connect never picks them: the decoder adds them to its graph itself.
constexpr dshow::FilterTemplate kFilters[] = {
    {L"Lumvex Source", &CLSID_LumvexSource, CLumvexSource::Create, MERIT_DO_NOT_USE, kSourcePins},
    {L"Lumvex Renderer", &CLSID_LumvexRenderer, CLumvexRenderer::Create, MERIT_DO_NOT_USE, kRendererPins},
};

/// This module's path in the ANSI code page, as the plug-in registry takes it; empty when it does not fit.
std::string ModulePath()
{
    wchar_t wide[MAX_PATH];
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(win::ThisModule(), wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        !WideCharToMultiByte(CP_ACP, 0, wide, -1, path, MAX_PATH, nullptr, nullptr))
        return {};
    return path;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void*)
{
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return dshow::ModuleIsUnused() ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    return win::NoThrow(E_UNEXPECTED, [&] { return dshow::GetClassObject(kFilters, classId, iid, object); });
}

STDAPI DllRegisterServer()
{
    return win::NoThrow(E_FAIL, [] {
        if (FAILED(dshow::RegisterFilters(kFilters, true)))
            return E_FAIL;
        const std::string path = ModulePath();
        return !path.empty() && RegisterDecoder(path.c_str()) ? S_OK : E_FAIL;
    });
}

STDAPI DllUnregisterServer()
{
    return win::NoThrow(E_FAIL, [] {
        const std::string path = ModulePath();
        if (path.empty() || !UnregisterDecoderByPath(path.c_str()))
            return E_FAIL;
        return dshow::RegisterFilters(kFilters, false);
    });
}
