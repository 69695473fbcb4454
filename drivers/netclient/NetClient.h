#pragma once

// The calls of the NetClient device library that the driver makes, with the records they pass. The library is the
// device maker's and is not shipped: the plug-in binds to NetClient.dll by ordinal, which the user puts beside it;
// the names here are our own. All calls are stdcall.

#include <cstddef>
#include <cstdint>

/// Called on a thread of the library's while a logon goes on; status 1 means that its result can be asked for.
using NetClientLogonCallback = void(__stdcall*)(int32_t unused1, int32_t status, int32_t unused2, void* user);

/// Called on a thread of the library's with each packet: `payload` has the library's header of `headerLength` bytes
/// in front of it. The bytes are lent for the call.
using NetClientDataCallback = void(__stdcall*)(const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                                               int32_t milliseconds, int32_t keyFrame, void* user);

/// What a logon is made with. The library may read it until the logon has ended, and the texts it points to too.
struct NetClientLogonInfo
{
    uint32_t word0; ///< 0
    const char* user;
    const char* password;
    uint16_t word12; ///< 3
    uint16_t word14; ///< 0
    uint8_t channel;
    uint8_t reserved17[3];
    uint32_t words20[3]; ///< 0
    uint32_t word32;     ///< 20
    uint32_t word36;     ///< 0
    uint32_t word40;     ///< 0x000A0A0A
    char address[40];    ///< zero-terminated
    NetClientLogonCallback callback;
    void* callbackUser;
};

/// What the library tells of a logged-on server's streams. It may fill more than is read here: the tail gives it room.
struct NetClientStreamInfo
{
    uint32_t videoFourCc;
    int16_t width;
    int16_t height;
    uint32_t reserved8;
    uint32_t audioSampleRate;
    uint16_t audioFormatTag;
    uint16_t audioBytesPerSecond;
    uint8_t reserved20[236];
};

extern "C"
{
    int32_t __stdcall NetClient_Startup(int32_t, int32_t, int32_t, int32_t, int32_t); ///< ordinal 1
    int32_t __stdcall NetClient_Cleanup();                                            ///< ordinal 4

    /// Ordinal 5: starts a logon and gives its handle; the record's callback tells when it has ended.
    int32_t __stdcall NetClient_Logon(const char* address, NetClientLogonInfo* info, uint16_t port, int32_t reserved);
    int32_t __stdcall NetClient_Logoff(int32_t handle); ///< ordinal 6
    /// Ordinal 13: 0 when logged on, else an error code.
    int32_t __stdcall NetClient_GetLogonStatus(int32_t handle);
    /// Ordinal 77: non-zero when it has filled the record.
    int32_t __stdcall NetClient_GetStreamInfo(int32_t handle, NetClientStreamInfo* info);

    /// Ordinal 78.
    int32_t __stdcall NetClient_StartReceive(int32_t handle, NetClientDataCallback video, void* videoUser,
                                             NetClientDataCallback audio, void* audioUser);
    int32_t __stdcall NetClient_StopReceive(int32_t handle); ///< ordinal 79
    /// Ordinal 113: non-zero when the server was asked.
    int32_t __stdcall NetClient_RequestKeyFrame(int32_t reserved, const char* address, int32_t channel,
                                                const char* user, const char* password, uint16_t port);
    /// Ordinal 20.
    int32_t __stdcall NetClient_PtzControl(int32_t handle, int32_t code, int32_t parameter, int32_t reserved);
}

static_assert(sizeof(void*) != 4 || sizeof(NetClientLogonInfo) == 92);
static_assert(sizeof(void*) != 4 || offsetof(NetClientLogonInfo, address) == 44);
static_assert(offsetof(NetClientStreamInfo, audioSampleRate) == 12 &&
              offsetof(NetClientStreamInfo, audioFormatTag) == 16);
