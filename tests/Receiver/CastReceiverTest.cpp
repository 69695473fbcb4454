#include "Receiver/Receiver_h.h"
#include "tests/support/EventSink.h"
#include "tests/support/FragmentSender.h"
#include "win/RegistryKey.h"

#include <olectl.h>

namespace test
{
namespace
{

constexpr char kGroup[] = "239.5.6.7";
const Bytes kHello{'h', 'e', 'l', 'l', 'o'};

struct Apartment
{
    Apartment() { EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    ~Apartment() { CoUninitialize(); }
};

class Variant
{
public:
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    VARIANT value;
};

DISPID IdOf(IDispatch* object, const wchar_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    auto* names = const_cast<LPOLESTR>(name);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
    return id;
}

HRESULT Put(IDispatch* object, const wchar_t* name, VARIANT value)
{
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{&value, &named, 1, 1};
    return object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &parameters, nullptr,
                          nullptr, nullptr);
}

HRESULT PutText(IDispatch* object, const wchar_t* name, const wchar_t* text)
{
    VARIANT value{};
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    const HRESULT result = Put(object, name, value);
    SysFreeString(value.bstrVal);
    return result;
}

HRESULT PutLong(IDispatch* object, const wchar_t* name, LONG number)
{
    VARIANT value{};
    value.vt = VT_I4;
    value.lVal = number;
    return Put(object, name, value);
}

void Get(IDispatch* object, const wchar_t* name, Variant& result)
{
    DISPPARAMS none{};
    EXPECT_EQ(object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                             &result.value, nullptr, nullptr),
              S_OK)
        << name;
}

/// The method's result; a failure's description lands in `description`.
HRESULT Call(IDispatch* object, const wchar_t* name, std::wstring* description = nullptr)
{
    DISPPARAMS none{};
    EXCEPINFO exception{};
    const HRESULT result = object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                                          nullptr, &exception, nullptr);
    if (description && exception.bstrDescription)
        *description = exception.bstrDescription;
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    if (result == DISP_E_EXCEPTION)
        return exception.scode;
    return result;
}

/// Connects the sink as a script engine does: the event interface comes from the class's type information.
DWORD ConnectLikeAScript(IDispatch* object, EventSink*& sink, std::unique_ptr<EventSink>& owner)
{
    win::ComPtr<IProvideClassInfo> provider;
    win::ComPtr<ITypeInfo> classInfo;
    EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&provider)), S_OK);
    EXPECT_EQ(provider->GetClassInfo(&classInfo), S_OK);
    TYPEATTR* attributes = nullptr;
    EXPECT_EQ(classInfo->GetTypeAttr(&attributes), S_OK);
    IID events{};
    for (UINT i = 0; i < attributes->cImplTypes; ++i)
    {
        INT flags = 0;
        classInfo->GetImplTypeFlags(i, &flags);
        if (flags != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE))
            continue;
        HREFTYPE reference;
        win::ComPtr<ITypeInfo> eventInfo;
        classInfo->GetRefTypeOfImplType(i, &reference);
        classInfo->GetRefTypeInfo(reference, &eventInfo);
        TYPEATTR* eventAttributes = nullptr;
        eventInfo->GetTypeAttr(&eventAttributes);
        events = eventAttributes->guid;
        eventInfo->ReleaseTypeAttr(eventAttributes);
    }
    classInfo->ReleaseTypeAttr(attributes);
    EXPECT_EQ(events, DIID_ICastReceiverEvents);

    owner = std::make_unique<EventSink>(events);
    sink = owner.get();
    win::ComPtr<IConnectionPointContainer> container;
    win::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&container)), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(events, &point), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

/// The messages without the copies that resends left next to each other.
std::vector<Bytes> Distinct(std::vector<Bytes> messages)
{
    messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
    return messages;
}

class CastReceiverTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("Receiver.dll") + '"'), 0u); }

    /// A receiver through its vtable, with a sink, set to the group on the launcher's second interface.
    win::ComPtr<ICastReceiver> MakeReceiver(uint16_t port, bool zipped = false)
    {
        win::ComPtr<ICastReceiver> receiver;
        EXPECT_EQ(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&receiver)), S_OK);
        win::ComPtr<IConnectionPointContainer> container;
        win::ComPtr<IConnectionPoint> point;
        EXPECT_EQ(receiver.As(&container), S_OK);
        EXPECT_EQ(container->FindConnectionPoint(DIID_ICastReceiverEvents, &point), S_OK);
        DWORD cookie;
        EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
        SetUp(receiver.Get(), port, zipped);
        return receiver;
    }

    static void SetUp(ICastReceiver* receiver, uint16_t port, bool zipped)
    {
        const BSTR group = SysAllocString(L"239.5.6.7");
        const BSTR local = SysAllocString(L"192.0.2.1");
        EXPECT_EQ(receiver->put_DestIP(group), S_OK);
        EXPECT_EQ(receiver->put_DestPort(port), S_OK);
        EXPECT_EQ(receiver->put_LocalIP(local), S_OK);
        EXPECT_EQ(receiver->put_Zipped(zipped ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        SysFreeString(group);
        SysFreeString(local);
    }

    /// The socket is set up after Start returned: sends until a message gets through, then sets a mark behind the
    /// ones still under way and forgets them all.
    static void AwaitReceiving(FragmentSender& sender, EventSink& events, bool zipped = false)
    {
        const Bytes hello = zipped ? Zip(kHello) : kHello;
        ASSERT_TRUE(WaitFor([&] {
            sender.SendMessage(hello);
            Sleep(10);
            return events.Count() > 0;
        }));
        const Bytes mark = RandomBytes(16, 99);
        ASSERT_TRUE(sender.SendUntil(zipped ? Zip(mark) : mark, [&] { return events.Messages().back() == mark; }));
        events.Clear();
    }

    Apartment apartment;
    EventSink sink{DIID_ICastReceiverEvents};
};

TEST_F(CastReceiverTest, RegistersItsClassProgIdAndTypeLibrary)
{
    const auto progId = win::RegistryKey::Open(HKEY_CLASSES_ROOT, "Receiver.CastReceiver\\CLSID");
    EXPECT_EQ(progId.GetString(nullptr, 64), "{3C15A440-11EF-449E-90BD-E5B8F5FE2666}");
    const auto server =
        win::RegistryKey::Open(HKEY_CLASSES_ROOT, "CLSID\\{3C15A440-11EF-449E-90BD-E5B8F5FE2666}\\InprocServer32");
    EXPECT_EQ(server.GetString(nullptr, MAX_PATH), BinPath("Receiver.dll"));
    EXPECT_EQ(server.GetString("ThreadingModel", 32), "Apartment");
    win::ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Receiver, 1, 0, 1033, &library), S_OK);
    BSTR name = nullptr, help = nullptr;
    EXPECT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"Receiver");
    EXPECT_STREQ(help, L"Velmora Data Receiver Library");
    SysFreeString(name);
    SysFreeString(help);
    library.Reset();

    ASSERT_EQ(RunProgram("regsvr32 /s /u \"" + BinPath("Receiver.dll") + '"'), 0u);
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_CLASSES_ROOT, "Receiver.CastReceiver"));
    EXPECT_FALSE(win::RegistryKey::Open(HKEY_CLASSES_ROOT, "CLSID\\{3C15A440-11EF-449E-90BD-E5B8F5FE2666}"));
    EXPECT_NE(LoadRegTypeLib(LIBID_Receiver, 1, 0, 1033, &library), S_OK);
    win::ComPtr<IDispatch> none;
    EXPECT_EQ(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&none)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(RunProgram("regsvr32 /s \"" + BinPath("Receiver.dll") + '"'), 0u);
}

TEST_F(CastReceiverTest, WorksThroughItsProgIdAndIDispatchAlone)
{
    EventSink* events = nullptr;
    std::unique_ptr<EventSink> owner; // outlives the receiver, which holds it
    CLSID classId;
    ASSERT_EQ(CLSIDFromProgID(L"Receiver.CastReceiver", &classId), S_OK);
    win::ComPtr<IDispatch> receiver;
    ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&receiver)), S_OK);
    ConnectLikeAScript(receiver.Get(), events, owner);

    std::wstring description;
    EXPECT_EQ(Call(receiver.Get(), L"Start", &description), E_UNEXPECTED);
    EXPECT_EQ(description, L"DestIP 不能为空");
    EXPECT_EQ(PutText(receiver.Get(), L"DestIP", L"239.5.6.7"), S_OK);
    EXPECT_EQ(Call(receiver.Get(), L"Start", &description), E_UNEXPECTED);
    EXPECT_EQ(description, L"DestPort 不能为 0");
    EXPECT_EQ(PutLong(receiver.Get(), L"DestPort", 6101), S_OK);
    EXPECT_EQ(Call(receiver.Get(), L"Start", &description), E_UNEXPECTED);
    EXPECT_EQ(description, L"LocalIP 不能为空");
    EXPECT_EQ(PutText(receiver.Get(), L"LocalIP", L"192.0.2.1"), S_OK);
    EXPECT_EQ(PutLong(receiver.Get(), L"Zipped", 1), S_OK);

    Variant group, port, zipped;
    Get(receiver.Get(), L"DestIP", group);
    Get(receiver.Get(), L"DestPort", port);
    Get(receiver.Get(), L"Zipped", zipped);
    EXPECT_TRUE(group.value.vt == VT_BSTR && group.value.bstrVal == std::wstring{L"239.5.6.7"});
    EXPECT_TRUE(port.value.vt == VT_I4 && port.value.lVal == 6101);
    EXPECT_TRUE(zipped.value.vt == VT_BOOL && zipped.value.boolVal == -1);

    ASSERT_EQ(Call(receiver.Get(), L"Start"), S_OK);
    FragmentSender sender{kGroup, 6101, kLanAddress};
    AwaitReceiving(sender, *events, true);
    const Bytes message = RandomBytes(70000, 7);
    ASSERT_TRUE(sender.SendUntil(
        Zip(message), [&] { return events->Count() > 0; }, 1000));
    EXPECT_TRUE(Distinct(events->Messages()) == std::vector<Bytes>{message});
    EXPECT_EQ(Call(receiver.Get(), L"Stop"), S_OK);
}

