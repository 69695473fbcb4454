#include "kaer/ConnectionManager.h"
#include "kaer/KaerClient.h"
#include "kaer/Protocol.h"
#include "kaer/VaVode.h"
#include "win/NoThrow.h"

using kaer::CConnectionManager;
using kaer::KaerClient;
namespace result = kaer::result;

namespace
{

/// Runs `body` with the connection manager while the client is initialised; `failure` otherwise, when the manager
/// could not be made, or when the body throws.
template <class Body>
int WithManager(int failure, Body&& body)
{
    return win::NoThrow(failure, [&] {
        const KaerClient::Use use{KaerClient::Instance()};
        CConnectionManager* manager = use ? KaerClient::Instance().Manager() : nullptr;
        return manager ? body(*manager) : failure;
    });
}

} // namespace

int AVC_Initialize()
{
    return win::NoThrow(result::kWinsockFailed, [] { return KaerClient::Instance().Initialize(); });
}

int AVC_UnInitialize()
{
    return win::NoThrow(0, [] { return KaerClient::Instance().UnInitialize(); });
}

int AVC_Login(const char* address, const char* user, const char* password, int sync, int exclusive)
{
    if (!address || !user || !password)
        return result::kNoConnection;
    return WithManager(result::kNoConnection, [&](CConnectionManager& manager) {
        return manager.Login(address, user, password, sync, exclusive);
    });
}

int AVC_Logout(const char* address, const char* user, const char* password, int /*quiet*/)
{
    if (!address || !user || !password)
        return result::kNoUser;
    return WithManager(result::kNoUser,
                       [&](CConnectionManager& manager) { return manager.Logout(address, user, password); });
}

int AVC_Connect(int* connectId, const char* address, int channel, int /*port*/, int mode, int /*reserved*/,
                int /*quiet*/)
{
    if (!connectId || !address)
        return result::kNoUser;
    return WithManager(result::kNoUser, [&](CConnectionManager& manager) {
        int32_t id = 0;
        const int32_t outcome = manager.Connect(&id, address, channel, mode);
        if (outcome == result::kOk)
            *connectId = id;
        return outcome;
    });
}

int AVC_GetVideoSize(int connectId, unsigned char* sizeCode)
{
    if (!sizeCode)
        return result::kInvalidId;
    return WithManager(result::kNoUser,
                       [&](CConnectionManager& manager) { return manager.GetVideoSize(connectId, sizeCode); });
}

int AVC_QuestIDRFrame(int connectId)
{
    return WithManager(result::kNoPlayPort,
                       [&](CConnectionManager& manager) { return manager.QuestIdrFrame(connectId); });
}

int AVC_SetCallbackVideoAudioData(int connectId, AVC_VideoAudioDataCallback callback, void* user)
{
    return WithManager(result::kNoUser, [&](CConnectionManager& manager) {
        return manager.SetChannelCallback(connectId, callback, user);
    });
}

int AVC_StartRecvVideo(int connectId)
{
    return WithManager(result::kNoUser,
                       [&](CConnectionManager& manager) { return manager.StartReceive(connectId, false); });
}

int AVC_StartRecvAudio(int connectId)
{
    return WithManager(result::kNoUser,
                       [&](CConnectionManager& manager) { return manager.StartReceive(connectId, true); });
}

int AVC_StopRecvVideo(int connectId)
{
    return WithManager(result::kNoStream,
                       [&](CConnectionManager& manager) { return manager.StopReceive(connectId, true); });
}

int AVC_StopRecvAudio(int connectId)
{
    return WithManager(result::kNoStream,
                       [&](CConnectionManager& manager) { return manager.StopReceive(connectId, false); });
}
