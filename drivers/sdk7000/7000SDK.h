#pragma once

// The calls of the 7000SDK recorder library that the driver makes, with the records they pass. The library is the
// recorder maker's and is not shipped: the plug-in binds to 7000SDK.dll by name, which the user puts beside it. All
// calls are stdcall; BOOL results are non-zero for success.

#include "win/Win32.h"

#include <cstddef>
#include <cstdint>

/// Called on a thread of the library's with each buffer of a live view; the buffer is lent for the call.
using HbSdvrDataCallback = void(__stdcall*)(int32_t playHandle, uint32_t dataType, uint8_t* buffer, uint32_t size,
                                            void* user);

/// Data types of a live view's buffers.
constexpr uint32_t kHbSdvrVideoKey = 1;
constexpr uint32_t kHbSdvrVideo = 2;
constexpr uint32_t kHbSdvrAudio = 8;

struct HbSdvrClientInfo
{
    int32_t channel;
    int32_t reserved[3];
};

/// Filled by the library at login and not read; its layout is the library's, so it has room to spare.
struct HbSdvrDeviceInfo
{
    uint8_t bytes[1024];
};

constexpr uint32_t kHbSdvrCompressionConfig = 106; ///< 29 bytes; the resolution is the byte at offset 6
constexpr size_t kHbSdvrCompressionConfigSize = 29;
constexpr size_t kHbSdvrResolutionOffset = 6;

extern "C"
{
    BOOL __stdcall HB_SDVR_Init();
    BOOL __stdcall HB_SDVR_Cleanup();
    BOOL __stdcall HB_SDVR_SetConnectTime(uint32_t waitMilliseconds, uint32_t tries);
    uint32_t __stdcall HB_SDVR_GetLastError();

    /// A login id of 0 or more, or -1.
    int32_t __stdcall HB_SDVR_Login(const char* address, uint16_t port, const char* user, const char* password,
                                    HbSdvrDeviceInfo* device);
    BOOL __stdcall HB_SDVR_Logout(int32_t login);
    BOOL __stdcall HB_SDVR_MakeKeyFrame(int32_t login, int32_t channel);
    BOOL __stdcall HB_SDVR_GetDVRConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                                        uint32_t* returned, uint32_t reserved);

    /// A play handle, or -1.
    int32_t __stdcall HB_SDVR_RealPlay(int32_t login, int32_t reserved, HbSdvrClientInfo* client);
    BOOL __stdcall HB_SDVR_SetPlayerBufNumber(int32_t playHandle, uint32_t buffers);
    BOOL __stdcall HB_SDVR_ThrowBFrame(int32_t playHandle, uint32_t frames);
    /// A null callback ends the calls.
    BOOL __stdcall HB_SDVR_SetRealDataCallBack(int32_t playHandle, HbSdvrDataCallback callback, void* user);
    BOOL __stdcall HB_SDVR_StopRealPlay(int32_t playHandle);

    /// `stop` is 0 to start moving, 1 to stop.
    BOOL __stdcall HB_SDVR_PTZControl(int32_t playHandle, uint32_t command, uint32_t stop);
    BOOL __stdcall HB_SDVR_PTZPreset(int32_t playHandle, uint32_t command, uint32_t preset);
    BOOL __stdcall HB_SDVR_TransPTZ(int32_t playHandle, const char* bytes, uint32_t size);
}

static_assert(sizeof(HbSdvrClientInfo) == 16);
