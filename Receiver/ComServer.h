#pragma once

#include "win/Win32.h"

#include <ole2.h>
#include <olectl.h>

/// The library's count of live objects and server locks, which decides DllCanUnloadNow.
namespace server
{

void AddReference();
void ReleaseReference();
bool InUse();

/// The end of a QueryInterface: hands out `given` with a reference of its own, or gives E_NOINTERFACE when it is
/// null (an interface that the object does not have).
HRESULT GiveInterface(IUnknown* given, void** object);

/// The class factory of CastReceiver; one for the library.
IClassFactory& CastReceiverFactory();

/// The class under its CLSID as an in-process server with the apartment model, its ProgID, and the type library.
HRESULT Register();
HRESULT Unregister();

/// The type library that is embedded in this library as resource TYPELIB 1.
HRESULT LoadOwnTypeLibrary(ITypeLib** library);

} // namespace server
