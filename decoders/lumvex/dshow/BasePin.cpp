#include "decoders/lumvex/dshow/BasePin.h"

#include "decoders/lumvex/dshow/Enumerators.h"

#include <new>

namespace dshow
{
namespace
{

/// A type that names its major type and format type is tried as it is; otherwise its non-null GUIDs select.
bool IsPartial(const AM_MEDIA_TYPE& type)
{
    return type.majortype == GUID_NULL || type.formattype == GUID_NULL;
}

bool Matches(const AM_MEDIA_TYPE& candidate, const AM_MEDIA_TYPE* wanted)
{
    const auto fits = [](const GUID& have, const GUID& want) { return want == GUID_NULL || have == want; };
    return !wanted || (fits(candidate.majortype, wanted->majortype) && fits(candidate.subtype, wanted->subtype) &&
                       fits(candidate.formattype, wanted->formattype));
}

} // namespace

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk)
        type->pUnk->Release();
    CoTaskMemFree(type);
}

CBasePin::CBasePin(CBaseFilter& filter, const wchar_t* name, PIN_DIRECTION direction)
    : m_filter{filter}, m_name{name}, m_direction{direction}
{
}

STDMETHODIMP CBasePin::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin)
        return GiveInterface<IPin>(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type)
{
    if (!receiver)
        return E_POINTER;
    const win::Lock lock{m_lock};
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (!m_filter.IsStopped())
        return VFW_E_NOT_STOPPED;
    if (type && !IsPartial(*type))
        return AttemptConnection(receiver, *type);

    // The receiver's types first, then our own.
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (IPin* offering : {receiver, static_cast<IPin*>(this)})
    {
        win::ComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(offering->EnumMediaTypes(&types)))
        {
            const HRESULT hr = TryTypes(receiver, type, types.Get());
            if (SUCCEEDED(hr))
                return hr;
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
                result = hr;
        }
    }
    return result;
}

HRESULT CBasePin::TryTypes(IPin* receiver, const AM_MEDIA_TYPE* wanted, IEnumMediaTypes* types)
{
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* candidate = nullptr;
    while (types->Next(1, &candidate, nullptr) == S_OK)
    {
        HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
        if (candidate && Matches(*candidate, wanted))
            hr = AttemptConnection(receiver, *candidate);
        DeleteMediaType(candidate);
        if (SUCCEEDED(hr))
            return hr;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
            result = hr;
    }
    return result;
}

HRESULT CBasePin::AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE& type)
{
    HRESULT hr = CheckConnect(receiver);
    if (SUCCEEDED(hr))
        hr = CheckMediaType(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (SUCCEEDED(hr))
    {
        m_peer = receiver;
        m_type = win::MediaType{type};
        hr = receiver->ReceiveConnection(this, &type);
        if (SUCCEEDED(hr))
        {
            hr = CompleteConnect(receiver);
            if (SUCCEEDED(hr))
                return S_OK;
            receiver->Disconnect();
        }
        m_peer.Reset();
        m_type = {};
    }
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    const win::Lock lock{m_lock};
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (!m_filter.IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (SUCCEEDED(hr))
        hr = CheckMediaType(*type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (SUCCEEDED(hr))
    {
        m_peer = connector;
        m_type = win::MediaType{*type};
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
        m_peer.Reset();
        m_type = {};
    }
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    const win::Lock lock{m_lock};
    if (!m_filter.IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_peer)
        return S_FALSE;
    BreakConnect();
    m_peer.Reset();
    m_type = {};
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    const win::Lock lock{m_lock};
    *pin = win::ComPtr<IPin>{m_peer}.Detach();
    return *pin ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const win::Lock lock{m_lock};
    *type = (m_peer ? win::MediaType{m_type} : win::MediaType{}).Release();
    return m_peer ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    *info = {};
    info->pFilter = &m_filter;
    m_filter.AddRef();
    info->dir = m_direction;
    m_name.copy(info->achName, std::size(info->achName) - 1);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_direction;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* id)
{
    return CopyText(m_name.c_str(), id);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    return CheckMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    *types = new (std::nothrow) CMediaTypeEnumerator{*this};
    return *types ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int position, AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    const win::Lock lock{m_lock};
    const win::MediaType& offered = OfferedType();
    win::MediaType copy{offered};
    if (copy.cbFormat != offered.cbFormat)
        return E_OUTOFMEMORY;
    *type = copy.Release();
    return S_OK;
}

bool CBasePin::IsConnected() const
{
    const win::Lock lock{m_lock};
    return static_cast<bool>(m_peer);
}

win::MediaType CBasePin::ConnectedType() const
{
    const win::Lock lock{m_lock};
    return m_type;
}

HRESULT CBasePin::CheckConnect(IPin* peer)
{
    PIN_DIRECTION direction;
    if (FAILED(peer->QueryDirection(&direction)))
        return E_FAIL;
    return direction == m_direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

} // namespace dshow
