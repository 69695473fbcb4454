#pragma once

#include "decoders/lumvex/dshow/ComObject.h"

#include <dshow.h>

#include <span>

namespace dshow
{

/// One filter class that the module serves and registers.
struct FilterTemplate
{
    const wchar_t* name; ///< of the class and of the filter
    const CLSID* classId;
    /// Makes a filter with one reference; else gives null, or the filter and a failure to discard it for, with the
    /// reason through `result`. The module's filters are not aggregated: `outer` is always null.
    IBaseFilter* (*create)(IUnknown* outer, HRESULT* result);
    DWORD merit;
    std::span<const REGFILTERPINS> pins;
};

/// DllGetClassObject over the module's templates.
HRESULT GetClassObject(std::span<const FilterTemplate> templates, REFCLSID classId, REFIID iid, void** object);

/// Makes filters of one template.
class CClassFactory : public RefCounted, public IClassFactory
{
public:
    explicit CClassFactory(const FilterTemplate& filter) : m_template{filter} {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(); }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    const FilterTemplate& m_template;
};

} // namespace dshow
