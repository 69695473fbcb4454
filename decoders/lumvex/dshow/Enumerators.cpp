#include "decoders/lumvex/dshow/Enumerators.h"

#include "decoders/lumvex/dshow/BasePin.h"

#include <algorithm>
#include <new>

namespace dshow
{
namespace
{

/// The result of Next: S_OK when all were given, S_FALSE when fewer.
HRESULT Given(ULONG given, ULONG count, ULONG* fetched)
{
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

} // namespace

CPinEnumerator::CPinEnumerator(CBaseFilter& filter, ULONG position) : m_filter{filter}, m_position{position}
{
    m_filter.AddRef();
}

CPinEnumerator::~CPinEnumerator()
{
    m_filter.Release();
}

STDMETHODIMP CPinEnumerator::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumPins)
        return GiveInterface<IEnumPins>(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CPinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched)
{
    if (!pins || (count > 1 && !fetched))
        return E_POINTER;
    ULONG given = 0;
    for (; given < count && m_position < static_cast<ULONG>(m_filter.GetPinCount()); ++m_position)
    {
        if (CBasePin* pin = m_filter.GetPin(static_cast<int>(m_position)))
        {
            pin->AddRef();
            pins[given++] = pin;
        }
    }
    return Given(given, count, fetched);
}

STDMETHODIMP CPinEnumerator::Skip(ULONG count)
{
    const auto pinCount = static_cast<ULONG>(m_filter.GetPinCount());
    if (count > pinCount - std::min(m_position, pinCount))
    {
        m_position = pinCount;
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

STDMETHODIMP CPinEnumerator::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CPinEnumerator::Clone(IEnumPins** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = new (std::nothrow) CPinEnumerator{m_filter, m_position};
    return *clone ? S_OK : E_OUTOFMEMORY;
}

CMediaTypeEnumerator::CMediaTypeEnumerator(CBasePin& pin, ULONG position) : m_pin{pin}, m_position{position}
{
    m_pin.AddRef();
}

CMediaTypeEnumerator::~CMediaTypeEnumerator()
{
    m_pin.Release();
}

STDMETHODIMP CMediaTypeEnumerator::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes)
        return GiveInterface<IEnumMediaTypes>(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CMediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched)
{
    if (!types || (count > 1 && !fetched))
        return E_POINTER;
    ULONG given = 0;
    while (given < count)
    {
        auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!type)
            break;
        if (m_pin.GetMediaType(static_cast<int>(m_position), type) != S_OK)
        {
            CoTaskMemFree(type);
            break;
        }
        types[given++] = type;
        ++m_position;
    }
    return Given(given, count, fetched);
}

STDMETHODIMP CMediaTypeEnumerator::Skip(ULONG count)
{
    // A pin offers one type.
    const ULONG left = m_position < 1 ? 1 - m_position : 0;
    m_position += std::min(count, left);
    return count <= left ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaTypeEnumerator::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CMediaTypeEnumerator::Clone(IEnumMediaTypes** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = new (std::nothrow) CMediaTypeEnumerator{m_pin, m_position};
    return *clone ? S_OK : E_OUTOFMEMORY;
}

} // namespace dshow
