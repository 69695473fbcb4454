#include "kaer/KaerClient.h"
#include "kaer/VaVode.h"
#include "win/NoThrow.h"

using kaer::KaerClient;

namespace
{

constexpr int kNoClient = -2;

/// Runs `body` while the client is initialised; `failure` otherwise or when it throws.
template <class Body>
int WithClient(int failure, Body&& body)
{
    return win::NoThrow(failure, [&] {
        const KaerClient::Use use{KaerClient::Instance()};
        return use ? body() : failure;
    });
}

} // namespace

int AVC_Initialize()
{
    return win::NoThrow(kNoClient, [] { return KaerClient::Instance().Initialize(); });
}

int AVC_UnInitialize()
{
    return win::NoThrow(0, [] { return KaerClient::Instance().UnInitialize(); });
}

int AVC_Login(const char*, const char*, const char*, int, int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_Logout(const char*, const char*, const char*, int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_Connect(int*, const char*, int, int, int, int, int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_GetVideoSize(int, unsigned char*)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_QuestIDRFrame(int)
{
    return -1;
}

int AVC_SetCallbackVideoAudioData(int, AVC_VideoAudioDataCallback, void*)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_StartRecvVideo(int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_StartRecvAudio(int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_StopRecvVideo(int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}

int AVC_StopRecvAudio(int)
{
    return WithClient(kNoClient, [] { return kNoClient; });
}
