/*
 * Keeps a fixed table of device slots and a shared pool of channel streams, and turns client
 * calls, engine events and timed upkeep into work on them. A login registers its user in a slot,
 * then performs the handshake at once or leaves it to the login thread; a connect id then names
 * slot and channel for later calls. Engine events look their slot up anew. m_tableLock covers
 * choosing and filling a slot, m_poolLock claiming a stream, and streams of a displaced device are
 * released only after the table lock is dropped.
 */
#include "kaer/ConnectionManager.h"

#include "kaer/Clock.h"
#include "kaer/KaerClient.h"
#include "kaer/TickSchedule.h"
#include "kaer/UdpChannel.h"
#include "kaer/Wait.h"

#include <ws2tcpip.h>

namespace kaer
{
namespace
{

constexpr uint32_t kTickPeriod = 5000;
constexpr uint32_t kLoginPassPeriod = 5000;

uint32_t AddressValue(const char* address)
{
    in_addr value{};
    return address && inet_pton(AF_INET, address, &value) == 1 ? value.s_addr : 0;
}

LocalTime NowLocal()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wDayOfWeek};
}

} // namespace

CConnectionManager::CConnectionManager(KaerClient& client) : m_client{client}
{
    m_devices.reserve(kKaerDeviceSlots);
    m_streams.reserve(kKaerDeviceSlots);
    // Slots are made once and reused in place, so a device pointer stays valid for the manager's
    // lifetime, though the device it stands for can change.
    for (int32_t index = 0; index < kKaerDeviceSlots; ++index)
    {
        m_devices.push_back(std::make_unique<CDeviceLogin>(*this, index));
        m_streams.push_back(std::make_unique<CChannelStream>());
    }
    Engine().SetManager(this);
    m_maintenance.Start([this] { MaintenanceThread(); });
    m_asyncLogin.Start([this] { AsyncLoginThread(); });
}

CConnectionManager::~CConnectionManager()
{
    StopThreads();
    // Once the worker has left every handler, nothing of the engine reaches this manager any more.
    Engine().SetManager(nullptr);
    Engine().CloseAllAndSync();
}

void CConnectionManager::StopThreads()
{
    m_stop = true;
    // Ends the login thread's wait. The maintenance thread, in its long wait, sees m_stop only
    // when the client's stop event is set or the rest of its period has run out.
    m_wake.Set();
    for (win::Thread* thread : {&m_maintenance, &m_asyncLogin})
    {
        if (thread->Joinable())
            WaitWithMessages(thread->NativeHandle(), INFINITE);
        thread->Join();
    }
}

CKaerEngine& CConnectionManager::Engine() const
{
    return m_client.Engine();
}

CConnectionManager::Split CConnectionManager::SplitConnectId(int32_t id)
{
    const Split split{id / 100, id % 100, false};
    // Id 203 is slot 2, channel 3. The sign test is needed for negative ids: -100 would give slot
    // -1 and channel 0, which the other tests let through.
    return {split.slot, split.channel,
            id >= 0 && split.slot < kKaerDeviceSlots && split.channel >= 0 && split.channel < kKaerChannels};
}

CDeviceLogin* CConnectionManager::GetDevice(int32_t index) const
{
    return index >= 0 && index < kKaerDeviceSlots ? m_devices[index].get() : nullptr;
}

CDeviceLogin* CConnectionManager::FindByAddress(const char* address) const
{
    const uint32_t value = AddressValue(address);
    if (value == 0)
        return nullptr;
    for (const auto& device : m_devices)
    {
        if (device->AddressValue() == value)
            return device.get();
    }
    return nullptr;
}

CDeviceLogin* CConnectionManager::FindLoggedInDevice(const char* address) const
{
    CDeviceLogin* device = FindByAddress(address);
    return device && device->AnyUserLoggedIn() ? device : nullptr;
}

int32_t CConnectionManager::FindBySession(uint16_t session) const
{
    // Only a device with users can have bound channels: a slot that a forged discovery reply took, with whatever
    // session, never hides the device whose media it is.
    for (const auto& device : m_devices)
    {
        if (device->InUse() && static_cast<uint16_t>(device->Session()) == session && device->UserCount() > 0)
            return device->Index();
    }
    return -1;
}

