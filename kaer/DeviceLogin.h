#pragma once

#include "kaer/IocpEngine.h"
#include "kaer/Protocol.h"
#include "win/CriticalSection.h"
#include "win/Event.h"

#include <array>
#include <atomic>
#include <string>

namespace kaer
{

class CChannelStream;
class CConnectionManager;

constexpr int32_t kMaxUsers = 4;
constexpr int32_t kCommandIdleLimit = 25;
constexpr int32_t kMediaIdleLimit = 5;

/// One entry of the device table: address, session, liveness, up to four users, the command and media connections
/// and the channel streams bound to the device's channels. Its fields are under its lock, which is never held while
/// a data callback runs or while a thread waits for a send or a reply; command exchanges take turns on their own lock.
class CDeviceLogin
{
public:
    struct User
    {
        std::array<char, kCredentialSize> name;
        std::array<char, kCredentialSize> password;
        int32_t state; ///< 1 logged in
    };

    CDeviceLogin(CConnectionManager& manager, int32_t index);

    int32_t Index() const { return m_index; }

    using Streams = std::array<CChannelStream*, 4>;

    /// Takes the slot afresh for a device, with this user as its only user, not logged in. Gives the streams that
    /// the slot let go, which the caller releases (`ReleaseStreams`) once it holds no lock of the table.
    [[nodiscard]] Streams InitDevice(const char* address, const char* user, const char* password);
    /// Takes the slot afresh for a device that answered discovery: no users. Gives the streams as above.
    [[nodiscard]] Streams InitFromDiscovery(uint32_t address, uint16_t session);
    /// Gives streams that a slot let go back to the pool, their callbacks cleared and their flags off. Streams stay
    /// bound until then, so that the pool hands them to no one while their callbacks may still run.
    static void ReleaseStreams(const Streams& streams);

    bool InUse() const;
    std::string Address() const;
    /// The IPv4 value of the address, network order; 0 when it is none.
    uint32_t AddressValue() const;
    uint32_t Session() const;
    bool Online() const;
    int32_t TransportMode() const;
    /// 1 stored, 0 refused because a channel stream is bound.
    int32_t SetTransportMode(int32_t mode);

    CChannelStream* GetChannelStream(int32_t channel) const;
    /// Binds streams to channels 0 to count - 1 (count clamped to 1 to 4) from the pool; the rest are released.
    void BindStreams(int32_t count);

    /// Stores an awaited reply; false when the slot awaits none.
    bool StoreReply(ByteSpan message);

    /// Sends a command on the command connection (opened when needed) and waits up to `sendWait` for the send; with
    /// a reply command, then waits up to `replyWait` for the reply and copies at most `capacity` bytes of it. One
    /// exchange at a time. Result: 0 (or the reply length), -3 no connection, -4 time-out, -1 wait failure.
    int32_t Exchange(ByteSpan request, int32_t sendWait, int32_t replyCommand = -1, uint8_t* reply = nullptr,
                     int32_t capacity = 0, int32_t replyWait = 0);
    int32_t SendCommand(ByteSpan request, int32_t sendWait) { return Exchange(request, sendWait); }
    /// A send on the open command connection without any wait (for the worker thread); false when it is not open.
    bool SendWithoutWait(ByteSpan message);
    /// The media path by transport mode: 0, or -1 when no connection or no UDP channel.
    int32_t SendMedia(ByteSpan message);
    /// Bit 1 the command connection, bit 2 the media connection.
    void CloseConnections(int32_t mask);

    /// The user's place, or -1 when four other users are there.
    int32_t AddOrUpdateUser(const char* user, const char* password);
    bool HasUser(const char* user) const;
    /// The user's place, or -1; with no user left the channel streams are released.
    int32_t RemoveUser(const char* user);
    /// A login of the user succeeded: it has this password from now on, is logged in, and the streams are bound.
    int32_t MarkUserLoggedIn(const char* user, const char* password, int32_t channelCount, uint16_t session);
    void MarkUsersLoggedOut();
    bool AnyUserLoggedIn() const;
    int32_t UserCount() const;
    /// The first user, if it is not logged in.
    bool FirstUserToLogIn(User& user) const;

    /// Records a discovery reply: 1 when the device came online, else 0.
    int32_t RecordDiscovery(int32_t now, uint32_t address);
    /// Takes a device that has been silent for more than 15 s after answering discovery offline: 2, else 0.
    int32_t CheckLiveness(int32_t now);

    void SetLastMedia(int32_t now) { m_lastMedia = now; }
    /// Resends the receive requests of channels whose streams are not all off, when no media came for over 5 s.
    int32_t RecoverMedia(int32_t now);
    /// Transport mode 2, a logged-in user, and a bound stream not all off.
    bool NeedsUdpUpkeep() const;

    /// Sends the receive request of a channel with the given flags over the media path.
    int32_t SendReceiveRequest(int32_t channel, uint8_t videoOff, uint8_t audioOff, uint8_t thirdOff);

private:
    Streams TakeAfresh();
    /// Empties the slot's entries from `channel` on; the streams that were there, to be released without m_lock.
    Streams TakeStreamsFrom(int32_t channel);
    bool EnsureCommandConnection();
    int32_t FindUser(const std::array<char, kCredentialSize>& name) const;

    CConnectionManager& m_manager;
    const int32_t m_index;
    mutable win::CriticalSection m_lock;
    win::CriticalSection m_exchangeLock; ///< one command exchange at a time; taken before m_lock
    win::CriticalSection m_mediaLock;    ///< opening the media connection; taken before m_lock
    win::Event m_sendEvent{win::Event::AutoReset};
    win::Event m_receiveEvent{win::Event::AutoReset};

    // Under m_lock:
    bool m_online = false;
    int32_t m_mode = 1;
    ConnectionRef m_media;
    ConnectionRef m_command;
    std::string m_address;
    uint32_t m_session = 0;
    bool m_inUse = false;
    std::array<uint8_t, kMaxMessageSize> m_reply{};
    int32_t m_replyLength = 0;
    bool m_awaitingReply = false;
    std::array<CChannelStream*, 4> m_streams{};
    std::array<User, kMaxUsers> m_users{};
    int32_t m_userCount = 0;
    int32_t m_lastSeen = 0;
    uint32_t m_seenAddress = 0;

    std::atomic<int32_t> m_lastMedia{0};
};

} // namespace kaer
