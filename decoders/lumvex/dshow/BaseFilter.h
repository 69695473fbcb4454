#pragma once

#include "decoders/lumvex/dshow/ComObject.h"
#include "win/ComPtr.h"
#include "win/CriticalSection.h"

#include <dshow.h>

#include <atomic>
#include <string>

namespace dshow
{

class CBasePin;

/// A filter with a fixed set of pins that the concrete filter owns. Stop, Pause and Run hold the filter lock and
/// tell the connected pins: Pause from stopped activates them, Stop makes them inactive. The graph that the filter
/// joins is not referenced, as the graph references the filter.
class CBaseFilter : public RefCounted, public IBaseFilter
{
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(); }

    STDMETHODIMP GetClassID(CLSID* classId) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

    virtual int GetPinCount() = 0;
    /// The filter's own pin object, without a reference; null for an index out of range.
    virtual CBasePin* GetPin(int index) = 0;

    bool IsStopped() const { return m_state == State_Stopped; }
    /// Held by every state change.
    win::CriticalSection& FilterLock() { return m_lock; }

protected:
    explicit CBaseFilter(const CLSID& classId) : m_classId{classId} {}

private:
    const CLSID m_classId;
    win::CriticalSection m_lock;
    std::atomic<FILTER_STATE> m_state = State_Stopped;
    REFERENCE_TIME m_start = 0; ///< under m_lock, as are the three below
    win::ComPtr<IReferenceClock> m_clock;
    IFilterGraph* m_graph = nullptr;
    std::wstring m_name;
};

} // namespace dshow
