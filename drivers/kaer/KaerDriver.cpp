#include "drivers/kaer/KaerDriver.h"

#include "kaer/VaVode.h"

namespace
{

constexpr int32_t kLoginWait = 1;
constexpr int32_t kNotExclusive = 0;
constexpr int32_t kTransportMode = 1;
constexpr int32_t kQuiet = 1;
constexpr DWORD kMuLawTag = 7;
/// The subtype that players expect of µ-law audio.
constexpr GUID kMuLawSubtype = {0x827FA280, 0xCDFC, 0x11CF, {0x9A, 0x9D, 0x00, 0xAA, 0x00, 0xB7, 0xDA, 0xD1}};

struct PictureSize
{
    int32_t width, height;
};

/// Codes other than these four, and a failed query, give the first.
constexpr PictureSize kSizes[] = {{704, 576}, {176, 144}, {352, 288}, {704, 288}};

} // namespace

std::unique_ptr<CPluginBase> CreateDriver()
{
    return std::make_unique<CKaerDriver>();
}

uint64_t CKaerTimeline::Next(const uint8_t* header)
{
    const uint32_t seconds = header[4] | header[5] << 8;
    const uint32_t t = seconds * 1000 + header[8] * 10u;
    if (t < m_last)
        ++m_wraps;
    m_last = t;
    return ((uint64_t{m_wraps} << 32) + t) * 10000;
}

CKaerDriver::CKaerDriver() : CBaseDriver{FindDriver(KORVANE_TYPE_ID)}
{
    SetStreamMask(STREAM_AUDIO | STREAM_VIDEO);
}

void CKaerDriver::BuildMediaTypes(uint8_t sizeCode)
{
    const PictureSize size = sizeCode < std::size(kSizes) ? kSizes[sizeCode] : kSizes[0];
    SetStreamType(STREAM_VIDEO,
                  win::MakeVideoType(size.width, size.height, 12, win::FourCc("AVC1"), win::Coding::Compressed));
    win::MediaType audio = win::MakeAudioType(kMuLawTag, 1, 8000, 8);
    audio.subtype = kMuLawSubtype;
    SetStreamType(STREAM_AUDIO, std::move(audio));
}

int32_t CKaerDriver::Open(const ConnectionBlock& connection, int32_t* error)
{
    Answer(error, -1);
    Close();
    m_connection = connection;
    const std::string address = FieldText(m_connection.address);
    const std::string user = FieldText(m_connection.user);
    const std::string password = FieldText(m_connection.password);

    if (const int code = AVC_Login(address.c_str(), user.c_str(), password.c_str(), kLoginWait, kNotExclusive))
    {
        Answer(error, code);
        return PLUGIN_FAILED;
    }
    int connectId = -1;
    if (const int code = AVC_Connect(&connectId, address.c_str(), 0, kKaerDevicePort, kTransportMode, 0, kQuiet))
    {
        // Logged in but not connected: log out again, so that no user is left behind on the device.
        AVC_Logout(address.c_str(), user.c_str(), password.c_str(), kQuiet);
        Answer(error, code);
        return PLUGIN_FAILED;
    }
    m_connectId = connectId;

    unsigned char sizeCode = 0;
    if (AVC_GetVideoSize(connectId, &sizeCode) != 0)
        sizeCode = 0;
    BuildMediaTypes(sizeCode);
    Answer(error, 0);
    return PLUGIN_OK;
}

int32_t CKaerDriver::Close()
{
    Stop();
    if (m_connectId.exchange(-1) >= 0)
    {
        AVC_Logout(FieldText(m_connection.address).c_str(), FieldText(m_connection.user).c_str(),
                   FieldText(m_connection.password).c_str(), kQuiet);
    }
    return PLUGIN_OK;
}

int32_t CKaerDriver::Start()
{
    const int32_t id = m_connectId;
    if (id < 0)
        return PLUGIN_OK;
    {
        const win::Lock lock{m_timeLock};
        m_audio.Reset();
        m_video.Reset();
    }
    // The callback first: a device may answer the request at once, and its first key frame must not be lost.
    AVC_SetCallbackVideoAudioData(id, OnStreamData, this);
    AVC_StartRecvVideo(id);
    AVC_StartRecvAudio(id);
    return PLUGIN_OK;
}

int32_t CKaerDriver::Stop()
{
    const int32_t id = m_connectId;
    if (id < 0)
        return PLUGIN_OK;
    AVC_SetCallbackVideoAudioData(id, nullptr, nullptr);
    AVC_StopRecvAudio(id);
    AVC_StopRecvVideo(id);
    return PLUGIN_OK;
}

int32_t CKaerDriver::RequestKeyFrame()
{
    AVC_QuestIDRFrame(m_connectId);
    return PLUGIN_OK;
}

void __stdcall CKaerDriver::OnStreamData(int32_t, const uint8_t* data, int32_t length, int32_t isKey, int32_t type,
                                         void* user)
{
    auto& self = *static_cast<CKaerDriver*>(user);
    if (!data || length < static_cast<int32_t>(sizeof(KaerMediaHeader)))
        return;
    const bool video = type <= kKaerLastVideoType;
    uint64_t time;
    {
        const win::Lock lock{self.m_timeLock};
        time = (video ? self.m_video : self.m_audio).Next(data);
    }
    const DriverFrameHeader header{{.kind = video ? FRAME_KIND_VIDEO : FRAME_KIND_AUDIO,
                                    .length = static_cast<uint32_t>(length),
                                    .time = static_cast<int64_t>(time),
                                    .sync = isKey}};
    self.DeliverFrame(header, data);
}
