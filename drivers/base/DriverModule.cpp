/*
 * Exports the driver library's entry points, which pass messages and registration on to shared
 * helpers.
 */
#include "drivers/base/BaseDriver.h"
#include "registry/KRReg.h"

namespace
{

char g_makerName[128];

} // namespace

const char* MakerName()
{
    return g_makerName;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*)
{
    // Filled once, as the process loads the library; a longer name is cut to 127 characters.
    if (reason == DLL_PROCESS_ATTACH)
        lstrcpynA(g_makerName, GetOEMName(), sizeof g_makerName);
    return TRUE;
}

extern "C" int32_t __stdcall TOLM_SendDriverMessage(void* object, int32_t message, void* p3, void* p4)
{
    return SendPluginMessage(CreateDriver, object, message, p3, p4);
}

STDAPI DllRegisterServer()
{
    return PassOwnPathTo(RegisterDriver);
}

STDAPI DllUnregisterServer()
{
    return PassOwnPathTo(UnregisterDriverByPath);
}
