// A stand-in for HCNetSDK.dll. Settings: a function's name for its result; "standard" and "resolution" for what
// configurations 200 and 106 report; "NET_DVR_Init delay" in milliseconds.

#include "drivers/hcnet/HCNetSDK.h"
#include "tests/support/doubles/LiveView.h"

#include <cstring>

using fake::Double;

namespace
{

constexpr int32_t kLogin = 7;
constexpr int32_t kPlayHandle = 9;

} // namespace

BOOL __stdcall NET_DVR_Init()
{
    Double::Get().Initialise(__func__);
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall NET_DVR_Cleanup()
{
    Double::Get().CleanUp(__func__);
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall NET_DVR_SetConnectTime(uint32_t waitMilliseconds, uint32_t tries)
{
    return Double::Get().Answer(__func__, TRUE, waitMilliseconds, tries);
}

uint32_t __stdcall NET_DVR_GetLastError()
{
    return Double::Get().Answer(__func__, 0u);
}

int32_t __stdcall NET_DVR_Login(const char* address, uint16_t port, const char* user, const char* password,
                                NetDvrDeviceInfo* device)
{
    Double::Get().Record(__func__, address, port, user, password, device);
    if (device)
        std::memset(device, 0xAB, sizeof *device);
    return Double::Get().ResultOf(__func__, kLogin);
}

BOOL __stdcall NET_DVR_Logout_V30(int32_t login)
{
    return Double::Get().Answer(__func__, TRUE, login);
}

BOOL __stdcall NET_DVR_MakeKeyFrame(int32_t login, int32_t channel)
{
    return Double::Get().Answer(__func__, TRUE, login, channel);
}

BOOL __stdcall NET_DVR_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                                    uint32_t* returned)
{
    Double& fake = Double::Get();
    fake.Record(__func__, login, command, channel, buffer, size, returned);
    const std::string function = std::string{__func__} + ' ' + std::to_string(command);
    if (!fake.ResultOf(function.c_str(), TRUE) || !buffer || !returned)
        return FALSE;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (command == kNetDvrPictureConfig && size == kNetDvrPictureConfigSize)
    {
        const auto standard = static_cast<uint32_t>(fake.Setting("standard", 2));
        std::memcpy(bytes + kNetDvrStandardOffset, &standard, sizeof standard);
    }
    else if (command == kNetDvrCompressionConfig && size == kNetDvrCompressionConfigSize)
    {
        bytes[kNetDvrResolutionOffset] = static_cast<uint8_t>(fake.Setting("resolution", 3));
    }
    else
    {
        return FALSE;
    }
    *returned = size;
    return TRUE;
}

int32_t __stdcall NET_DVR_RealPlay(int32_t login, NetDvrClientInfo* client)
{
    return Double::Get().Answer(__func__, login >= 0 && client ? kPlayHandle : -1, login, client ? client->channel : -1,
                                client ? client->linkMode : -1, client ? client->playWindow : nullptr,
                                client ? client->multicastAddress : nullptr);
}

BOOL __stdcall NET_DVR_SetPlayerBufNumber(int32_t playHandle, uint32_t buffers)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, buffers);
}

BOOL __stdcall NET_DVR_ThrowBFrame(int32_t playHandle, uint32_t frames)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, frames);
}

BOOL __stdcall NET_DVR_SetRealDataCallBack(int32_t playHandle, NetDvrDataCallback callback, void* user)
{
    Double::Get().Record(__func__, playHandle, callback, user);
    fake::LiveView::Get().SetCallback(playHandle, callback, user);
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall NET_DVR_StopRealPlay(int32_t playHandle)
{
    Double::Get().Record(__func__, playHandle);
    Double::Get().Join();
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall NET_DVR_PTZControl(int32_t playHandle, uint32_t command, uint32_t stop)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, command, stop);
}

BOOL __stdcall NET_DVR_PTZPreset(int32_t playHandle, uint32_t command, uint32_t preset)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, command, preset);
}

BOOL __stdcall NET_DVR_TransPTZ(int32_t playHandle, const char* bytes, uint32_t size)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, fake::Bytes{bytes, bytes ? size : 0}, size);
}
