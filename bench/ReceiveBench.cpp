// Receiving speed of the server driver over TCP and of the multicast receiver, each beside a bare receive loop of the
// same bytes from the same sender, in one process.
//
//   receive_bench.exe [--seconds N]

#include "Receiver/Receiver_h.h"
#include "bench/Bench.h"
#include "tests/support/FragmentSender.h"
#include "tests/support/StreamingServer.h"
#include "win/ComPtr.h"

#include <olectl.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{

using test::Bytes;

constexpr size_t kFrameSize = 65536;
constexpr size_t kMessageHeader = 24;
constexpr size_t kFragmentHeader = 12;

/// Payload bytes that a driver's frame callback was given.
struct Delivered
{
    std::atomic<uint64_t> bytes{0};

    static void __stdcall OnFrame(const FrameHeader* header, const uint8_t*, void* self)
    {
        static_cast<Delivered*>(self)->bytes += header->length;
    }
};

/// Megabytes a second of the faster of several passes.
struct Rate
{
    double best = 0;

    void Take(double bytes, double seconds) { best = std::max(best, bytes / seconds / 1e6); }
};

/// The server's frames through KR01-1, from the start command to the last payload handed on.
double ThroughDriver(const std::vector<test::Frame>& frames, uint64_t payload)
{
    test::StreamScript script;
    script.video = win::MakeVideoType(720, 576, 12, win::FourCc("H264"), win::Coding::Compressed);
    const test::ScriptedServer server{script, frames};
    test::Plugin driver{"KRDriver-KR01-1.dll"};
    if (driver.Open(server.Connection()) != PLUGIN_OK)
        throw std::runtime_error{"the server driver does not open"};
    Delivered delivered;
    driver.Send(DRV_MSG_SET_FRAME_CALLBACK, Delivered::OnFrame, &delivered);
    const double start = bench::Now();
    driver.Send(DRV_MSG_START);
    if (!test::WaitFor([&] { return delivered.bytes >= payload; }, std::chrono::seconds{120}))
        throw std::runtime_error{"the server driver did not deliver every frame"};
    return bench::Now() - start;
}

