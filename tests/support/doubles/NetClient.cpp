// A stand-in for NetClient.dll. Settings: a function's name for its result; "logon" for when the logon calls back
// (0 on a thread of its own once the call has returned, 1 before it returns, 2 not at all); "width", "height",
// "fourcc", "rate", "tag" and "bytes per second" for the stream information.

#include "drivers/netclient/NetClient.h"
#include "tests/support/doubles/Fake.h"
#include "win/Event.h"

#include <cstring>

using fake::Double;

namespace
{

constexpr int32_t kHandle = 11;
constexpr uint32_t kXvid = 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24;

enum LogonMode
{
    kCallBackAfter = 0,
    kCallBackBefore = 1,
    kNoCallBack = 2,
};

struct Receivers
{
    NetClientLogonCallback logon = nullptr;
    void* logonUser = nullptr;
    int32_t handle = -1;
    NetClientDataCallback video = nullptr;
    void* videoUser = nullptr;
    NetClientDataCallback audio = nullptr;
    void* audioUser = nullptr;
};

std::mutex g_lock; ///< guards g_receivers
Receivers g_receivers;

Receivers CurrentReceivers()
{
    const std::lock_guard lock{g_lock};
    return g_receivers;
}

/// What the library does when a logon has ended: it tells of a state that is not the result, then of the result.
void CallLogonCallback(const Receivers& receivers)
{
    receivers.logon(receivers.handle, 0, 0, receivers.logonUser);
    receivers.logon(receivers.handle, 1, 0, receivers.logonUser);
}

int32_t SendPacket(bool video, const uint8_t* packet, int32_t headerLength, int32_t payloadLength, int32_t milliseconds,
                   int32_t keyFrame)
{
    const Receivers receivers = CurrentReceivers();
    const NetClientDataCallback callback = video ? receivers.video : receivers.audio;
    if (!callback)
        return 0;
    std::vector<uint8_t> copy{packet, packet + headerLength + payloadLength};
    Double::Get().Spawn(
        [&] {
            callback(copy.data() + headerLength, headerLength, payloadLength, milliseconds, keyFrame,
                     video ? receivers.videoUser : receivers.audioUser);
        },
        true);
    return 1;
}

} // namespace

int32_t __stdcall NetClient_Startup(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    Double::Get().Initialise(__func__, a, b, c, d, e);
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetClient_Cleanup()
{
    Double::Get().CleanUp(__func__);
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetClient_Logon(const char* address, NetClientLogonInfo* info, uint16_t port, int32_t reserved)
{
    Double& fake = Double::Get();
    fake.Record(__func__, address, port, reserved, info->word0, info->user, info->password, info->word12, info->word14,
                info->channel, info->words20[0] | info->words20[1] | info->words20[2], info->word32, info->word36,
                fake::Hex{info->word40}, info->address, info->callback, info->callbackUser);
    const int32_t handle = fake.ResultOf(__func__, kHandle);
    Receivers receivers;
    {
        const std::lock_guard lock{g_lock};
        g_receivers = {.logon = info->callback, .logonUser = info->callbackUser, .handle = handle};
        receivers = g_receivers;
    }
    const auto returned = std::make_shared<win::Event>(win::Event::ManualReset);
    switch (fake.Setting("logon", kCallBackAfter))
    {
    case kCallBackAfter:
        fake.Spawn(
            [=] {
                returned->Wait();
                CallLogonCallback(receivers);
            },
            false);
        break;
    case kCallBackBefore:
        fake.Spawn([=] { CallLogonCallback(receivers); }, true);
        break;
    default:
        break;
    }
    returned->Set();
    return handle;
}

int32_t __stdcall NetClient_Logoff(int32_t handle)
{
    Double::Get().Record(__func__, handle);
    Double::Get().Join();
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetClient_GetLogonStatus(int32_t handle)
{
    return Double::Get().Answer(__func__, 0, handle);
}

int32_t __stdcall NetClient_GetStreamInfo(int32_t handle, NetClientStreamInfo* info)
{
    Double& fake = Double::Get();
    fake.Record(__func__, handle, info);
    if (!fake.ResultOf(__func__, 1))
        return 0;
    std::memset(info, 0xEE, sizeof *info);
    info->videoFourCc = static_cast<uint32_t>(fake.Setting("fourcc", kXvid));
    info->width = static_cast<int16_t>(fake.Setting("width", 352));
    info->height = static_cast<int16_t>(fake.Setting("height", 288));
    info->audioSampleRate = static_cast<uint32_t>(fake.Setting("rate", 8000));
    info->audioFormatTag = static_cast<uint16_t>(fake.Setting("tag", 1));
    info->audioBytesPerSecond = static_cast<uint16_t>(fake.Setting("bytes per second", 16000));
    return 1;
}

int32_t __stdcall NetClient_StartReceive(int32_t handle, NetClientDataCallback video, void* videoUser,
                                         NetClientDataCallback audio, void* audioUser)
{
    Double::Get().Record(__func__, handle, video, videoUser, audio, audioUser);
    {
        const std::lock_guard lock{g_lock};
        g_receivers.video = video, g_receivers.videoUser = videoUser;
        g_receivers.audio = audio, g_receivers.audioUser = audioUser;
    }
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetClient_StopReceive(int32_t handle)
{
    Double::Get().Record(__func__, handle);
    Double::Get().Join();
    {
        const std::lock_guard lock{g_lock};
        g_receivers.video = g_receivers.audio = nullptr;
    }
    return Double::Get().ResultOf(__func__, 0);
}

int32_t __stdcall NetClient_RequestKeyFrame(int32_t reserved, const char* address, int32_t channel, const char* user,
                                            const char* password, uint16_t port)
{
    return Double::Get().Answer(__func__, 1, reserved, address, channel, user, password, port);
}

int32_t __stdcall NetClient_PtzControl(int32_t handle, int32_t code, int32_t parameter, int32_t reserved)
{
    return Double::Get().Answer(__func__, 0, handle, code, parameter, reserved);
}

/// Calls the last logon's callback from a thread of the double's, and waits for it; 0 when there was no logon.
extern "C" __declspec(dllexport) int32_t DoubleLogonStatus()
{
    const Receivers receivers = CurrentReceivers();
    if (!receivers.logon)
        return 0;
    Double::Get().Spawn([&] { CallLogonCallback(receivers); }, true);
    return 1;
}

/// Hands a packet (the library's header, then the payload) to the receiving callback from a thread of the double's,
/// and waits for it; 0 when nothing receives.
extern "C" __declspec(dllexport) int32_t DoubleSendVideo(const uint8_t* packet, int32_t headerLength,
                                                         int32_t payloadLength, int32_t milliseconds, int32_t keyFrame)
{
    return SendPacket(true, packet, headerLength, payloadLength, milliseconds, keyFrame);
}

extern "C" __declspec(dllexport) int32_t
    DoubleSendAudio(const uint8_t* packet, int32_t headerLength, int32_t payloadLength, int32_t milliseconds)
{
    return SendPacket(false, packet, headerLength, payloadLength, milliseconds, 0);
}
