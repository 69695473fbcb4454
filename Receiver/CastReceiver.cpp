#include "Receiver/CastReceiver.h"

#include "Receiver/ComServer.h"
#include "win/NoThrow.h"

#include <new>

namespace
{

constexpr wchar_t kErrorSource[] = L"Receiver.CastReceiver";
constexpr DISPID kOnDataReceived = 1;

std::string ToAnsi(BSTR text)
{
    const int length = static_cast<int>(SysStringLen(text));
    std::string converted(WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, converted.data(), static_cast<int>(converted.size()), nullptr,
                        nullptr);
    return converted;
}

HRESULT ToBstr(const std::string& text, BSTR* value)
{
    if (!value)
        return E_POINTER;
    const int length = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    *value = SysAllocStringLen(nullptr, wide);
    if (!*value)
        return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, *value, wide);
    return S_OK;
}

template <class T>
HRESULT Give(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

} // namespace

void TCastClient::DataReceived(const uint8_t* data, int32_t size)
{
    if (!m_events)
        return;
    // The arguments go last first: BufSize, then Buf. Buf is the address as a long, which the buffer fits.
    VARIANT arguments[2];
    arguments[0].vt = VT_I4;
    arguments[0].lVal = size;
    arguments[1].vt = VT_I4;
    arguments[1].lVal = static_cast<LONG>(reinterpret_cast<uintptr_t>(data));
    DISPPARAMS parameters{arguments, nullptr, 2, 0};
    m_events->Invoke(kOnDataReceived, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                     nullptr);
}

HRESULT TCastReceiver::Create(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    win::ComPtr<ITypeLib> library;
    if (const HRESULT loaded = server::LoadOwnTypeLibrary(&library); FAILED(loaded))
        return loaded;
    win::ComPtr<ITypeInfo> interfaceInfo, classInfo;
    if (FAILED(library->GetTypeInfoOfGuid(IID_ICastReceiver, &interfaceInfo)) ||
        FAILED(library->GetTypeInfoOfGuid(CLSID_CastReceiver, &classInfo)))
        return TYPE_E_ELEMENTNOTFOUND;

    auto* receiver = new (std::nothrow) TCastReceiver{interfaceInfo, classInfo};
    if (!receiver)
        return E_OUTOFMEMORY;
    const HRESULT result = receiver->QueryInterface(iid, object);
    receiver->Release();
    return result;
}

TCastReceiver::TCastReceiver(win::ComPtr<ITypeInfo> interfaceInfo, win::ComPtr<ITypeInfo> classInfo)
    : m_interfaceInfo{std::move(interfaceInfo)}, m_classInfo{std::move(classInfo)}
{
    server::AddReference();
}

TCastReceiver::~TCastReceiver()
{
    m_thread.reset();
    m_eventPoint.Disconnect();
    server::ReleaseReference();
}

HRESULT TCastReceiver::QueryInterface(REFIID iid, void** object)
{
    IUnknown* given = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICastReceiver)
        given = static_cast<ICastReceiver*>(this);
    else if (iid == IID_IConnectionPointContainer)
        given = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_ISupportErrorInfo)
        given = static_cast<ISupportErrorInfo*>(this);
    else if (iid == IID_IProvideClassInfo)
        given = static_cast<IProvideClassInfo*>(this);
    return server::GiveInterface(given, object);
}

ULONG TCastReceiver::AddRef()
{
    return ++m_references;
}

ULONG TCastReceiver::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT TCastReceiver::GetTypeInfoCount(UINT* count)
{
    return Give(count, 1u);
}

HRESULT TCastReceiver::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return m_interfaceInfo.CopyTo(info);
}

HRESULT TCastReceiver::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return DispGetIDsOfNames(m_interfaceInfo.Get(), names, count, ids);
}

HRESULT TCastReceiver::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                              EXCEPINFO* exception, UINT* badArgument)
{
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return DispInvoke(static_cast<ICastReceiver*>(this), m_interfaceInfo.Get(), id, flags, parameters, result,
                      exception, badArgument);
}

HRESULT TCastReceiver::get_DestIP(BSTR* value)
{
    return win::NoThrow(E_OUTOFMEMORY, [&] { return ToBstr(m_destIp, value); });
}

HRESULT TCastReceiver::put_DestIP(BSTR value)
{
    return win::NoThrow(E_OUTOFMEMORY, [&] {
        m_destIp = ToAnsi(value);
        return S_OK;
    });
}

HRESULT TCastReceiver::get_DestPort(LONG* value)
{
    return Give<LONG>(value, m_destPort);
}

HRESULT TCastReceiver::put_DestPort(LONG value)
{
    m_destPort = value;
    return S_OK;
}

HRESULT TCastReceiver::get_LocalIP(BSTR* value)
{
    return win::NoThrow(E_OUTOFMEMORY, [&] { return ToBstr(m_localIp, value); });
}

HRESULT TCastReceiver::put_LocalIP(BSTR value)
{
    return win::NoThrow(E_OUTOFMEMORY, [&] {
        m_localIp = ToAnsi(value);
        return S_OK;
    });
}

HRESULT TCastReceiver::Start()
{
    try
    {
        m_thread.reset();
        m_thread = std::make_unique<TCastClient>(m_events);
        // The new thread stays, idle, after a failed check.
        if (m_destIp.empty())
            return Fail(L"DestIP 不能为空");
        if (m_destPort == 0)
            return Fail(L"DestPort 不能为 0");
        if (m_localIp.empty())
            return Fail(L"LocalIP 不能为空");
        m_thread->SetSettings({m_destIp, m_destPort, m_localIp, m_zipped});
        m_thread->StartReceive();
        return S_OK;
    }
    catch (const std::exception& failure)
    {
        const std::string text = failure.what();
        return Fail({text.begin(), text.end()});
    }
}

HRESULT TCastReceiver::Stop()
{
    if (m_thread)
    {
        m_thread->StopReceive();
        m_thread.reset();
    }
    return S_OK;
}

HRESULT TCastReceiver::get_Zipped(VARIANT_BOOL* value)
{
    return Give<VARIANT_BOOL>(value, m_zipped ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT TCastReceiver::put_Zipped(VARIANT_BOOL value)
{
    m_zipped = value != 0;
    return S_OK;
}

HRESULT TCastReceiver::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return EnumerateOnePoint(*this, m_eventPoint, points);
}

HRESULT TCastReceiver::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (iid != m_eventPoint.Events())
        return CONNECT_E_NOCONNECTION;
    *point = &m_eventPoint;
    m_eventPoint.AddRef();
    return S_OK;
}

HRESULT TCastReceiver::InterfaceSupportsErrorInfo(REFIID iid)
{
    return iid == IID_ICastReceiver ? S_OK : S_FALSE;
}

HRESULT TCastReceiver::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    return m_classInfo.CopyTo(info);
}

HRESULT TCastReceiver::Fail(const std::wstring& text) const
{
    win::ComPtr<ICreateErrorInfo> created;
    win::ComPtr<IErrorInfo> error;
    if (SUCCEEDED(CreateErrorInfo(&created)) && SUCCEEDED(created.As(&error)))
    {
        created->SetGUID(IID_ICastReceiver);
        created->SetSource(const_cast<LPOLESTR>(kErrorSource));
        created->SetDescription(const_cast<LPOLESTR>(text.c_str()));
        SetErrorInfo(0, error.Get());
    }
    return E_UNEXPECTED;
}
