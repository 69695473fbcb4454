#pragma once

// A client's sink for the events of a CastReceiver, as a script would give one: a bare IDispatch.

#include "tests/support/Support.h"
#include "win/ComPtr.h"

#include <mutex>

namespace test
{

/// Keeps a copy of every OnDataReceived message. Its reference count is its owner's: it lives on the stack.
class EventSink final : public IDispatch
{
public:
    explicit EventSink(const IID& events) : m_events{events} {}

    std::vector<Bytes> Messages() const;
    size_t Count() const;
    void Clear();
    /// Every Buf that came was a positive 32-bit address.
    bool AddressesFit() const { return m_addressesFit; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

private:
    const IID m_events;
    mutable std::mutex m_lock; ///< guards the list
    std::vector<Bytes> m_messages;
    bool m_addressesFit = true;
};

} // namespace test
