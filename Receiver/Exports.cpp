#include "Receiver/ComServer.h"
#include "Receiver/Receiver_h.h"
#include "win/NoThrow.h"

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (classId != CLSID_CastReceiver)
        return CLASS_E_CLASSNOTAVAILABLE;
    return server::CastReceiverFactory().QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow()
{
    return server::InUse() ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer()
{
    return win::NoThrow(SELFREG_E_CLASS, server::Register);
}

STDAPI DllUnregisterServer()
{
    return win::NoThrow(SELFREG_E_CLASS, server::Unregister);
}
