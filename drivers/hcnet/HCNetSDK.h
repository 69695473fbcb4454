#pragma once

// The calls of the HCNetSDK device library that the driver makes, with the records they pass. The library is the
// device maker's and is not shipped: the plug-in binds to HCNetSDK.dll by name, which the user puts beside it. All
// calls are stdcall; BOOL results are non-zero for success.

#include "win/Win32.h"

#include <cstddef>
#include <cstdint>

/// Called on a thread of the library's with each buffer of a live view; the buffer is lent for the call.
using NetDvrDataCallback = void(__stdcall*)(int32_t playHandle, uint32_t dataType, uint8_t* buffer, uint32_t size,
                                            void* user);

struct NetDvrClientInfo
{
    int32_t channel;
    int32_t linkMode;
    HWND playWindow;
    char* multicastAddress;
};

/// Filled by the library at login and not read; its layout is the library's, so it has room to spare.
struct NetDvrDeviceInfo
{
    uint8_t bytes[1024];
};

constexpr uint32_t kNetDvrPictureConfig = 200;     ///< 892 bytes; the video standard is the uint32 at offset 36
constexpr uint32_t kNetDvrCompressionConfig = 106; ///< 28 bytes; the resolution code is the byte at offset 5
constexpr size_t kNetDvrPictureConfigSize = 892;
constexpr size_t kNetDvrStandardOffset = 36;
constexpr size_t kNetDvrCompressionConfigSize = 28;
constexpr size_t kNetDvrResolutionOffset = 5;

extern "C"
{
    BOOL __stdcall NET_DVR_Init();
    BOOL __stdcall NET_DVR_Cleanup();
    BOOL __stdcall NET_DVR_SetConnectTime(uint32_t waitMilliseconds, uint32_t tries);
    uint32_t __stdcall NET_DVR_GetLastError();

    /// A login id of 0 or more, or -1.
    int32_t __stdcall NET_DVR_Login(const char* address, uint16_t port, const char* user, const char* password,
                                    NetDvrDeviceInfo* device);
    BOOL __stdcall NET_DVR_Logout_V30(int32_t login);
    BOOL __stdcall NET_DVR_MakeKeyFrame(int32_t login, int32_t channel);
    BOOL __stdcall NET_DVR_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                                        uint32_t* returned);

    /// A play handle, or -1.
    int32_t __stdcall NET_DVR_RealPlay(int32_t login, NetDvrClientInfo* client);
    BOOL __stdcall NET_DVR_SetPlayerBufNumber(int32_t playHandle, uint32_t buffers);
    BOOL __stdcall NET_DVR_ThrowBFrame(int32_t playHandle, uint32_t frames);
    /// A null callback ends the calls.
    BOOL __stdcall NET_DVR_SetRealDataCallBack(int32_t playHandle, NetDvrDataCallback callback, void* user);
    BOOL __stdcall NET_DVR_StopRealPlay(int32_t playHandle);

    /// `stop` is 0 to start moving, 1 to stop.
    BOOL __stdcall NET_DVR_PTZControl(int32_t playHandle, uint32_t command, uint32_t stop);
    BOOL __stdcall NET_DVR_PTZPreset(int32_t playHandle, uint32_t command, uint32_t preset);
    BOOL __stdcall NET_DVR_TransPTZ(int32_t playHandle, const char* bytes, uint32_t size);
}

static_assert(sizeof(void*) != 4 || sizeof(NetDvrClientInfo) == 16);