// Prefers an unused slot, then one without users, such as a device known only from discovery. A
// login may also displace a device whose users are all logged out; a discovery reply may not, so
// it cannot push out users waiting to be logged in again. Callers hold m_tableLock until the slot
// is filled, or two could choose the same one.
CDeviceLogin* CConnectionManager::FindSlotToTake(Taker taker) const
{
    for (const auto& device : m_devices)
    {
        if (!device->InUse())
            return device.get();
    }
    for (const auto& device : m_devices)
    {
        if (device->UserCount() == 0)
            return device.get();
    }
    if (taker == Taker::Discovery)
        return nullptr;
    for (const auto& device : m_devices)
    {
        if (!device->AnyUserLoggedIn())
            return device.get();
    }
    return nullptr;
}

// Claim tests and sets the binding in separate steps, so the pool lock keeps two callers from
// getting one stream. Null when every stream is bound.
CChannelStream* CConnectionManager::TakeFreeStream(int32_t connectId)
{
    const win::Lock lock{m_poolLock};
    for (const auto& stream : m_streams)
    {
        if (stream->Claim(connectId))
            return stream.get();
    }
    return nullptr;
}

CConnectionManager::Registration CConnectionManager::RegisterLogin(const char* address, const char* user,
                                                                   const char* password, bool replace)
{
    CDeviceLogin::Streams released{};
    CDeviceLogin* device;
    {
        const win::Lock lock{m_tableLock};
        device = FindByAddress(address);
        if (device)
        {
            const bool known = device->HasUser(user);
            if (known && !replace)
                return {result::kOk, device, true};
            return {device->AddOrUpdateUser(user, password) < 0 ? result::kTooManyUsers : result::kOk, device, known};
        }
        device = FindSlotToTake(Taker::Login);
        if (!device)
            return {result::kNoSlot, nullptr, false};
        released = device->InitDevice(address, user, password);
    }
    // Releasing a stream waits for its running callback, which may call into the client and need
    // m_tableLock: under that lock this could deadlock.
    CDeviceLogin::ReleaseStreams(released);
    return {result::kOk, device, false};
}

int32_t CConnectionManager::RemoveUser(const char* address, const char* user)
{
    CDeviceLogin* device = FindByAddress(address);
    return device ? device->RemoveUser(user) : -1;
}

// With `quiet` a failed attempt leaves the user's entry to the caller; without it the user is
// removed. A logout is judged by its send alone, with no reply awaited.
int32_t CConnectionManager::LoginHandshake(CDeviceLogin& device, bool logout, const char* user, const char* password,
                                           bool quiet)
{
    const Message message = LoginMessage(user, password, logout);
    int32_t outcome;
    if (logout)
        outcome = device.SendCommand(message, kLoginSendWait);
    else
    {
        uint8_t reply[kMaxMessageSize];
        const int32_t length =
            device.Exchange(message, kLoginSendWait, command::kLogin, reply, sizeof reply, kReplyWait);
        const LoginReply login = ReadLoginReply(length, {reply, static_cast<size_t>(std::max(length, 0))});
        outcome = login.result;
        // The exchange runs without m_tableLock, so the slot or its users can change meanwhile. A
        // login that the device accepted still fails when the user's entry cannot be marked.
        if (outcome == result::kOk && device.MarkUserLoggedIn(user, password, login.channelCount, login.session) < 0)
            outcome = result::kNoUser;
    }
    if (outcome != result::kOk && !quiet)
        device.RemoveUser(user);
    return outcome;
}

