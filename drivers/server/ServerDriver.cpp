#include "drivers/server/ServerDriver.h"

#include <cstring>

namespace
{

constexpr HRESULT kReceiversFailed = E_NOINTERFACE;

consteval ServerBuild FindBuild(std::string_view typeId)
{
    for (const ServerBuild& build : kServerBuilds)
    {
        if (typeId == build.typeId)
            return build;
    }
    throw "not a server build";
}

GUID ToGuid(const WireGuid& wire)
{
    GUID guid{wire.data1, wire.data2, wire.data3, {}};
    std::memcpy(guid.Data4, wire.data4.data(), sizeof guid.Data4);
    return guid;
}

/// The IPv4 addresses of this host, as dotted text.
std::vector<std::string> LocalAddresses()
{
    std::vector<std::string> addresses;
    char name[128];
    if (gethostname(name, sizeof name) != 0)
        return addresses;
    const hostent* host = gethostbyname(name);
    if (!host || host->h_addrtype != AF_INET)
        return addresses;
    for (char** address = host->h_addr_list; *address; ++address)
    {
        in_addr value;
        std::memcpy(&value, *address, sizeof value);
        addresses.emplace_back(inet_ntoa(value));
    }
    return addresses;
}

} // namespace

std::unique_ptr<CPluginBase> CreateDriver()
{
    return std::make_unique<CServerDriver>(FindDriver(KORVANE_TYPE_ID), FindBuild(KORVANE_TYPE_ID));
}

CServerDriver::CServerDriver(const DriverIdentity& identity, const ServerBuild& build)
    : CBaseDriver{identity, 0}, m_build{build}, m_client{build.sendQueueCapacity, build.receiveBufferSize, *this}
{
    if (m_build.multicast)
        CreateReceivers();
}

CServerDriver::~CServerDriver()
{
    Close();
    m_receivers.clear();
}

void CServerDriver::CreateReceivers()
{
    const win::Winsock winsock;
    std::vector<std::string> addresses = LocalAddresses();
    addresses.resize(std::min(addresses.size(), kMaxReceivers));
    for (std::string& address : addresses)
        m_receivers.push_back(std::make_unique<CCastSink>(std::move(address)));
}

int32_t CServerDriver::Open(const ConnectionBlock& connection, int32_t* error)
{
    const win::Lock lock{m_lifecycle};
    // An earlier connection ends first, so that nothing that its server still sends reaches this Open.
    EndConnection();
    SetStreamMask(0);
    m_completed = false;
    m_multicastFlag = 0; // the announcement of an earlier server does not hold for this one
    m_connection = connection;
    m_openDone.Reset();
    m_error = 0;

    bool opened = Connect(connection);
    if (opened && m_build.multicast && m_multicastFlag == 1 && FAILED(StartReceivers(m_announcement.Get())))
    {
        m_error = kReceiversFailed;
        opened = false;
    }
    if (opened && !m_build.multicast)
    {
        SetStreamMask(StreamMask() & ~ExcludeMask());
        if (StreamMask() == 0)
        {
            m_client.Disconnect();
            m_error = 0;
            opened = false;
        }
    }
    m_opened = opened;
    Answer(error, m_error.load());
    return PluginResult(opened);
}

bool CServerDriver::Connect(const ConnectionBlock& connection)
{
    if (m_closes.Pending())
        return false;
    int32_t code = -1;
    if (!m_client.Connect(FieldText(connection.address), static_cast<uint16_t>(connection.port), code,
                          m_closes.Event()))
    {
        m_error = code;
        return false;
    }
    const HANDLE ends[] = {m_openDone.Get(), m_closes.Event()};
    return WaitForMultipleObjects(2, ends, FALSE, kOpenLimitMs) == WAIT_OBJECT_0 && m_completed && m_error == 0 &&
           m_client.IsConnected();
}

void CServerDriver::EndConnection()
{
    m_opened = false;
    SetReceiverHandler(nullptr);
    for (const auto& receiver : m_receivers)
        receiver->Stop();
    m_client.Disconnect();
}

int32_t CServerDriver::Close()
{
    m_closes.Begin();
    {
        const win::Lock lock{m_lifecycle};
        EndConnection();
    }
    m_closes.End();
    return PLUGIN_OK;
}

int32_t CServerDriver::Start()
{
    const win::Lock lock{m_lifecycle};
    const int32_t started = Send(SRV_CMD_START, ExcludeMask());
    SetReceiverHandler(this);
    const int32_t result = Send(SRV_CMD_KEYFRAME);
    return started == PLUGIN_OK ? result : started;
}

int32_t CServerDriver::Stop()
{
    const win::Lock lock{m_lifecycle};
    SetReceiverHandler(nullptr);
    return Send(SRV_CMD_STOP);
}

int32_t CServerDriver::RequestKeyFrame()
{
    return Send(SRV_CMD_KEYFRAME);
}

int32_t CServerDriver::GetDecoderGuid(GUID* guid)
{
    return m_build.multicast ? Answer(guid, m_decoderGuid.Get()) : CBaseDriver::GetDecoderGuid(guid);
}

