#pragma once

#include "decoders/lumvex/dshow/BaseFilter.h"
#include "win/MediaType.h"

#include <string>

namespace dshow
{

/// One pin of a CBaseFilter, which owns it and counts its references. Connections are made and broken under the
/// pin lock and only while the filter is stopped. A pin offers exactly one media type, `OfferedType`.
class CBasePin : public IPin
{
public:
    CBasePin(CBaseFilter& filter, const wchar_t* name, PIN_DIRECTION direction);
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;
    virtual ~CBasePin() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_filter.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_filter.Release(); }

    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    /// S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
    /// E_POINTER for a null `type`, E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS above 0; at 0 a copy of
    /// `OfferedType` that the caller frees, or E_OUTOFMEMORY.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);

    /// Called by the filter, under its lock, as it leaves or enters the stopped state.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    const std::wstring& Name() const { return m_name; }
    bool IsConnected() const;
    /// The type of the present connection; the empty type when there is none.
    win::MediaType ConnectedType() const;
    CBaseFilter& Filter() const { return m_filter; }

protected:
    /// Read under the pin lock.
    virtual const win::MediaType& OfferedType() const = 0;
    /// The type of the present connection, for a caller that holds the pin lock.
    const win::MediaType& ConnectionType() const { return m_type; }
    /// Checks the other pin before a type is tried with it; the base checks its direction.
    virtual HRESULT CheckConnect(IPin* peer);
    /// Finishes a connection once both pins have agreed the type.
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    /// Undoes what CheckConnect and CompleteConnect set up.
    virtual void BreakConnect() {}

    win::CriticalSection& PinLock() { return m_lock; }

private:
    HRESULT TryTypes(IPin* receiver, const AM_MEDIA_TYPE* wanted, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE& type);

    CBaseFilter& m_filter;
    const std::wstring m_name;
    const PIN_DIRECTION m_direction;
    mutable win::CriticalSection m_lock;
    win::ComPtr<IPin> m_peer; ///< under m_lock, with m_type
    win::MediaType m_type;
};

/// AM_MEDIA_TYPE from the COM task allocator, as enumerators and samples hand them out.
void DeleteMediaType(AM_MEDIA_TYPE* type);

} // namespace dshow
