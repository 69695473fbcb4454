#include "drivers/netclient/NetClientDriver.h"

#include "win/NoThrow.h"

#include <cstdlib>
#include <cstring>

namespace
{

constexpr int32_t kNoHandle = -1;
constexpr int32_t kLogonResultKnown = 1;

OutsideLibrary g_library{[] { NetClient_Startup(0, 0, 0, 0, 0); }, [] { NetClient_Cleanup(); }};

struct PtzCode
{
    int32_t start;
    int32_t stop;
};

/// The control codes of the motions up, down, left, right, zoom in and zoom out.
constexpr PtzCode kMotionCodes[] = {{2, 16}, {3, 17}, {0, 14}, {1, 15}, {8, 22}, {9, 23}};
/// Of set, go to and clear preset.
constexpr int32_t kPresetCodes[] = {11, 10, 33};

} // namespace

std::unique_ptr<CPluginBase> CreateDriver()
{
    return std::make_unique<CNetClientDriver>();
}

CNetClientDriver::CNetClientDriver()
    : CBaseDriver{FindDriver(KORVANE_TYPE_ID)}, m_library{g_library}, m_speed{5}, m_lastMotion{-1}
{
    SetStreamMask(STREAM_AUDIO | STREAM_VIDEO);
}

int32_t CNetClientDriver::Open(const ConnectionBlock& connection, int32_t* error)
{
    Close(); // a second logon would otherwise leave the first one behind
    m_connection = connection;
    m_address = FieldText(connection.address);
    m_user = FieldText(connection.user);
    m_password = FieldText(connection.password);
    m_logonInfo = {.word0 = 0,
                   .user = m_user.c_str(),
                   .password = m_password.c_str(),
                   .word12 = 3,
                   .word14 = 0,
                   .channel = static_cast<uint8_t>(std::atoi(FieldText(connection.channel).c_str())),
                   .word32 = 20,
                   .word36 = 0,
                   .word40 = 0x000A0A0A,
                   .callback = OnLogonStatus,
                   .callbackUser = this};
    m_address.copy(m_logonInfo.address, sizeof m_logonInfo.address - 1);
    {
        const win::Lock lock{m_lock};
        m_stage = LogonStage::Calling;
        m_statusEarly = m_closedEarly = false;
        m_logonResult = -1;
    }
    m_logonEvent.Reset();

    const int32_t handle = NetClient_Logon(m_address.c_str(), &m_logonInfo, static_cast<uint16_t>(connection.port), 0);
    bool statusEarly = false, closedEarly = false;
    {
        const win::Lock lock{m_lock};
        std::swap(statusEarly, m_statusEarly);
        std::swap(closedEarly, m_closedEarly);
        if (!closedEarly)
            m_handle = handle;
        m_stage = LogonStage::Waiting;
    }
    if (closedEarly)
        NetClient_Logoff(handle);
    else if (statusEarly)
        CompleteLogon(handle);
    else
        m_logonEvent.Wait(static_cast<DWORD>(kLogonLimit.count()));

    int32_t result;
    {
        const win::Lock lock{m_lock};
        m_stage = LogonStage::Idle;
        result = closedEarly ? -1 : m_logonResult;
    }
    Answer(error, result);
    return PluginResult(result == 0);
}

void __stdcall CNetClientDriver::OnLogonStatus(int32_t, int32_t status, int32_t, void* user)
{
    if (status != kLogonResultKnown)
        return;
    auto& self = *static_cast<CNetClientDriver*>(user);
    int32_t handle;
    {
        const win::Lock lock{self.m_lock};
        if (self.m_stage == LogonStage::Calling)
        {
            self.m_statusEarly = true; // Open takes it up once it has the handle
            return;
        }
        handle = self.m_handle;
    }
    if (handle != kNoHandle)
        self.CompleteLogon(handle);
}

void CNetClientDriver::CompleteLogon(int32_t handle)
{
    const int32_t result = NetClient_GetLogonStatus(handle);
    if (result != 0)
    {
        ReportStatus(result);
    }
    else
    {
        NetClientStreamInfo info{};
        if (NetClient_GetStreamInfo(handle, &info))
            win::NoThrow([&] { SetMediaTypes(info); }); // on the library's thread, which no exception may reach
    }
    const win::Lock lock{m_lock};
    m_logonResult = result;
    if (m_stage == LogonStage::Waiting)
        m_logonEvent.Set();
}

