#include "plugin/PluginBase.h"
#include "registry/KRReg.h"

STDAPI DllRegisterServer()
{
    return PassOwnPathTo(RegisterDecoder);
}

STDAPI DllUnregisterServer()
{
    return PassOwnPathTo(UnregisterDecoderByPath);
}