int32_t CConnectionManager::Login(const char* address, const char* user, const char* password, int32_t sync,
                                  int32_t exclusive)
{
    if (AddressValue(address) == 0)
        return result::kNoConnection;
    // A waiting login of a user that the device has already leaves that user's entry (its password, its login, the
    // streams of those who share it) as it was unless the device accepts it.
    const Registration registered = RegisterLogin(address, user, password, !sync);
    CDeviceLogin* device = registered.device;
    if (device && sync && exclusive && !device->Online())
    {
        if (!registered.known)
            device->RemoveUser(user);
        return result::kNotOnline;
    }
    if (registered.result != result::kOk)
        return registered.result;
    if (!sync)
    {
        // The handshake is still to come: kOk here means only that the user is registered and the
        // login thread woken.
        m_wake.Set();
        return result::kOk;
    }
    // Quiet, because the handshake cannot tell a user added by this call from one that was there
    // before, and only the former may be removed on failure.
    const int32_t outcome = LoginHandshake(*device, false, user, password, true);
    if (outcome != result::kOk && !registered.known)
        device->RemoveUser(user);
    return outcome;
}

int32_t CConnectionManager::Logout(const char* address, const char* user, const char* password)
{
    CDeviceLogin* device = FindByAddress(address);
    if (!device)
        return result::kOk;
    if (device->AnyUserLoggedIn())
    {
        // The logout goes out before the connections close, and its outcome is not used: the user
        // is removed and the caller gets kOk even if the device never hears of it.
        LoginHandshake(*device, true, user, password, true);
        device->CloseConnections(3);
    }
    device->RemoveUser(user);
    return result::kOk;
}

int32_t CConnectionManager::Connect(int32_t* connectId, const char* address, int32_t channel, int32_t mode)
{
    CDeviceLogin* device = FindLoggedInDevice(address);
    if (!device)
        return result::kNoUser;
    if (!device->GetChannelStream(channel))
        return result::kNoChannel;
    device->SetTransportMode(mode);
    *connectId = device->Index() * 100 + channel;
    return result::kOk;
}

int32_t CConnectionManager::GetVideoSize(int32_t connectId, uint8_t* sizeCode)
{
    const Split id = SplitConnectId(connectId);
    if (!id.valid)
        return result::kInvalidId;
    CDeviceLogin& device = *m_devices[id.slot];
    if (!device.AnyUserLoggedIn())
        return result::kNoUser;
    uint8_t reply[kMaxMessageSize];
    const int32_t length = device.Exchange(VideoSizeRequest(id.channel, device.Session()), kCommandSendWait,
                                           command::kVideoSize, reply, sizeof reply, kReplyWait);
    return ReadVideoSizeReply(length, {reply, static_cast<size_t>(std::max(length, 0))}, sizeCode);
}

int32_t CConnectionManager::QuestIdrFrame(int32_t connectId)
{
    const Split id = SplitConnectId(connectId);
    if (!id.valid)
        return result::kNoPlayPort;
    CChannelStream* stream = m_devices[id.slot]->GetChannelStream(id.channel);
    if (!stream || stream->GetPlayPort() < 0)
        return result::kNoPlayPort;
    CDeviceLogin& device = *m_devices[id.slot];
    if (!device.AnyUserLoggedIn())
        return result::kNoUser;
    device.SendCommand(KeyFrameRequest(id.channel, device.Session()), kCommandSendWait);
    return result::kOk;
}

int32_t CConnectionManager::SetChannelCallback(int32_t connectId, AVC_VideoAudioDataCallback callback, void* user)
{
    const Split id = SplitConnectId(connectId);
    if (!id.valid)
        return result::kBadCallbackId;
    CDeviceLogin& device = *m_devices[id.slot];
    // Users that wait to be logged in again keep their channels bound: their callbacks are kept meanwhile.
    if (device.UserCount() == 0)
        return result::kNoUser;
    CChannelStream* stream = device.GetChannelStream(id.channel);
    if (!stream)
        return result::kBadCallbackId;
    stream->SetDataCallback(callback, user);
    return result::kOk;
}

