#include "tests/support/EventSink.h"

namespace test
{

std::vector<Bytes> EventSink::Messages() const
{
    const std::lock_guard lock{m_lock};
    return m_messages;
}

size_t EventSink::Count() const
{
    const std::lock_guard lock{m_lock};
    return m_messages.size();
}

void EventSink::Clear()
{
    const std::lock_guard lock{m_lock};
    m_messages.clear();
}

HRESULT EventSink::QueryInterface(REFIID iid, void** object)
{
    *object = iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count)
{
    *count = 0;
    return S_OK;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*)
{
    EXPECT_EQ(id, 1);
    EXPECT_EQ(parameters->cArgs, 2u);
    if (id != 1 || parameters->cArgs != 2)
        return S_OK;
    // Arguments come last first.
    const VARIANT& size = parameters->rgvarg[0];
    const VARIANT& address = parameters->rgvarg[1];
    EXPECT_TRUE(size.vt == VT_I4 && address.vt == VT_I4);
    const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(address.lVal)));
    const std::lock_guard lock{m_lock};
    m_addressesFit = m_addressesFit && address.lVal > 0;
    m_messages.emplace_back(data, data + size.lVal);
    return S_OK;
}

} // namespace test
