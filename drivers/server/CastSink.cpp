#include "drivers/server/CastSink.h"

#include <cstring>

namespace
{

constexpr DISPID kOnDataReceived = 1;

class Bstr
{
public:
    explicit Bstr(const std::string& text)
    {
        const int length = static_cast<int>(text.size());
        const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
        m_text = SysAllocStringLen(nullptr, wide);
        if (m_text)
            MultiByteToWideChar(CP_ACP, 0, text.data(), length, m_text, wide);
    }
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return m_text; }

private:
    BSTR m_text;
};

} // namespace

CCastSink::CCastSink(std::string localIp) : m_apartment{CoInitialize(nullptr)}, m_localIp{std::move(localIp)}
{
    if (FAILED(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_receiver))))
        return;
    win::ComPtr<IConnectionPointContainer> container;
    win::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(m_receiver.As(&container)) &&
        SUCCEEDED(container->FindConnectionPoint(DIID_ICastReceiverEvents, &point)) &&
        SUCCEEDED(point->Advise(static_cast<IDispatch*>(this), &m_cookie)))
        m_point = std::move(point);
}

CCastSink::~CCastSink()
{
    if (m_point)
        m_point->Unadvise(m_cookie);
    m_point.Reset();
    m_receiver.Reset();
    if (SUCCEEDED(m_apartment))
        CoUninitialize();
}

void CCastSink::Configure(const Announcement& announcement)
{
    if (!m_receiver)
        return;
    const Bstr group{announcement.destIp};
    const Bstr local{m_localIp};
    m_receiver->put_DestIP(group.Get());
    m_receiver->put_DestPort(announcement.destPort);
    m_receiver->put_LocalIP(local.Get());
}

HRESULT CCastSink::Start()
{
    return m_receiver ? m_receiver->Start() : E_FAIL;
}

HRESULT CCastSink::Stop()
{
    return m_receiver ? m_receiver->Stop() : E_FAIL;
}

HRESULT CCastSink::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    const bool known = iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_ICastReceiverEvents;
    *object = known ? static_cast<IDispatch*>(this) : nullptr;
    return known ? S_OK : E_NOINTERFACE;
}

HRESULT CCastSink::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

HRESULT CCastSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*)
{
    Handler* const handler = m_handler;
    if (id != kOnDataReceived || !parameters || parameters->cArgs != 2 || !parameters->rgvarg || !handler)
        return S_OK;
    // The arguments come last first.
    const VARIANT& size = parameters->rgvarg[0];
    const VARIANT& address = parameters->rgvarg[1];
    if (size.vt != VT_I4 || address.vt != VT_I4 || size.lVal < static_cast<LONG>(kOuterHeaderSize))
        return S_OK;
    // Buf is an address in this process that fits 32 bits.
    const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(address.lVal)));
    const ByteSpan message{data, static_cast<size_t>(size.lVal)};
    const auto header = ReadOuterHeader(message);
    if (header && uint64_t{header->length} + kOuterHeaderSize == message.size())
        handler->OnData(*header, message.subspan(kOuterHeaderSize));
    return S_OK;
}