void CNetClientDriver::SetMediaTypes(const NetClientStreamInfo& info)
{
    SetStreamType(STREAM_VIDEO,
                  win::MakeVideoType(info.width, info.height, 24, info.videoFourCc, win::Coding::Compressed));

    // The server's own byte rate, not one computed from the rest.
    win::MediaType audio = win::MakeAudioType(info.audioFormatTag, 1, info.audioSampleRate, 16);
    audio.subtype = MEDIASUBTYPE_PCM;
    audio.lSampleSize = info.audioBytesPerSecond;
    reinterpret_cast<WAVEFORMATEX*>(audio.pbFormat)->nAvgBytesPerSec = info.audioBytesPerSecond;
    SetStreamType(STREAM_AUDIO, std::move(audio));
}

int32_t CNetClientDriver::Close()
{
    int32_t handle;
    {
        const win::Lock lock{m_lock};
        handle = std::exchange(m_handle, kNoHandle);
        m_receiving = false;
        if (m_stage == LogonStage::Calling)
            m_closedEarly = true;
    }
    m_logonEvent.Set();
    if (handle != kNoHandle)
    {
        NetClient_StopReceive(handle);
        NetClient_Logoff(handle);
    }
    return PLUGIN_OK;
}

int32_t CNetClientDriver::Handle() const
{
    const win::Lock lock{m_lock};
    return m_handle;
}

int32_t CNetClientDriver::Start()
{
    int32_t handle;
    bool receiving;
    {
        const win::Lock lock{m_lock};
        handle = m_handle;
        receiving = std::exchange(m_receiving, handle != kNoHandle);
    }
    if (handle == kNoHandle)
        return PLUGIN_OK;
    // A second live view would go on delivering beside the new one.
    if (receiving)
        NetClient_StopReceive(handle);
    NetClient_StartReceive(handle, OnVideoData, this, OnAudioData, this);
    RequestKeyFrame();
    return PLUGIN_OK;
}

int32_t CNetClientDriver::Stop()
{
    int32_t handle;
    {
        const win::Lock lock{m_lock};
        handle = m_handle;
        m_receiving = false;
    }
    if (handle != kNoHandle)
        NetClient_StopReceive(handle);
    return PLUGIN_OK;
}

int32_t CNetClientDriver::RequestKeyFrame()
{
    return PluginResult(NetClient_RequestKeyFrame(0, m_address.c_str(),
                                                  std::atoi(FieldText(m_connection.channel).c_str()), m_user.c_str(),
                                                  m_password.c_str(), static_cast<uint16_t>(m_connection.port)) != 0);
}

int32_t CNetClientDriver::SetPtzSpeed(int32_t speed)
{
    m_speed = speed == 1 ? 2 : speed == 2 ? 9 : 5;
    return PLUGIN_OK;
}

int32_t CNetClientDriver::PtzControl(int32_t, int32_t command, int32_t preset)
{
    const int32_t handle = Handle();
    const int16_t ptz = static_cast<int16_t>(command);
    if (ptz == PTZ_STOP)
    {
        const int32_t motion = m_lastMotion.exchange(-1);
        if (motion >= PTZ_UP && motion <= PTZ_ZOOM_OUT)
            NetClient_PtzControl(handle, kMotionCodes[motion - PTZ_UP].stop, m_speed, 0);
        return PLUGIN_OK;
    }

    if (ptz >= PTZ_UP && ptz <= PTZ_ZOOM_OUT)
        NetClient_PtzControl(handle, kMotionCodes[ptz - PTZ_UP].start, m_speed, 0);
    else if (ptz >= PTZ_SET_PRESET && ptz <= PTZ_CLEAR_PRESET)
        NetClient_PtzControl(handle, kPresetCodes[ptz - PTZ_SET_PRESET], preset, 0);
    else
        NetClient_PtzControl(handle, ptz, m_speed, 0);
    m_lastMotion = ptz;
    return PLUGIN_OK;
}

void CNetClientDriver::Deliver(int32_t kind, const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                               int32_t milliseconds, int32_t sync) const
{
    DeliverFrame({{.kind = kind,
                   .length = static_cast<uint32_t>(headerLength + payloadLength),
                   .time = int64_t{milliseconds} * 10'000,
                   .sync = sync}},
                 payload - headerLength);
}

void __stdcall CNetClientDriver::OnVideoData(const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                                             int32_t milliseconds, int32_t keyFrame, void* user)
{
    static_cast<const CNetClientDriver*>(user)->Deliver(FRAME_KIND_VIDEO, payload, headerLength, payloadLength,
                                                        milliseconds, keyFrame);
}

void __stdcall CNetClientDriver::OnAudioData(const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                                             int32_t milliseconds, int32_t, void* user)
{
    static_cast<const CNetClientDriver*>(user)->Deliver(FRAME_KIND_AUDIO, payload, headerLength, payloadLength,
                                                        milliseconds, 1);
}