int32_t CServerDriver::SetPtzSpeed(int32_t speed)
{
    return m_build.multicast ? Send(SRV_CMD_PTZ_SPEED, speed) : PLUGIN_FAILED;
}

int32_t CServerDriver::PtzControl(int32_t whole, int32_t command, int32_t preset)
{
    if (!m_build.multicast)
        return PLUGIN_FAILED;
    const auto word =
        static_cast<int32_t>(static_cast<uint32_t>(command) << 16 | (static_cast<uint32_t>(whole) & 0xFFFF));
    return Send(SRV_CMD_PTZ_CONTROL, word, preset);
}

int32_t CServerDriver::PtzTransparent(const uint8_t* data, int32_t length)
{
    if (!m_build.multicast || !IsByteRange(data, length))
        return PLUGIN_FAILED;
    return Send(SRV_CMD_PTZ_TRANSPARENT, 0, 0, {data, static_cast<size_t>(length)});
}

int32_t CServerDriver::Send(int32_t number, int32_t p1, int32_t p2, ByteSpan data)
{
    return PluginResult(m_client.SendCommand(number, p1, p2, data));
}

void CServerDriver::OnData(const DriverFrameHeader& header, ByteSpan payload)
{
    switch (header.kind)
    {
    case FRAME_KIND_AUDIO:
    case FRAME_KIND_VIDEO:
        DeliverFrame(header, payload.data());
        break;
    case FRAME_KIND_COMMAND:
        if (const auto command = ReadCommand(payload))
            OnReply(*command);
        break;
    default:
        break;
    }
}

void CServerDriver::OnError(int32_t code)
{
    m_error = code;
    m_openDone.Set();
    if (m_opened)
        ReportStatus(code);
}

void CServerDriver::OnReply(const Command& command)
{
    switch (command.number)
    {
    case SRV_CMD_GET_CONNECTION:
        Send(SRV_CMD_CONNECTION, 0, 0, {reinterpret_cast<const uint8_t*>(&m_connection), sizeof m_connection});
        break;
    case SRV_CMD_STREAMS:
        SetStreamMask(command.p1);
        SetStreamType(STREAM_AUDIO, {});
        SetStreamType(STREAM_VIDEO, {});
        if (command.p1 & STREAM_AUDIO)
            Send(SRV_CMD_GET_AUDIO_TYPE);
        if (command.p1 & STREAM_VIDEO)
            Send(SRV_CMD_GET_VIDEO_TYPE);
        break;
    case SRV_CMD_AUDIO_TYPE:
        TakeMediaType(STREAM_AUDIO, command.data);
        break;
    case SRV_CMD_VIDEO_TYPE:
        TakeMediaType(STREAM_VIDEO, command.data);
        break;
    case SRV_CMD_DECODER_GUID:
        if (!m_build.multicast)
            break;
        if (const auto guid = ReadGuid(command.data))
        {
            m_decoderGuid.Set(ToGuid(*guid));
            Send(SRV_CMD_ACK);
        }
        break;
    case SRV_CMD_MULTICAST:
        if (!m_build.multicast)
        {
            Send(SRV_CMD_ACK);
            break;
        }
        if (command.p1 == 1)
        {
            const auto announcement = ReadAnnouncement(command.data);
            if (!announcement)
                break;
            m_announcement.Set(*announcement);
        }
        m_multicastFlag = command.p1;
        Send(SRV_CMD_MULTICAST_ACK);
        break;
    default:
        break;
    }

    if (OpenComplete())
    {
        m_completed = true;
        m_error = 0;
        m_openDone.Set();
    }
}

void CServerDriver::TakeMediaType(int32_t stream, ByteSpan data)
{
    const auto wire = ReadMediaType(data);
    if (!wire)
        return;
    win::MediaType type;
    type.majortype = ToGuid(wire->majortype);
    type.subtype = ToGuid(wire->subtype);
    type.bFixedSizeSamples = wire->fixedSizeSamples;
    type.bTemporalCompression = wire->temporalCompression;
    type.lSampleSize = wire->sampleSize;
    type.formattype = ToGuid(wire->formattype);
    if (!type.SetFormat(wire->format.data(), static_cast<ULONG>(wire->format.size())))
        return;
    SetStreamType(stream, std::move(type));
}

bool CServerDriver::OpenComplete() const
{
    const int32_t mask = StreamMask();
    const auto has = [&](int32_t stream) { return StreamType(stream).majortype != GUID_NULL; };
    return mask != 0 && (!(mask & STREAM_AUDIO) || has(STREAM_AUDIO)) && (!(mask & STREAM_VIDEO) || has(STREAM_VIDEO));
}

HRESULT CServerDriver::StartReceivers(const Announcement& announcement)
{
    HRESULT result = E_FAIL;
    for (const auto& receiver : m_receivers)
    {
        receiver->Configure(announcement);
        result = receiver->Start();
    }
    return result;
}

void CServerDriver::SetReceiverHandler(CCastSink::Handler* handler)
{
    for (const auto& receiver : m_receivers)
        receiver->SetHandler(handler);
}
