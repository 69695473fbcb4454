#pragma once

// A scripted streaming server for the server drivers, written from the wire tables of its protocol. Every message is
// a 24-byte header (int32 kind, uint32 length, int64 time, int32 sync, 4 bytes of 0) and a payload; a command (kind
// 1002) carries a 16-byte header (int32 number, int32 data length, int32 p1, int32 p2) and its data.
//
// A test either plays the server's side itself, one command at a time through a ServerSession, or lets a
// ScriptedServer play a whole session on its own thread:
//
//     test::ScriptedServer server{{.audio = ..., .video = ...}, frames};
//     test::Plugin driver{"KRDriver-KR01-1.dll"};
//     driver.Open(test::Connection("127.0.0.1", server.Port()));
//     driver.Send(DRV_MSG_START);   // the server sends the frames now

#include "tests/support/Host.h"
#include "win/Thread.h"

#include <atomic>
#include <memory>
#include <optional>

namespace test
{

constexpr int32_t kCommandKind = 1002;

/// Command numbers, as the protocol's table gives them.
enum : int32_t
{
    kGetAudioType = 1001,
    kAudioType = 1002,
    kGetVideoType = 1003,
    kVideoType = 1004,
    kAck = 1005,
    kStreams = 1006,
    kGetConnection = 1009,
    kConnection = 1010,
    kMulticastAck = 1015,
    kDecoderGuid = 1016,
    kPtzControl = 1017,
    kPtzTransparent = 1018,
    kPtzSpeed = 1019,
    kStart = 1111,
    kStop = 1112,
    kKeyFrame = 1113,
    kMulticast = 1114,
};

/// One command as the client put it on the wire.
struct ClientCommand
{
    Bytes wire; ///< all of it, outer header first
    int32_t number;
    int32_t p1;
    int32_t p2;
    Bytes data;
};

/// The bytes of one message.
Bytes ServerMessage(int32_t kind, std::span<const uint8_t> payload, int64_t time = 0, int32_t sync = 0);
Bytes ServerCommand(int32_t number, int32_t p1 = 0, int32_t p2 = 0, std::span<const uint8_t> data = {});
/// What a client's command must look like, byte for byte.
Bytes ExpectedClientCommand(int32_t number, int32_t p1 = 0, int32_t p2 = 0, std::span<const uint8_t> data = {});
/// A media type as the server describes it: its 72-byte record in the 32-bit layout, then the format block.
Bytes WireMediaType(const AM_MEDIA_TYPE& type);
/// The 68 bytes of a multicast announcement.
Bytes WireAnnouncement(const std::string& group, int32_t port, const std::string& localIp);

/// The server's end of one connection.
class ServerSession
{
public:
    explicit ServerSession(win::Socket socket) : m_socket{std::move(socket)} {}

    void Send(std::span<const uint8_t> bytes) const;
    void SendCommand(int32_t number, int32_t p1 = 0, int32_t p2 = 0, std::span<const uint8_t> data = {}) const
    {
        Send(ServerCommand(number, p1, p2, data));
    }
    void SendMedia(int32_t kind, std::span<const uint8_t> payload, int64_t time = 0, int32_t sync = 1) const
    {
        Send(ServerMessage(kind, payload, time, sync));
    }

    /// The client's next command; nothing when the client closed, or when none came before the deadline.
    std::optional<ClientCommand> Receive(std::chrono::milliseconds deadline = std::chrono::seconds{20}) const;
    /// The next command, which must be `number`; a test failure otherwise.
    ClientCommand Expect(int32_t number) const;
    /// True when a command, or the client's close, is waiting.
    bool Pending(std::chrono::milliseconds deadline) const;
    /// True once the client has closed its end.
    bool ClosedByClient(std::chrono::milliseconds deadline = std::chrono::seconds{20}) const;
    /// Ends the connection: in order, or with a reset as a broken link would.
    void Close(bool reset = false);

private:
    bool ReceiveExact(uint8_t* data, size_t size, std::chrono::milliseconds deadline) const;

    win::Socket m_socket;
};

/// Listens on 127.0.0.1.
class StreamingServer
{
public:
    /// Port 0 takes a free one.
    explicit StreamingServer(uint16_t port = 0);
    uint16_t Port() const { return m_port; }

    /// The driver first probes with a connection that it closes at once; this takes that one and gives the next.
    /// Null when none came before the deadline.
    std::unique_ptr<ServerSession> Accept(std::chrono::milliseconds deadline = std::chrono::seconds{20});

private:
    win::Socket Next(std::chrono::milliseconds deadline);

    win::Winsock m_winsock;
    win::Socket m_listener;
    uint16_t m_port = 0;
};

/// What a server says about its streams during Open.
struct StreamScript
{
    std::optional<win::MediaType> audio;
    std::optional<win::MediaType> video;
    /// Sent as command 1016 when set.
    std::optional<GUID> decoderGuid;
    /// Sent as command 1114 with p1 = 1 and this announcement when set, else with p1 = 0.
    std::optional<Bytes> announcement;
    /// False: the server sends no command 1114 at all, as some do.
    bool multicastCommand = true;
    /// Which streams command 1006 announces; by default those that have a type.
    std::optional<int32_t> streams;

    int32_t Streams() const { return streams.value_or((audio ? 1 : 0) | (video ? 2 : 0)); }
};

/// Plays the Open exchange as the server's side: 1009, 1006, 1016 and 1114 (as the script has them), then the media
/// types, checking every answer byte for byte (the connection block too, when given). `multicastBuild` chooses the
/// answers that the "KR01-2" build gives.
void ServeOpen(const ServerSession& session, const StreamScript& script, const ConnectionBlock* connection,
               bool multicastBuild);

/// A whole session on its own thread: the Open exchange, then the frames once the client has sent start and key
/// frame, then nothing until the client closes.
class ScriptedServer
{
public:
    ScriptedServer(StreamScript script, std::vector<Frame> frames, bool multicastBuild = false);
    ~ScriptedServer();

    uint16_t Port() const { return m_server.Port(); }
    ConnectionBlock Connection() const { return test::Connection("127.0.0.1", Port()); }
    /// True once every frame was sent.
    bool FramesSent() const { return m_framesSent; }

private:
    void Run();

    StreamingServer m_server;
    const StreamScript m_script;
    const std::vector<Frame> m_frames;
    const bool m_multicastBuild;
    std::atomic<bool> m_framesSent = false;
    std::atomic<bool> m_stopping = false;
    win::Thread m_thread;
};

} // namespace test
