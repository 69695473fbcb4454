// A stand-in for 7000SDK.dll. Settings: a function's name for its result; "resolution" for the byte that
// configuration 106 reports and "returned" for its length; "HB_SDVR_Init delay" in milliseconds.

#include "drivers/sdk7000/7000SDK.h"
#include "tests/support/doubles/LiveView.h"

#include <cstring>

using fake::Double;

namespace
{

constexpr int32_t kLogin = 7;
constexpr int32_t kPlayHandle = 9;

} // namespace

BOOL __stdcall HB_SDVR_Init()
{
    Double::Get().Initialise(__func__);
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall HB_SDVR_Cleanup()
{
    Double::Get().CleanUp(__func__);
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall HB_SDVR_SetConnectTime(uint32_t waitMilliseconds, uint32_t tries)
{
    return Double::Get().Answer(__func__, TRUE, waitMilliseconds, tries);
}

uint32_t __stdcall HB_SDVR_GetLastError()
{
    return Double::Get().Answer(__func__, 0u);
}

int32_t __stdcall HB_SDVR_Login(const char* address, uint16_t port, const char* user, const char* password,
                                HbSdvrDeviceInfo* device)
{
    Double::Get().Record(__func__, address, port, user, password, device);
    if (device)
        std::memset(device, 0xAB, sizeof *device);
    return Double::Get().ResultOf(__func__, kLogin);
}

BOOL __stdcall HB_SDVR_Logout(int32_t login)
{
    return Double::Get().Answer(__func__, TRUE, login);
}

BOOL __stdcall HB_SDVR_MakeKeyFrame(int32_t login, int32_t channel)
{
    return Double::Get().Answer(__func__, TRUE, login, channel);
}

BOOL __stdcall HB_SDVR_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                                    uint32_t* returned, uint32_t reserved)
{
    Double& fake = Double::Get();
    fake.Record(__func__, login, command, channel, buffer, size, returned, reserved);
    if (!fake.ResultOf(__func__, TRUE) || !buffer || !returned || command != kHbSdvrCompressionConfig ||
        size != kHbSdvrCompressionConfigSize)
        return FALSE;
    static_cast<uint8_t*>(buffer)[kHbSdvrResolutionOffset] = static_cast<uint8_t>(fake.Setting("resolution", 0));
    *returned = static_cast<uint32_t>(fake.Setting("returned", size));
    return TRUE;
}

int32_t __stdcall HB_SDVR_RealPlay(int32_t login, int32_t reserved, HbSdvrClientInfo* client)
{
    return Double::Get().Answer(__func__, login >= 0 && client ? kPlayHandle : -1, login, reserved,
                                client ? client->channel : -1, client ? client->reserved[0] : -1,
                                client ? client->reserved[1] : -1, client ? client->reserved[2] : -1);
}

BOOL __stdcall HB_SDVR_SetPlayerBufNumber(int32_t playHandle, uint32_t buffers)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, buffers);
}

BOOL __stdcall HB_SDVR_ThrowBFrame(int32_t playHandle, uint32_t frames)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, frames);
}

BOOL __stdcall HB_SDVR_SetRealDataCallBack(int32_t playHandle, HbSdvrDataCallback callback, void* user)
{
    Double::Get().Record(__func__, playHandle, callback, user);
    fake::LiveView::Get().SetCallback(playHandle, callback, user);
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall HB_SDVR_StopRealPlay(int32_t playHandle)
{
    Double::Get().Record(__func__, playHandle);
    Double::Get().Join();
    return Double::Get().ResultOf(__func__, TRUE);
}

BOOL __stdcall HB_SDVR_PTZControl(int32_t playHandle, uint32_t command, uint32_t stop)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, fake::Hex{command}, stop);
}

BOOL __stdcall HB_SDVR_PTZPreset(int32_t playHandle, uint32_t command, uint32_t preset)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, fake::Hex{command}, preset);
}

BOOL __stdcall HB_SDVR_TransPTZ(int32_t playHandle, const char* bytes, uint32_t size)
{
    return Double::Get().Answer(__func__, TRUE, playHandle, fake::Bytes{bytes, bytes ? size : 0}, size);
}