int32_t CConnectionManager::StartReceive(int32_t connectId, bool audio)
{
    const Split id = SplitConnectId(connectId);
    CChannelStream* stream = id.valid ? m_devices[id.slot]->GetChannelStream(id.channel) : nullptr;
    if (!stream)
        return result::kNoStream;
    // The flags change first: a device that answers at once must not find its video still off, which would cost it
    // its media connection. While the device's users wait to be logged in again the request cannot go (-2); the
    // flags keep what was asked for all the same, and media recovery asks for it once a user is logged in again.
    stream->videoOff = 0;
    // Without `audio` the flag keeps its value, so starting the video again leaves running audio
    // on.
    if (audio)
        stream->audioOff = 0;
    return m_devices[id.slot]->SendReceiveRequest(id.channel, 0, stream->audioOff, stream->thirdOff);
}

int32_t CConnectionManager::StopReceive(int32_t connectId, bool video)
{
    const Split id = SplitConnectId(connectId);
    CChannelStream* stream = id.valid ? m_devices[id.slot]->GetChannelStream(id.channel) : nullptr;
    if (!stream)
        return result::kNoStream;
    if (video)
    {
        // Switching video off clears the callback first, whether or not the request can be sent.
        stream->SetDataCallback(nullptr, nullptr);
        m_devices[id.slot]->SendReceiveRequest(id.channel, 1, 1, 1);
        // Set only after the request: once it is 1, OnMediaMessage answers media still arriving by
        // closing connections. Until then such media is just dropped, as the callback is already
        // gone.
        stream->videoOff = 1;
    }
    else
    {
        // A request that leaves video off clears the callback first, as a stop of the video does.
        if (stream->videoOff)
            stream->SetDataCallback(nullptr, nullptr);
        m_devices[id.slot]->SendReceiveRequest(id.channel, stream->videoOff, 1, 1);
    }
    stream->audioOff = 1;
    stream->thirdOff = 1;
    return result::kOk;
}

bool CConnectionManager::StoreReply(int32_t deviceIndex, ByteSpan message)
{
    CDeviceLogin* device = GetDevice(deviceIndex);
    return device && device->StoreReply(message);
}

void CConnectionManager::OnDeviceMessage(int32_t connectId, ByteSpan message)
{
    const std::optional<uint16_t> session = ReadTimeRequest(message);
    CDeviceLogin* device = GetDevice(connectId / 100);
    // Sent without a wait, as this runs in a handler of the engine, which a wait would hold up.
    if (session && device && device->AnyUserLoggedIn())
        device->SendWithoutWait(TimeAnswer(*session, NowLocal()));
}

void CConnectionManager::OnMediaMessage(int32_t deviceIndex, ByteSpan message)
{
    CDeviceLogin* device = GetDevice(deviceIndex);
    const std::optional<MediaMessage> media = ReadMediaMessage(message);
    if (!device || !media)
        return;
    CChannelStream* stream = device->GetChannelStream(media->channel);
    if (!stream)
        return;
    if (stream->videoOff)
    {
        device->CloseConnections(2);
        return;
    }
    // Recorded before the callback is looked at, so media counts as arriving even while nobody
    // listens to the channel.
    device->SetLastMedia(Clock::Seconds());
    // The id goes along because the stream can have been released and bound to another channel
    // since the lookup; Reassemble then ignores the chunk.
    if (stream->HasCallback())
        stream->Reassemble(media->chunk, deviceIndex * 100 + media->channel);
}

void CConnectionManager::OnCommandConnectionClosed(int32_t deviceIndex)
{
    // The users are marked, not removed, so the login pass can log them in again and their
    // channels stay bound meanwhile.
    if (CDeviceLogin* device = GetDevice(deviceIndex))
        device->MarkUsersLoggedOut();
}

void CConnectionManager::OnDiscoveryReply(uint32_t address, uint16_t session)
{
    // No device has the address 0, which every free slot would match.
    if (address == 0)
        return;
    CDeviceLogin* device;
    CDeviceLogin::Streams released{};
    {
        // Lookup and taking are one step under the lock, or a login for the same address could
        // fill a second slot.
        const win::Lock lock{m_tableLock};
        device = nullptr;
        for (const auto& slot : m_devices)
        {
            if (slot->AddressValue() == address)
            {
                device = slot.get();
                break;
            }
        }
        // The reply's session is used only to fill a new slot; a device already in the table keeps
        // the one it has.
        if (!device)
        {
            device = FindSlotToTake(Taker::Discovery);
            if (device)
                released = device->InitFromDiscovery(address, session);
        }
    }
    CDeviceLogin::ReleaseStreams(released);
    // The lock is released by now and a login can have taken the slot for another device, so the
    // reply's address goes along with the time.
    if (device)
        device->RecordDiscovery(Clock::Seconds(), address);
}

