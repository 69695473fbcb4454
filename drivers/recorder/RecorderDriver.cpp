#include "drivers/recorder/RecorderDriver.h"

#include <cstdlib>

namespace
{

constexpr int32_t kNoHandle = -1;

} // namespace

CRecorderDriver::CRecorderDriver(const DriverIdentity& identity, const RecorderLibrary& library)
    : CBaseDriver{identity}, m_calls{library}, m_library{library.library}
{
    SetStreamMask(STREAM_AUDIO | STREAM_VIDEO);
}

CRecorderDriver::~CRecorderDriver()
{
    Close();
}

int32_t CRecorderDriver::Open(const ConnectionBlock& connection, int32_t* error)
{
    Answer(error, -1);
    Close(); // a second Open would otherwise leave the first login behind
    m_channel = std::atoi(FieldText(connection.channel).c_str());

    const int32_t login = m_calls.login(connection);
    m_login = login >= 0 ? login : kNoHandle;
    if (login >= 0 && m_calls.makeKeyFrame(login, m_channel))
    {
        if (const auto size = m_calls.readPictureSize(login, m_channel))
        {
            SetMediaTypes(*size);
            Answer(error, 0);
            return PLUGIN_OK;
        }
    }
    Answer(error, m_calls.lastError());
    return PLUGIN_FAILED;
}

void CRecorderDriver::SetMediaTypes(const PictureSize& size)
{
    SetStreamType(STREAM_AUDIO, win::MakeAudioType(WAVE_FORMAT_PCM, 1, 16000, 16));
    SetStreamType(STREAM_VIDEO, win::MakeVideoType(size.width, size.height, 12, win::FourCc("YV12"), win::Coding::Raw));
}

int32_t CRecorderDriver::Close()
{
    Stop();
    if (const int32_t login = m_login.exchange(kNoHandle); login != kNoHandle)
        m_calls.logout(login);
    return PLUGIN_OK;
}

int32_t CRecorderDriver::Start()
{
    Stop(); // a second live view would outlive the driver
    const int32_t handle = m_calls.realPlay(m_login, m_channel);
    if (handle == kNoHandle)
        return PLUGIN_FAILED;
    m_playHandle = handle;
    m_calls.setUpPlay(handle);
    m_calls.setDataCallback(handle, OnRealData, this);
    return PLUGIN_OK;
}

int32_t CRecorderDriver::Stop()
{
    const int32_t handle = m_playHandle.exchange(kNoHandle);
    if (handle == kNoHandle)
        return PLUGIN_OK;
    if (m_calls.stopOrder == StopOrder::ClearCallbackFirst)
        m_calls.setDataCallback(handle, nullptr, nullptr);
    m_calls.stopRealPlay(handle);
    if (m_calls.stopOrder == StopOrder::StopViewFirst)
        m_calls.setDataCallback(handle, nullptr, nullptr);
    return PLUGIN_OK;
}

int32_t CRecorderDriver::RequestKeyFrame()
{
    m_calls.makeKeyFrame(m_login, m_channel);
    return PLUGIN_OK;
}

int32_t CRecorderDriver::PtzControl(int32_t, int32_t command, int32_t preset)
{
    const int32_t handle = m_playHandle;
    switch (const int16_t ptz = static_cast<int16_t>(command))
    {
    case PTZ_STOP:
        for (const uint32_t code : m_calls.stopCodes)
            m_calls.ptzControl(handle, code, 1);
        break;
    case PTZ_UP:
    case PTZ_DOWN:
    case PTZ_LEFT:
    case PTZ_RIGHT:
    case PTZ_ZOOM_IN:
    case PTZ_ZOOM_OUT:
        m_calls.ptzControl(handle, m_calls.motionCodes[ptz - PTZ_UP], 0);
        break;
    case PTZ_SET_PRESET:
    case PTZ_GOTO_PRESET:
    case PTZ_CLEAR_PRESET:
        m_calls.ptzPreset(handle, m_calls.presetCodes[ptz - PTZ_SET_PRESET], preset);
        break;
    default:
        break;
    }
    return PLUGIN_OK;
}

int32_t CRecorderDriver::PtzTransparent(const uint8_t* data, int32_t length)
{
    if (!IsByteRange(data, length))
        return PLUGIN_FAILED;
    m_calls.transparentPtz(m_playHandle, data, length);
    return PLUGIN_OK;
}

void __stdcall CRecorderDriver::OnRealData(int32_t, uint32_t dataType, uint8_t* buffer, uint32_t size, void* user)
{
    const auto& self = *static_cast<const CRecorderDriver*>(user);
    if (auto header = self.m_calls.frameOf(dataType))
    {
        header->length = size;
        self.DeliverFrame({*header}, buffer);
    }
}
