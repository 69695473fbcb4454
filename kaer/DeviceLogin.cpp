/*
 * Keeps the state of one device slot: address, session, users, bound channel streams, and the
 * command and media connections. A slot is filled by a login or by a discovery reply, gets its
 * streams when a user is marked as logged in, and loses them when the last user goes or the slot
 * is taken afresh. Commands pass through Exchange, one at a time, while media requests take the
 * route set by the transport mode. m_lock guards the state and is given up before waits, connects
 * and stream releases; m_exchangeLock and m_mediaLock are taken before it.
 */
#include "kaer/DeviceLogin.h"

#include "kaer/ChannelStream.h"
#include "kaer/ConnectionManager.h"
#include "kaer/UdpChannel.h"

#include <ws2tcpip.h>

#include <cstring>

namespace kaer
{
namespace
{

constexpr size_t kMaxAddressLength = 39;
constexpr int32_t kLivenessLimit = 15;
constexpr int32_t kMediaSilenceLimit = 5;

// The address is in network byte order, as in_addr holds it.
std::string DottedAddress(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

} // namespace

CDeviceLogin::CDeviceLogin(CConnectionManager& manager, int32_t index) : m_manager{manager}, m_index{index} {}

// Returns the slot's former streams still bound. The caller has to pass them to ReleaseStreams
// once it holds no slot lock, or they stay lost to the pool.
CDeviceLogin::Streams CDeviceLogin::TakeAfresh()
{
    Streams streams;
    {
        const win::Lock lock{m_lock};
        m_manager.Engine().Close(m_command);
        m_manager.Engine().Close(m_media);
        m_command = m_media = {};
        // The streams stay bound, so that the pool gives them to no one, until their callbacks are cleared.
        streams = m_streams;
        m_streams = {};
        m_session = 0;
        m_online = false;
        m_mode = 1;
        m_userCount = 0;
        m_lastSeen = 0;
        m_inUse = true;
    }
    return streams;
}

// Called after m_lock is given up, so that releasing a stream does not block the slot. Places
// without a stream are null and are skipped.
void CDeviceLogin::ReleaseStreams(const Streams& streams)
{
    for (CChannelStream* stream : streams)
    {
        if (stream)
            stream->Release();
    }
}

// The caller holds m_lock. Lower channels keep their streams and are null in the result; starting
// from 0 takes them all.
CDeviceLogin::Streams CDeviceLogin::TakeStreamsFrom(int32_t channel)
{
    Streams taken{};
    for (; channel < kKaerChannels; ++channel)
        taken[channel] = std::exchange(m_streams[channel], nullptr);
    return taken;
}

CDeviceLogin::Streams CDeviceLogin::InitDevice(const char* address, const char* user, const char* password)
{
    const Streams released = TakeAfresh();
    const win::Lock lock{m_lock};
    // At most 39 characters are kept, and no more than that are read from the caller's string.
    m_address.assign(address, strnlen(address, kMaxAddressLength));
    // State 0 means not logged in; MarkUserLoggedIn sets it to 1 after the device has accepted the
    // user.
    m_users[0] = {NormalizeCredential(user), NormalizeCredential(password), 0};
    m_userCount = 1;
    return released;
}

CDeviceLogin::Streams CDeviceLogin::InitFromDiscovery(uint32_t address, uint16_t session)
{
    const Streams released = TakeAfresh();
    const win::Lock lock{m_lock};
    m_address = DottedAddress(address);
    m_session = session;
    return released;
}

bool CDeviceLogin::InUse() const
{
    const win::Lock lock{m_lock};
    return m_inUse;
}

std::string CDeviceLogin::Address() const
{
    const win::Lock lock{m_lock};
    return m_address;
}

// Yields 0 for a slot not in use and for text that is not a dotted IPv4 address, such as a host
// name.
uint32_t CDeviceLogin::AddressValue() const
{
    const win::Lock lock{m_lock};
    in_addr value{};
    return m_inUse && inet_pton(AF_INET, m_address.c_str(), &value) == 1 ? value.s_addr : 0;
}

uint32_t CDeviceLogin::Session() const
{
    const win::Lock lock{m_lock};
    return m_session;
}

bool CDeviceLogin::Online() const
{
    const win::Lock lock{m_lock};
    return m_online;
}

int32_t CDeviceLogin::TransportMode() const
{
    const win::Lock lock{m_lock};
    return m_mode;
}

// Refuses with 0 while a stream is bound, so the route cannot change under channels in use.
// SendMedia reads mode 1 as the media connection, 2 as UDP to the device, and other values as a
// request sent over the command connection.
int32_t CDeviceLogin::SetTransportMode(int32_t mode)
{
    const win::Lock lock{m_lock};
    for (CChannelStream* stream : m_streams)
    {
        if (stream)
            return 0;
    }
    m_mode = mode;
    return 1;
}

CChannelStream* CDeviceLogin::GetChannelStream(int32_t channel) const
{
    if (channel < 0 || channel >= kKaerChannels)
        return nullptr;
    const win::Lock lock{m_lock};
    return m_streams[channel];
}

// Channels that already have a stream keep it, so a repeated login does not disturb them. A count
// of 0 is raised to 1. With channels 0 and 1 bound and a count of 1, channel 0 stays and channel 1
// is released.
void CDeviceLogin::BindStreams(int32_t count)
{
    count = std::clamp(count, 1, kKaerChannels);
    Streams released;
    {
        const win::Lock lock{m_lock};
        int32_t channel = 0;
        for (; channel < count; ++channel)
        {
            if (m_streams[channel])
                continue;
            // The connection id joins slot and channel: slot 3, channel 2 gives 302.
            CChannelStream* stream = m_manager.TakeFreeStream(m_index * 100 + channel);
            // With the pool empty the loop stops here, and this channel and those above it are
            // given up below, even ones bound earlier.
            if (!stream)
                break;
            m_streams[channel] = stream;
        }
        released = TakeStreamsFrom(channel);
    }
    ReleaseStreams(released);
}

bool CDeviceLogin::StoreReply(ByteSpan message)
{
    const win::Lock lock{m_lock};
    // Outside an exchange that expects a reply the message is refused, so a late one does not
    // overwrite the buffer. A message longer than the buffer is cut to fit.
    if (!m_awaitingReply)
        return false;
    const size_t length = std::min(message.size(), m_reply.size());
    std::memcpy(m_reply.data(), message.data(), length);
    m_replyLength = static_cast<int32_t>(length);
    return true;
}

// Called by Exchange under m_exchangeLock, which keeps two callers from opening a connection each.
// The connect itself runs without m_lock, since it can take long and other threads need the slot's
// state meanwhile.
bool CDeviceLogin::EnsureCommandConnection()
{
    std::string address;
    {
        const win::Lock lock{m_lock};
        if (m_manager.Engine().IsAlive(m_command))
            return true;
        address = m_address;
    }
    CKaerEngine& engine = m_manager.Engine();
    const ConnectionRef ref = engine.Connect(address.c_str(), kDevicePort);
    if (!ref ||
        !engine.Configure(ref, ConnectionKind::Command, m_index, &m_sendEvent, &m_receiveEvent, kCommandIdleLimit))
    {
        engine.Close(ref);
        return false;
    }
    const win::Lock lock{m_lock};
    m_command = ref;
    return true;
}

// A negative replyCommand means that no reply is expected and success is kOk. Otherwise success is
// the length of the stored reply, which may exceed capacity; the copy stops at capacity. The two
// waits follow each other, so a call can last for the sum of both.
int32_t CDeviceLogin::Exchange(ByteSpan request, int32_t sendWait, int32_t replyCommand, uint8_t* reply,
                               int32_t capacity, int32_t replyWait)
{
    const win::Lock turn{m_exchangeLock};
    if (!EnsureCommandConnection())
        return result::kNoConnection;
    CKaerEngine& engine = m_manager.Engine();
    ConnectionRef command;
    {
        const win::Lock lock{m_lock};
        command = m_command;
        // Set before the send, because a quick reply would otherwise meet StoreReply while it
        // still refuses messages.
        m_awaitingReply = replyCommand >= 0;
        m_replyLength = 0;
    }
    // A completion or reply that arrived after an earlier exchange timed out may have left an
    // event set, which would end this wait too soon.
    m_sendEvent.Reset();
    m_receiveEvent.Reset();

    int32_t outcome = result::kOk;
    const bool posted = engine.Send(
        command, request, {.completion = true, .reply = replyCommand >= 0 ? replyCommand : kNoExpectedCommand});
    if (!posted || !m_sendEvent.Wait(static_cast<DWORD>(std::max(sendWait, 0))))
        outcome = result::kTimeOut;
    if (posted && replyCommand >= 0)
    {
        // A reply is awaited even when the send's completion came late.
        const DWORD waited = WaitForSingleObject(m_receiveEvent.Get(), static_cast<DWORD>(std::max(replyWait, 0)));
        if (waited == WAIT_OBJECT_0)
        {
            const win::Lock lock{m_lock};
            const int32_t length = std::min(m_replyLength, capacity);
            std::memcpy(reply, m_reply.data(), static_cast<size_t>(length));
            // Replaces a timeout noted for the send: the reply proves that the request arrived.
            outcome = m_replyLength;
        }
        else
            outcome = waited == WAIT_TIMEOUT ? result::kTimeOut : result::kWaitFailed;
    }
    engine.Disarm(command);
    const win::Lock lock{m_lock};
    m_awaitingReply = false;
    return outcome;
}

// Does not open a connection and does not queue behind a running exchange.
bool CDeviceLogin::SendWithoutWait(ByteSpan message)
{
    ConnectionRef command;
    {
        const win::Lock lock{m_lock};
        command = m_command;
    }
    return m_manager.Engine().Send(command, message);
}

// Returns -1 when the media connection cannot be opened or there is no UDP channel. A 0 means that
// the message was passed on, not that the device received it.
int32_t CDeviceLogin::SendMedia(ByteSpan message)
{
    const int32_t mode = TransportMode();
    if (mode == 1)
    {
        // Held from the test to the send, so that two senders finding the connection dead do not
        // both open a new one.
        const win::Lock opening{m_mediaLock};
        CKaerEngine& engine = m_manager.Engine();
        ConnectionRef media;
        std::string address;
        {
            const win::Lock lock{m_lock};
            media = m_media;
            address = m_address;
        }
        if (!engine.IsAlive(media))
        {
            media = engine.Connect(address.c_str(), kDevicePort);
            if (!media || !engine.Configure(media, ConnectionKind::Media, m_index, nullptr, nullptr, kMediaIdleLimit))
            {
                engine.Close(media);
                return -1;
            }
            const win::Lock lock{m_lock};
            m_media = media;
        }
        engine.Send(media, message);
        return 0;
    }
    CUdpChannel* udp = m_manager.Udp();
    if (!udp)
        return -1;
    if (mode == 2)
    {
        udp->SendTo(Address().c_str(), kDevicePort, message);
        return 0;
    }
    uint32_t group = 0;
    uint16_t port = 0;
    udp->GetLocalEndpoint(group, port);
    // In the remaining modes the message is wrapped, together with the local group and port, into
    // a command for the device.
    SendCommand(MediaRequest(Message{message.begin(), message.end()}, group, port), kCommandSendWait);
    return 0;
}

// Bit 1 closes the command connection and bit 2 the media connection, so 3 closes both. Each
// reference is left empty, and the next Exchange or mode 1 SendMedia connects again.
void CDeviceLogin::CloseConnections(int32_t mask)
{
    const win::Lock lock{m_lock};
    if (mask & 1)
        m_manager.Engine().Close(std::exchange(m_command, {}));
    if (mask & 2)
        m_manager.Engine().Close(std::exchange(m_media, {}));
}

// The caller holds m_lock. Whole arrays are compared, so the name must have gone through
// NormalizeCredential like the stored ones.
int32_t CDeviceLogin::FindUser(const std::array<char, kCredentialSize>& name) const
{
    for (int32_t place = 0; place < m_userCount; ++place)
    {
        if (m_users[place].name == name)
            return place;
    }
    return -1;
}

// Returns the user's place, or -1 when a new name finds the table full; a known name can still be
// updated then. The state goes back to 0, so even a user who was logged in has to be confirmed
// again.
int32_t CDeviceLogin::AddOrUpdateUser(const char* user, const char* password)
{
    const auto name = NormalizeCredential(user);
    const win::Lock lock{m_lock};
    int32_t place = FindUser(name);
    if (place < 0)
    {
        if (m_userCount == kMaxUsers)
            return -1;
        place = m_userCount++;
        m_users[place].name = name;
    }
    m_users[place].password = NormalizeCredential(password);
    m_users[place].state = 0;
    return place;
}

bool CDeviceLogin::HasUser(const char* user) const
{
    const win::Lock lock{m_lock};
    return FindUser(NormalizeCredential(user)) >= 0;
}

int32_t CDeviceLogin::RemoveUser(const char* user)
{
    Streams released{};
    int32_t place;
    {
        const win::Lock lock{m_lock};
        place = FindUser(NormalizeCredential(user));
        if (place < 0)
            return -1;
        // Later users move down one place and keep their order: after place 0 is removed, the
        // former place 1 becomes the one that FirstUserToLogIn offers. The return value is the
        // place held before the removal.
        std::move(m_users.begin() + place + 1, m_users.begin() + m_userCount, m_users.begin() + place);
        --m_userCount;
        if (m_userCount == 0)
            released = TakeStreamsFrom(0);
    }
    ReleaseStreams(released);
    return place;
}

int32_t CDeviceLogin::MarkUserLoggedIn(const char* user, const char* password, int32_t channelCount, uint16_t session)
{
    {
        const win::Lock lock{m_lock};
        const int32_t place = FindUser(NormalizeCredential(user));
        if (place < 0)
            return -1;
        m_users[place].password = NormalizeCredential(password);
        m_users[place].state = 1;
        m_session = session;
    }
    // BindStreams takes m_lock itself and releases streams outside it. The user may be removed or
    // moved meanwhile, so the place is looked up again afterwards and can be -1.
    BindStreams(channelCount);
    const win::Lock lock{m_lock};
    return FindUser(NormalizeCredential(user));
}

void CDeviceLogin::MarkUsersLoggedOut()
{
    const win::Lock lock{m_lock};
    for (int32_t place = 0; place < m_userCount; ++place)
        m_users[place].state = 0;
}

bool CDeviceLogin::AnyUserLoggedIn() const
{
    const win::Lock lock{m_lock};
    for (int32_t place = 0; place < m_userCount; ++place)
    {
        if (m_users[place].state == 1)
            return true;
    }
    return false;
}

int32_t CDeviceLogin::UserCount() const
{
    const win::Lock lock{m_lock};
    return m_userCount;
}

// Looks at place 0 alone; later users are not offered while the first is logged in. The entry is
// copied, so the caller can run a login without holding the lock.
bool CDeviceLogin::FirstUserToLogIn(User& user) const
{
    const win::Lock lock{m_lock};
    if (!m_inUse || m_userCount == 0 || m_users[0].state == 1)
        return false;
    user = m_users[0];
    return true;
}

// Returns 1 only when the device changes from offline to online, and 0 for repeated sightings.
int32_t CDeviceLogin::RecordDiscovery(int32_t now, uint32_t address)
{
    const win::Lock lock{m_lock};
    m_lastSeen = now;
    m_seenAddress = address;
    if (m_online)
        return 0;
    m_online = true;
    return 1;
}

// Returns 2 once, when the device goes offline, else 0. Last seen at 100, it is still online at
// 115 and goes offline at 116. Its users are then marked as logged out but stay in the table,
// which lets them be logged in again; the streams stay bound.
int32_t CDeviceLogin::CheckLiveness(int32_t now)
{
    {
        const win::Lock lock{m_lock};
        if (!m_online || std::abs(now - m_lastSeen) <= kLivenessLimit)
            return 0;
        m_online = false;
    }
    MarkUsersLoggedOut();
    return 2;
}

// Repeats the receive requests after media has been silent for more than 5: with the last at 100,
// a call at 105 returns -2 and one at 106 sends. Channels with all three kinds switched off are
// left out.
int32_t CDeviceLogin::RecoverMedia(int32_t now)
{
    if (std::abs(now - m_lastMedia.load()) <= kMediaSilenceLimit)
        return -2;
    for (int32_t channel = 0; channel < kKaerChannels; ++channel)
    {
        CChannelStream* stream = GetChannelStream(channel);
        if (stream && !(stream->videoOff && stream->audioOff && stream->thirdOff))
            SendReceiveRequest(channel, stream->videoOff, stream->audioOff, stream->thirdOff);
    }
    return 0;
}

// True only in mode 2, with a user logged in and at least one channel that still has a kind of
// media switched on.
bool CDeviceLogin::NeedsUdpUpkeep() const
{
    if (TransportMode() != 2 || !AnyUserLoggedIn())
        return false;
    for (int32_t channel = 0; channel < kKaerChannels; ++channel)
    {
        CChannelStream* stream = GetChannelStream(channel);
        if (stream && !(stream->videoOff && stream->audioOff && stream->thirdOff))
            return true;
    }
    return false;
}

// The flags are inverted: a nonzero value switches that kind of media off. Without a logged-in
// user nothing is sent; kOk does not carry the outcome of SendMedia.
int32_t CDeviceLogin::SendReceiveRequest(int32_t channel, uint8_t videoOff, uint8_t audioOff, uint8_t thirdOff)
{
    if (!AnyUserLoggedIn())
        return result::kNoUser;
    SendMedia(ReceiveRequest(channel, videoOff, audioOff, thirdOff, TransportMode(), Session()));
    return result::kOk;
}

} // namespace kaer