void CConnectionManager::BroadcastDiscovery()
{
    if (CUdpChannel* udp = m_udp)
        udp->Broadcast(Discovery());
}

void CConnectionManager::MaintenanceTick()
{
    Engine().ReapIdle();
    BroadcastDiscovery();
    const int32_t now = Clock::Seconds();
    for (const auto& device : m_devices)
        device->CheckLiveness(now);
}

void CConnectionManager::UdpUpkeep()
{
    if (CUdpChannel* udp = m_udp)
    {
        udp->JoinSecondGroup();
        udp->JoinGroup();
    }
    for (const auto& device : m_devices)
    {
        if (device->NeedsUdpUpkeep())
            device->SendMedia(Heartbeat(device->Session()));
    }
    const int32_t now = Clock::Seconds();
    for (const auto& device : m_devices)
    {
        if (device->AnyUserLoggedIn())
            device->RecoverMedia(now);
    }
}

void CConnectionManager::SendHeartbeats()
{
    for (const auto& device : m_devices)
    {
        if (device->AnyUserLoggedIn())
            device->SendCommand(Heartbeat(device->Session()), kHeartbeatSendWait);
    }
}

// Tries at most one user of each device in a pass. A woken pass follows a login request and
// removes a user whose handshake fails; a pass after a timeout is quiet and keeps the user, so a
// device that is away is tried again about every 5 s.
void CConnectionManager::AsyncLoginPass(bool woken)
{
    for (const auto& device : m_devices)
    {
        if (m_stop)
            return;
        CDeviceLogin::User user;
        if (!device->FirstUserToLogIn(user))
            continue;
        const std::string name{user.name.begin(), user.name.end()};
        const std::string password{user.password.begin(), user.password.end()};
        LoginHandshake(*device, false, name.c_str(), password.c_str(), !woken);
    }
}

void CConnectionManager::MaintenanceThread()
{
    uint32_t ticks = 0;
    TickSchedule schedule{kTickPeriod};
    while (!m_stop)
    {
        const uint32_t now = Clock::Milliseconds();
        if (schedule.TakeTick(now))
        {
            MaintenanceTick();
            // Ticks count from 0, so the first one does everything. After that the UDP upkeep
            // comes every second tick, 10 s apart, and heartbeats every fourth, 20 s apart.
            if (ticks % 2 == 0)
                UdpUpkeep();
            if (ticks % 4 == 0)
                SendHeartbeats();
            ++ticks;
            continue;
        }
        // Only what is left of the period, so that ticks stay 5 s apart and heartbeats within the idle limit.
        if (HANDLE stop = m_client.StopEvent())
            WaitWithMessages(stop, Clock::RealSpan(schedule.Left(now)));
        // While the client is stopping, a stop event that stays set makes the wait above return at
        // once; these 10 ms keep the loop from spinning until m_stop is set.
        if (m_client.Stopping())
            WaitForSingleObject(m_wake.Get(), 10);
    }
}

void CConnectionManager::AsyncLoginThread()
{
    while (!m_stop)
    {
        HANDLE handles[] = {m_client.StopEvent(), m_wake.Get()};
        const DWORD waited = WaitForMultipleObjects(2, handles, FALSE, Clock::RealSpan(kLoginPassPeriod));
        if (m_stop)
            return;
        if (m_client.Stopping())
        {
            WaitForSingleObject(m_wake.Get(), 10);
            continue;
        }
        // A timeout gives a quiet retry pass. With both events set the wait reports the lower
        // index, so the stop event goes before a wake.
        AsyncLoginPass(waited == WAIT_OBJECT_0 + 1);
    }
}

} // namespace kaer
