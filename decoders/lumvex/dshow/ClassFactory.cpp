#include "decoders/lumvex/dshow/ClassFactory.h"

#include <new>

namespace dshow
{

HRESULT GetClassObject(std::span<const FilterTemplate> templates, REFCLSID classId, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const FilterTemplate& filter : templates)
    {
        if (*filter.classId != classId)
            continue;
        auto* factory = new (std::nothrow) CClassFactory{filter};
        if (!factory)
            return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory)
        return GiveInterface<IClassFactory>(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    IBaseFilter* filter = m_template.create(nullptr, &hr);
    if (!filter)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = filter->QueryInterface(iid, object);
    filter->Release();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock)
{
    LockModule(lock);
    return S_OK;
}

} // namespace dshow
