#include "drivers/multicast/MulticastDriver.h"

namespace
{

// As much as the ring holds: at 15 Mbit/s, 32 KiB would last 17 ms, less than a busy system may keep the receive
// thread waiting.
constexpr int kSocketBufferSize = 0x100000;
constexpr timeval kFirstDatagramLimit{.tv_sec = 0, .tv_usec = 100'000};

/// 0, or the socket error.
int JoinAndAwaitTraffic(SOCKET socket, const ConnectionBlock& connection)
{
    win::SetSocketOption(socket, SOL_SOCKET, SO_REUSEADDR, TRUE);
    win::SetSocketOption(socket, SOL_SOCKET, SO_RCVBUF, kSocketBufferSize);
    const uint32_t group = inet_addr(FieldText(connection.address).c_str());
    if (!win::Bind(socket, INADDR_ANY, static_cast<uint16_t>(connection.port)) ||
        !win::JoinGroup(socket, group, INADDR_ANY))
        return WSAGetLastError();

    fd_set readable{1, {socket}};
    timeval limit = kFirstDatagramLimit;
    const int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (ready == SOCKET_ERROR)
        return WSAGetLastError();
    return ready == 1 ? 0 : WSAETIMEDOUT;
}

} // namespace

std::unique_ptr<CPluginBase> CreateDriver()
{
    return std::make_unique<CMulticastDriver>(FindDriver(KORVANE_TYPE_ID), PICTURE_WIDTH, PICTURE_HEIGHT);
}

CMulticastDriver::CMulticastDriver(const DriverIdentity& identity, int32_t width, int32_t height)
    : CBaseDriver{identity}
{
    m_receiver.SetCallback(ReceiveProc, this, 0);
    m_receiver.SetPeriod(0);
    m_delivery.SetCallback(DeliverProc, this, 0);
    SetStreamMask(STREAM_AUDIO | STREAM_VIDEO);
    BuildMediaTypes(width, height);
}

void CMulticastDriver::BuildMediaTypes(int32_t width, int32_t height)
{
    SetStreamType(STREAM_VIDEO, win::MakeVideoType(width, height, 12, win::FourCc("YV12"), win::Coding::Raw));
    win::MediaType audio = win::MakeAudioType(WAVE_FORMAT_PCM, 2, 48000, 16);
    audio.bTemporalCompression = TRUE;
    SetStreamType(STREAM_AUDIO, std::move(audio));
}

int32_t CMulticastDriver::Open(const ConnectionBlock& connection, int32_t* error)
{
    Stop();
    win::Socket joined{socket(AF_INET, SOCK_DGRAM, 0)};
    const int32_t code = joined ? JoinAndAwaitTraffic(joined.Get(), connection) : WSAGetLastError();
    Answer(error, code);
    if (code == 0)
        m_socket.Reset(std::move(joined));
    return PluginResult(code == 0);
}

int32_t CMulticastDriver::Close()
{
    m_socket.Close();
    return PLUGIN_OK;
}

int32_t CMulticastDriver::Start()
{
    if (!m_running)
    {
        m_ring.Reset();
        m_running = m_delivery.Start() && m_receiver.Start();
    }
    return PluginResult(m_running);
}

int32_t CMulticastDriver::Stop()
{
    m_socket.Close();
    m_delivery.Stop();
    m_receiver.Stop();
    m_ring.Reset();
    m_running = false;
    return PLUGIN_OK;
}

int32_t __stdcall CMulticastDriver::ReceiveProc(void* user, int32_t)
{
    auto& self = *static_cast<CMulticastDriver*>(user);
    auto& datagram = self.m_datagram;
    const int size = self.m_socket.Call([&](SOCKET socket) {
        return recvfrom(socket, reinterpret_cast<char*>(datagram.data()), datagram.size(), 0, nullptr, nullptr);
    });
    if (size == SOCKET_ERROR && WSAGetLastError() != WSAEMSGSIZE)
    {
        self.m_socket.Close();
        return CWorkerThread::kFinish;
    }
    if (size > 0)
        self.m_ring.Write(datagram.data(), size);
    return CWorkerThread::kContinue;
}

int32_t __stdcall CMulticastDriver::DeliverProc(void* user, int32_t)
{
    auto& self = *static_cast<CMulticastDriver*>(user);
    if (const uint32_t size = self.m_ring.Read(self.m_block.data(), self.m_block.size()))
        self.DeliverFrame({{.kind = FRAME_KIND_VIDEO, .length = size, .time = 0, .sync = 1}}, self.m_block.data());
    return CWorkerThread::kContinue;
}
