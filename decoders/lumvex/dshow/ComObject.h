#pragma once

#include "win/Win32.h"

#include <objbase.h>

#include <atomic>

namespace dshow
{

/// True when no object of this module is alive and no client holds the server lock: DllCanUnloadNow.
bool ModuleIsUnused();
/// IClassFactory::LockServer.
void LockModule(bool lock);

/// Held by every object that keeps the module busy while it lives.
class ModuleReference
{
public:
    ModuleReference();
    ModuleReference(const ModuleReference&);
    ~ModuleReference();
    ModuleReference& operator=(const ModuleReference&) = default;
};

/// The reference count of an object that COM clients share: it starts at 1, for its creator, and the object deletes
/// itself when the last reference goes.
class RefCounted
{
public:
    ULONG AddReference() { return ++m_references; }

    ULONG ReleaseReference()
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_references = 1;
    ModuleReference m_module;
};

/// Gives the interface `Interface` of `object` through `out`, with a reference.
template <class Interface, class Object>
HRESULT GiveInterface(Object* object, void** out)
{
    auto* given = static_cast<Interface*>(object);
    given->AddRef();
    *out = given;
    return S_OK;
}

/// A copy of `text` from the COM task allocator, for an out-parameter that the caller frees.
HRESULT CopyText(const wchar_t* text, LPWSTR* out);

} // namespace dshow
