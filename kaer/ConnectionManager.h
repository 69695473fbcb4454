#pragma once

#include "kaer/ChannelStream.h"
#include "kaer/DeviceLogin.h"
#include "kaer/KaerEngine.h"
#include "win/Thread.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kaer
{

class KaerClient;
class CUdpChannel;

/// The client's table of 512 devices and its pool of 512 channel streams; carries out the connection-side exports,
/// hands media to the channel streams, and runs the maintenance and re-login threads. One per initialised client.
class CConnectionManager
{
public:
    explicit CConnectionManager(KaerClient& client);
    virtual ~CConnectionManager();

    /// Ends the maintenance and re-login threads; the destructor does it too. Called before the UDP channel goes.
    void StopThreads();

    CKaerEngine& Engine() const;
    /// Null while there is none; set by the client around the channel's life.
    CUdpChannel* Udp() const { return m_udp; }
    void SetUdp(CUdpChannel* udp) { m_udp = udp; }

    // The exports.
    int32_t Login(const char* address, const char* user, const char* password, int32_t sync, int32_t exclusive);
    int32_t Logout(const char* address, const char* user, const char* password);
    int32_t Connect(int32_t* connectId, const char* address, int32_t channel, int32_t mode);
    int32_t GetVideoSize(int32_t connectId, uint8_t* sizeCode);
    int32_t QuestIdrFrame(int32_t connectId);
    int32_t SetChannelCallback(int32_t connectId, AVC_VideoAudioDataCallback callback, void* user);
    int32_t StartReceive(int32_t connectId, bool audio);
    int32_t StopReceive(int32_t connectId, bool video);

    // For the engine's worker and the UDP receive thread.
    bool StoreReply(int32_t deviceIndex, ByteSpan message);
    void OnDeviceMessage(int32_t connectId, ByteSpan message);
    void OnMediaMessage(int32_t deviceIndex, ByteSpan message);
    void OnCommandConnectionClosed(int32_t deviceIndex);
    void OnDiscoveryReply(uint32_t address, uint16_t session);
    int32_t FindBySession(uint16_t session) const;

    // For the device slots.
    /// A stream of the pool, bound to the channel `connectId`; null when every stream is bound.
    CChannelStream* TakeFreeStream(int32_t connectId);

    /// One pass of each thread's rule, for the threads and for tests.
    void MaintenanceTick();
    void UdpUpkeep();
    void SendHeartbeats();
    void AsyncLoginPass(bool woken);

    CDeviceLogin* GetDevice(int32_t index) const;

private:
    struct Split
    {
        int32_t slot, channel;
        bool valid;
    };
    static Split SplitConnectId(int32_t id);

    CDeviceLogin* FindByAddress(const char* address) const;
    CDeviceLogin* FindLoggedInDevice(const char* address) const;
    enum class Taker
    {
        Login,    ///< may take over a slot whose users are not logged in, as a last resort
        Discovery ///< never takes a slot that has users: a discovery reply comes unauthenticated
    };
    /// The first slot not in use, else the first in use without users (a device only seen by discovery), else, for a
    /// login, the first without a logged-in user. Under m_tableLock.
    CDeviceLogin* FindSlotToTake(Taker taker) const;
    struct Registration
    {
        int32_t result;
        CDeviceLogin* device;
        bool
            known; ///< the user was on the device already; a waiting login leaves its entry as it was until it succeeds
    };
    Registration RegisterLogin(const char* address, const char* user, const char* password, bool replace);
    int32_t RemoveUser(const char* address, const char* user);
    int32_t LoginHandshake(CDeviceLogin& device, bool logout, const char* user, const char* password, bool quiet);
    void BroadcastDiscovery();
    void MaintenanceThread();
    void AsyncLoginThread();

    KaerClient& m_client;
    win::Event m_wake{win::Event::AutoReset};
    win::CriticalSection m_tableLock; ///< taking a slot for a device; taken before a slot's lock
    std::vector<std::unique_ptr<CDeviceLogin>> m_devices;
    win::CriticalSection m_poolLock;
    std::vector<std::unique_ptr<CChannelStream>> m_streams;
    std::atomic<CUdpChannel*> m_udp{nullptr};
    std::atomic<bool> m_stop{false};
    win::Thread m_maintenance;
    win::Thread m_asyncLogin;
};

} // namespace kaer