/// The same messages from the same kind of session, read by a plain blocking loop.
double ThroughBareLoop(const std::vector<test::Frame>& frames, uint64_t wire)
{
    test::StreamingServer server;
    const sockaddr_in address = win::SocketAddress(inet_addr("127.0.0.1"), server.Port());
    const auto connect = [&] {
        win::Socket socket{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error{"cannot connect"};
        return socket;
    };
    // The server takes a probe first, as the driver makes one.
    connect();
    win::Socket client = connect();
    const auto session = server.Accept();
    if (!session)
        throw std::runtime_error{"no session"};
    const double start = bench::Now();
    std::jthread sender{[&] {
        for (const test::Frame& frame : frames)
            session->SendMedia(frame.header.kind, frame.data, frame.header.time, frame.header.sync);
    }};
    Bytes buffer(256 * 1024);
    for (uint64_t received = 0; received < wire;)
    {
        const int got = recv(client.Get(), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
        if (got <= 0)
            throw std::runtime_error{"the bare loop lost its connection"};
        received += uint64_t(got);
    }
    return bench::Now() - start;
}

void ServerDriver(double seconds)
{
    // About a second's worth each way at loopback speed.
    const size_t count = std::clamp(size_t(seconds * 800), size_t{400}, size_t{8000});
    std::vector<test::Frame> frames;
    for (size_t index = 0; index < count; ++index)
        frames.push_back({{FRAME_KIND_VIDEO, kFrameSize, int64_t(index) * 400'000, index % 25 == 0},
                          test::RandomBytes(kFrameSize, uint32_t(index % 16))});
    const uint64_t payload = uint64_t(count) * kFrameSize, wire = payload + uint64_t(count) * kMessageHeader;
    Rate ours, bare;
    for (const double end = bench::Now() + seconds; bench::Now() < end;)
    {
        ours.Take(double(payload), ThroughDriver(frames, payload));
        bare.Take(double(payload), ThroughBareLoop(frames, wire));
    }
    bench::Compare("server driver KR01-1 over TCP", ours.best, bare.best, "MB/s", 0.8);
}

/// A script's kind of sink: counts the bytes of OnDataReceived. It lives on the stack.
class CountingSink final : public IDispatch
{
public:
    std::atomic<uint64_t> bytes{0};
    std::atomic<double> last{0};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_ICastReceiverEvents)
        {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        // The arguments come last to first: BufSize, then Buf.
        if (id == 1 && parameters && parameters->cArgs == 2 && parameters->rgvarg[0].vt == VT_I4)
        {
            bytes += uint64_t(parameters->rgvarg[0].lVal);
            last = bench::Now();
        }
        return S_OK;
    }
};

struct Apartment
{
    Apartment() { CoInitialize(nullptr); }
    ~Apartment() { CoUninitialize(); }
};

constexpr char kGroup[] = "239.5.6.9";
constexpr uint16_t kPort = 5300;

/// Rate of the payload that arrived: from the first datagram sent to the last byte taken, once the sender is done
/// and nothing came for half a second. The fraction of it that arrived goes to `arrived`.
template <class Received, class LastArrival>
double Blast(const std::vector<Bytes>& messages, uint64_t payload, const Received& received,
             const LastArrival& lastArrival, double& arrived)
{
    test::FragmentSender sender{kGroup, kPort, test::kLanAddress};
    const double start = bench::Now();
    for (const Bytes& message : messages)
        sender.SendMessage(message);
    for (uint64_t before = UINT64_MAX; received() != before && received() < payload; Sleep(500))
        before = received();
    arrived = double(received()) / double(payload);
    return double(received()) / (lastArrival() - start) / 1e6;
}

double ThroughReceiver(ICastReceiver* receiver, const std::vector<Bytes>& messages, uint64_t payload, double& arrived)
{
    CountingSink sink;
    win::ComPtr<IConnectionPointContainer> container;
    win::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (FAILED(receiver->QueryInterface(IID_PPV_ARGS(&container))) ||
        FAILED(container->FindConnectionPoint(DIID_ICastReceiverEvents, &point)) ||
        FAILED(point->Advise(&sink, &cookie)) || FAILED(receiver->Start()))
        throw std::runtime_error{"the receiver does not start"};
    // The receive thread joins the group on its own.
    Sleep(500);
    const double rate = Blast(
        messages, payload, [&] { return sink.bytes.load(); }, [&] { return sink.last.load(); }, arrived);
    receiver->Stop();
    point->Unadvise(cookie);
    return rate;
}

double ThroughBareSocket(const std::vector<Bytes>& messages, uint64_t payload, double& arrived)
{
    const win::Winsock winsock;
    win::Socket socket{::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    // Set up as the receiver sets up its own.
    const uint32_t local = inet_addr(test::kLanAddress);
    if (!win::SetSocketOption(socket.Get(), SOL_SOCKET, SO_REUSEADDR, BOOL{TRUE}) ||
        !win::Bind(socket.Get(), local, kPort) || !win::JoinGroup(socket.Get(), inet_addr(kGroup), local) ||
        !win::SetSocketOption(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, DWORD{100}))
        throw std::runtime_error{"the bare socket does not join the group"};
    std::atomic<uint64_t> bytes = 0;
    std::atomic<double> last = 0;
    std::atomic<bool> stop = false;
    std::jthread loop{[&] {
        Bytes buffer(65536);
        while (!stop)
        {
            const int got = recv(socket.Get(), reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
            if (got > int(kFragmentHeader))
            {
                bytes += uint64_t(got) - kFragmentHeader;
                last = bench::Now();
            }
        }
    }};
    const double rate = Blast(
        messages, payload, [&] { return bytes.load(); }, [&] { return last.load(); }, arrived);
    stop = true;
    return rate;
}

void Receiver(double seconds)
{
    if (FAILED(test::Register("Receiver.dll")))
        throw std::runtime_error{"Receiver.dll does not register"};
    const Apartment apartment;
    win::ComPtr<ICastReceiver> receiver;
    if (FAILED(CoCreateInstance(CLSID_CastReceiver, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&receiver))))
        throw std::runtime_error{"no CastReceiver"};
    const auto text = [](const char* value) {
        const std::wstring wide(value, value + std::strlen(value));
        return SysAllocString(wide.c_str());
    };
    BSTR group = text(kGroup), local = text(test::kLanAddress);
    receiver->put_DestIP(group);
    receiver->put_DestPort(kPort);
    receiver->put_LocalIP(local);
    SysFreeString(group);
    SysFreeString(local);

    std::vector<Bytes> messages;
    for (uint32_t index = 0; index < 2000; ++index)
        messages.push_back(test::RandomBytes(kFrameSize, index % 16));
    const uint64_t payload = uint64_t(messages.size()) * kFrameSize;
    Rate ours, bare;
    double oursArrived = 1, bareArrived = 1;
    for (const double end = bench::Now() + seconds; bench::Now() < end;)
    {
        double arrived = 0;
        ours.Take(ThroughReceiver(receiver.Get(), messages, payload, arrived) * 1e6, 1);
        oursArrived = std::min(oursArrived, arrived);
        bare.Take(ThroughBareSocket(messages, payload, arrived) * 1e6, 1);
        bareArrived = std::min(bareArrived, arrived);
    }
    bench::Compare("receiver CastReceiver over multicast", ours.best, bare.best, "MB/s", 0.8);
    char figures[120];
    std::snprintf(figures, sizeof figures, "(arrived at the least: %.1f%%, bare %.1f%%)", oursArrived * 100,
                  bareArrived * 100);
    bench::Note("", figures);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = bench::Budget(argc, argv, 20) / 2;
    ServerDriver(seconds);
    Receiver(seconds);
    return 0;
}
