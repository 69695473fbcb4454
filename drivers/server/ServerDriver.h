#pragma once

#include "drivers/base/BaseDriver.h"
#include "drivers/server/CastSink.h"
#include "drivers/server/ServerProtocol.h"
#include "drivers/server/SocketClient.h"
#include "win/Event.h"

#include <memory>
#include <vector>

/// What tells the two builds apart.
struct ServerBuild
{
    const char* typeId;
    uint32_t sendQueueCapacity; ///< 0: commands go straight to the socket
    uint32_t receiveBufferSize; ///< the largest message that the server may send
    bool multicast;             ///< media may also come over multicast, through Receiver.dll
};

inline constexpr ServerBuild kServerBuilds[] = {
    {"KR01-1", 10240, 3 << 20, false},
    {"KR01-2", 0, 1 << 20, true},
};

/// The driver for the maker's streaming server. Open connects and answers the server's commands until every stream
/// that it announced has a media type; media then goes to the host unchanged, from the receive thread and, in the
/// multicast build, from each receiver's thread as well, so the frame callback may run on several threads at once.
/// There is no reconnection: after a broken link the host closes and opens again.
///
/// Open, Close, Start and Stop run one at a time, in the order the host's threads come, under one lock; Close first
/// wakes an Open that runs, so that it need not wait for it to give up.
class CServerDriver final : public CBaseDriver, private CSocketClient::Listener, private CCastSink::Handler
{
public:
    static constexpr DWORD kOpenLimitMs = 10000;
    static constexpr size_t kMaxReceivers = 10;

    CServerDriver(const DriverIdentity& identity, const ServerBuild& build);
    ~CServerDriver() override;

    /// Ends what an earlier Open and Start began, receivers included, then blocks until the exchange is complete,
    /// the link fails, Close is called, or 10 s have passed.
    int32_t Open(const ConnectionBlock& connection, int32_t* error) override;
    /// Once it has returned, nothing of the connection is left: no socket, no thread, no receiver that delivers.
    int32_t Close() override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t RequestKeyFrame() override;
    int32_t GetDecoderGuid(GUID* guid) override;

    int32_t GetPtzCaps(int32_t* caps) override { return Answer(caps, m_build.multicast ? 1 : 0); }
    int32_t SetPtzSpeed(int32_t speed) override;
    int32_t PtzControl(int32_t whole, int32_t command, int32_t preset) override;
    int32_t PtzTransparent(const uint8_t* data, int32_t length) override;

private:
    /// The Closes under way; while there is one, the event is set and an Open gives up.
    class CloseRequests
    {
    public:
        void Begin()
        {
            const win::Lock lock{m_lock};
            if (m_count++ == 0)
                m_pending.Set();
        }
        void End()
        {
            const win::Lock lock{m_lock};
            if (--m_count == 0)
                m_pending.Reset();
        }
        HANDLE Event() const { return m_pending.Get(); }
        bool Pending() const { return m_pending.Wait(0); }

    private:
        win::CriticalSection m_lock; ///< guards the count and orders the event with it
        int m_count = 0;
        win::Event m_pending{win::Event::ManualReset};
    };

    /// Under the lifecycle lock.
    bool Connect(const ConnectionBlock& connection);
    void EndConnection();

    void OnData(const DriverFrameHeader& header, ByteSpan payload) override;
    void OnError(int32_t code) override;
    void OnReply(const Command& command);
    void TakeMediaType(int32_t stream, ByteSpan data);
    bool OpenComplete() const;
    int32_t Send(int32_t number, int32_t p1 = 0, int32_t p2 = 0, ByteSpan data = {});

    void CreateReceivers();
    HRESULT StartReceivers(const Announcement& announcement);
    void SetReceiverHandler(CCastSink::Handler* handler);

    const ServerBuild m_build;
    CloseRequests m_closes;
    win::CriticalSection m_lifecycle; ///< held through Open, Close, Start and Stop
    ConnectionBlock m_connection{};   ///< written under the lifecycle lock while no receive thread runs
    std::atomic<int32_t> m_error = 0;
    win::Event m_openDone{win::Event::AutoReset}; ///< set by completion or failure
    std::atomic<bool> m_completed = false;        ///< the exchange of this connection is complete
    std::atomic<bool> m_opened = false;
    win::Guarded<GUID> m_decoderGuid;
    std::atomic<int32_t> m_multicastFlag = 0;
    win::Guarded<Announcement> m_announcement;
    std::vector<std::unique_ptr<CCastSink>> m_receivers; ///< made with the driver, on the host's thread
    CSocketClient m_client;                              ///< last: its threads call into all of the above
};