TEST_F(CastReceiverTest, GathersFragmentsIntoMessagesAtAddressesThatFitALong)
{
    const auto receiver = MakeReceiver(6102);
    ASSERT_EQ(receiver->Start(), S_OK);
    FragmentSender sender{kGroup, 6102, kLanAddress};
    AwaitReceiving(sender, sink);

    const std::vector<Bytes> sent = {
        RandomBytes(1, 1),  RandomBytes(20468, 2), RandomBytes(3 * 8192, 3), RandomBytes(200000, 4), {},
        RandomBytes(100, 5)};
    for (const Bytes& message : sent)
        ASSERT_TRUE(sender.SendUntil(message, [&] { return sink.Count() > 0 && sink.Messages().back() == message; }));
    EXPECT_TRUE(Distinct(sink.Messages()) == sent);
    EXPECT_TRUE(sink.AddressesFit());
    EXPECT_EQ(receiver->Stop(), S_OK);
}

TEST_F(CastReceiverTest, SleepsBetweenDatagrams)
{
    const auto receiver = MakeReceiver(6107);
    ASSERT_EQ(receiver->Start(), S_OK);
    FragmentSender sender{kGroup, 6107, kLanAddress};
    AwaitReceiving(sender, sink);
    ASSERT_TRUE(sender.SendUntil(kHello, [&] { return sink.Count() > 0; }));

    // Nothing else in this process works while it waits: what the process spends is the receiver's. A receiver that
    // never sleeps spends most of its time in the Wine server, which leaves this process a tenth of a core or less; a
    // receiver that sleeps wakes once a second and spends nothing that can be measured.
    const auto ProcessorTime = [] {
        FILETIME created, exited, kernel, user;
        EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
        const auto ticks = [](const FILETIME& time) {
            return ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart;
        };
        return std::chrono::duration<double>((ticks(kernel) + ticks(user)) / 1e7);
    };
    constexpr std::chrono::seconds kWindow{3};
    const auto before = ProcessorTime();
    Sleep(static_cast<DWORD>(std::chrono::milliseconds{kWindow}.count()));
    const auto spent = ProcessorTime() - before;
    std::printf("an idle receiver spent %.3f s of processor time in %lld s\n", spent.count(),
                static_cast<long long>(kWindow.count()));
    EXPECT_LT(spent, kWindow / 40.0);

    // And it still wakes for the next one.
    ASSERT_TRUE(sender.SendUntil(RandomBytes(3, 3), [&] { return sink.Messages().back() == RandomBytes(3, 3); }));
    EXPECT_EQ(receiver->Stop(), S_OK);
}

