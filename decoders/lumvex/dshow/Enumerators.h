#pragma once

#include "decoders/lumvex/dshow/ComObject.h"

#include <dshow.h>

namespace dshow
{

class CBaseFilter;
class CBasePin;

/// Walks a filter's pins, holding a reference to the filter.
class CPinEnumerator : public RefCounted, public IEnumPins
{
public:
    explicit CPinEnumerator(CBaseFilter& filter, ULONG position = 0);
    ~CPinEnumerator() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(); }

    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** clone) override;

private:
    CBaseFilter& m_filter;
    ULONG m_position;
};

/// Walks the types that a pin offers, holding a reference to the pin.
class CMediaTypeEnumerator : public RefCounted, public IEnumMediaTypes
{
public:
    explicit CMediaTypeEnumerator(CBasePin& pin, ULONG position = 0);
    ~CMediaTypeEnumerator() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(); }

    /// Each type comes from the COM task allocator, with its format block; the caller frees both.
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

private:
    CBasePin& m_pin;
    ULONG m_position;
};

} // namespace dshow
