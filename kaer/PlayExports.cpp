#include "kaer/KaerClient.h"
#include "kaer/PlayPorts.h"
#include "kaer/VaVode.h"
#include "win/NoThrow.h"

using kaer::CPlayer;
using kaer::KaerClient;

namespace
{

constexpr int kBadPort = -1;
constexpr int kNoThread = -2;

/// Runs `body` on the player while the client is initialised; `failure` otherwise or when it throws.
template <class Body>
int WithPlayer(int failure, Body&& body)
{
    return win::NoThrow(failure, [&] {
        const KaerClient::Use use{KaerClient::Instance()};
        return use ? body(CPlayer::Instance()) : failure;
    });
}

/// The same for a call on one port: a number outside 0 to 63 gives -1, a client that is not initialised has no
/// port threads.
template <class Body>
int OnPort(int port, Body&& body)
{
    if (port < 0 || port >= kKaerPlayPorts)
        return kBadPort;
    return WithPlayer(kNoThread, body);
}

} // namespace

int AVC_OpenStream(int* port)
{
    return WithPlayer(kBadPort, [&](CPlayer& player) { return player.OpenPort(port); });
}

int AVC_CloseStream(int port)
{
    return OnPort(port, [&](CPlayer& player) { return player.ClosePort(port); });
}

int AVC_InputData(int port, const unsigned char* data, int length)
{
    return OnPort(port, [&](CPlayer& player) { return player.InputPortData(port, data, length); });
}

int AVC_Play(int port)
{
    return OnPort(port, [&](CPlayer& player) { return player.PlayPort(port); });
}

int AVC_Stop(int port)
{
    return OnPort(port, [&](CPlayer& player) { return player.StopPort(port); });
}

int AVC_PlaySound(int port)
{
    return OnPort(port, [&](CPlayer& player) { return player.SetSound(port, true); });
}

int AVC_StopSound(int port)
{
    return OnPort(port, [&](CPlayer& player) { return player.SetSound(port, false); });
}

int AVC_SetCallbackAfterDecode2(int port, AVC_DecodedVideoCallback video, AVC_DecodedAudioCallback audio, void* user)
{
    return OnPort(port, [&](CPlayer& player) { return player.SetCallbacks(port, video, audio, user); });
}