TEST_F(CastReceiverTest, BadFragmentsNeverStopTheNextGoodMessage)
{
    for (const bool zipped : {false, true})
    {
        const uint16_t port = zipped ? 6104 : 6103;
        const auto receiver = MakeReceiver(port, zipped);
        ASSERT_EQ(receiver->Start(), S_OK);
        FragmentSender sender{kGroup, port, kLanAddress};
        AwaitReceiving(sender, sink, zipped);

        const Bytes body = zipped ? Zip(RandomBytes(30000, 8)) : RandomBytes(30000, 8);
        Bytes badZip = Zip(RandomBytes(30000, 9));
        badZip.resize(badZip.size() - 40);
        const auto Good = [&](uint32_t seed) { return zipped ? Zip(RandomBytes(500, seed)) : RandomBytes(500, seed); };
        std::vector<Bytes> expected;
        const std::vector<std::vector<Bytes>> faults = {
            {},                                                      // only the good message
            {CastFragments(sender.NextId(), body, 1000)[0]},         // the rest lost
            {Bytes(5, 1), Bytes{}},                                  // too short for a header
            {CastFragment(sender.NextId(), 40000, 0, 2, body)},      // short of its total
            {CastFragment(sender.NextId(), 10, 0, 1, body)},         // past its total
            {CastFragment(sender.NextId(), 0x7FFFFFFF, 0, 9, body)}, // an absurd total
            {CastFragment(sender.NextId(), 4, 0, 0, Bytes(4, 1))},   // no fragments at all
            zipped ? CastFragments(sender.NextId(), badZip, 1000) : std::vector<Bytes>{},
        };
        for (uint32_t round = 0; round < faults.size(); ++round)
        {
            sender.SendAll(faults[round]);
            // Then a good message whose fragments come twice, out of order, or repeated.
            auto fragments = CastFragments(sender.NextId(), Good(round), 200);
            std::vector<Bytes> mangled = {fragments[1], fragments[0], fragments[0], fragments[2], fragments[1]};
            sender.SendAll(mangled);
            sender.SendAll(fragments);
            expected.push_back(RandomBytes(500, round));
            ASSERT_TRUE(sender.SendUntil(
                Good(round), [&] { return sink.Count() > 0 && sink.Messages().back() == expected.back(); }, 200));
        }
        EXPECT_TRUE(Distinct(sink.Messages()) == expected) << "zipped " << zipped;
        EXPECT_EQ(receiver->Stop(), S_OK);
        sink.Clear();
    }
}

TEST_F(CastReceiverTest, StartChecksItsSettingsAndRestartsWithTheNewOnes)
{
    win::ComPtr<ICastReceiver> receiver;
    ASSERT_EQ(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&receiver)), S_OK);
    EXPECT_EQ(receiver->Stop(), S_OK);
    VARIANT_BOOL zipped = 1;
    EXPECT_EQ(receiver->get_Zipped(&zipped), S_OK);
    EXPECT_EQ(zipped, VARIANT_FALSE);
    EXPECT_EQ(receiver->Start(), E_UNEXPECTED);
    win::ComPtr<IErrorInfo> error;
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BSTR description = nullptr;
    error->GetDescription(&description);
    EXPECT_STREQ(description, L"DestIP 不能为空");
    SysFreeString(description);
    win::ComPtr<ISupportErrorInfo> supports;
    ASSERT_EQ(receiver.As(&supports), S_OK);
    EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID_ICastReceiver), S_OK);

    // One sink at a time.
    win::ComPtr<IConnectionPointContainer> container;
    win::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(receiver.As(&container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(DIID_ICastReceiverEvents, &point), S_OK);
    static EventSink other{DIID_ICastReceiverEvents};
    DWORD cookie = 0, second = 0;
    ASSERT_EQ(point->Advise(&other, &cookie), S_OK);
    EXPECT_EQ(point->Advise(&sink, &second), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

    SetUp(receiver.Get(), 6105, false);
    ASSERT_EQ(receiver->Start(), S_OK);
    FragmentSender first{kGroup, 6105, kLanAddress};
    AwaitReceiving(first, sink);
    SetUp(receiver.Get(), 6106, false);
    // Still the old port until the next Start.
    ASSERT_TRUE(first.SendUntil(kHello, [&] { return sink.Count() > 0; }));
    ASSERT_EQ(receiver->Start(), S_OK);
    FragmentSender next{kGroup, 6106, kLanAddress};
    AwaitReceiving(next, sink);
    first.SendMessage(kHello);
    ASSERT_TRUE(next.SendUntil(RandomBytes(10, 10), [&] { return sink.Count() > 0; }));
    EXPECT_TRUE(Distinct(sink.Messages()) == std::vector<Bytes>{RandomBytes(10, 10)});
    EXPECT_EQ(receiver->Stop(), S_OK);
    EXPECT_EQ(receiver->Stop(), S_OK);

    // An interface that this host does not have: Start succeeds, the thread ends quietly, and Stop still works.
    const BSTR elsewhere = SysAllocString(L"10.9.8.7");
    EXPECT_EQ(receiver->put_LocalIP(elsewhere), S_OK);
    SysFreeString(elsewhere);
    EXPECT_EQ(receiver->Start(), S_OK);
    EXPECT_EQ(receiver->Stop(), S_OK);
    EXPECT_EQ(receiver->Start(), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    receiver.Reset(); // destroyed while started: the thread goes first
    point.Reset();
    container.Reset();
    supports.Reset();
    EXPECT_EQ(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&receiver)), S_OK);
    receiver.Reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(GetModuleHandleA("Receiver.dll")) << "Receiver.dll stays loaded without objects";
}

} // namespace
} // namespace test
