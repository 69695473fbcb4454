#include "tests/support/StreamingServer.h"

#include <cstring>

namespace test
{
namespace
{

void Put(Bytes& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutGuid(Bytes& out, const GUID& guid)
{
    Put(out, guid.Data1, 4);
    Put(out, guid.Data2, 2);
    Put(out, guid.Data3, 2);
    out.insert(out.end(), guid.Data4, guid.Data4 + 8);
}

int32_t Int(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void PutText(Bytes& out, const std::string& text, size_t field)
{
    Bytes bytes(field, 0);
    std::copy_n(text.begin(), std::min(text.size(), field), bytes.begin());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool Readable(SOCKET socket, std::chrono::milliseconds deadline)
{
    fd_set readable{1, {socket}};
    const auto count = deadline.count();
    timeval limit{static_cast<long>(count / 1000), static_cast<long>(count % 1000 * 1000)};
    return select(0, &readable, nullptr, nullptr, &limit) == 1;
}

} // namespace

Bytes ServerMessage(int32_t kind, std::span<const uint8_t> payload, int64_t time, int32_t sync)
{
    Bytes message;
    Put(message, static_cast<uint32_t>(kind), 4);
    Put(message, payload.size(), 4);
    Put(message, static_cast<uint64_t>(time), 8);
    Put(message, static_cast<uint32_t>(sync), 4);
    Put(message, 0, 4);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

Bytes ServerCommand(int32_t number, int32_t p1, int32_t p2, std::span<const uint8_t> data)
{
    Bytes payload;
    Put(payload, static_cast<uint32_t>(number), 4);
    Put(payload, data.size(), 4);
    Put(payload, static_cast<uint32_t>(p1), 4);
    Put(payload, static_cast<uint32_t>(p2), 4);
    payload.insert(payload.end(), data.begin(), data.end());
    return ServerMessage(kCommandKind, payload);
}

Bytes ExpectedClientCommand(int32_t number, int32_t p1, int32_t p2, std::span<const uint8_t> data)
{
    return ServerCommand(number, p1, p2, data);
}

Bytes WireMediaType(const AM_MEDIA_TYPE& type)
{
    Bytes record;
    PutGuid(record, type.majortype);
    PutGuid(record, type.subtype);
    Put(record, static_cast<uint32_t>(type.bFixedSizeSamples), 4);
    Put(record, static_cast<uint32_t>(type.bTemporalCompression), 4);
    Put(record, type.lSampleSize, 4);
    PutGuid(record, type.formattype);
    Put(record, 0xDEADBEEF, 4); // pUnk of the server's process, which the client must not use
    Put(record, type.cbFormat, 4);
    Put(record, 0xFEEDFACE, 4); // pbFormat likewise
    record.insert(record.end(), type.pbFormat, type.pbFormat + type.cbFormat);
    return record;
}

Bytes WireAnnouncement(const std::string& group, int32_t port, const std::string& localIp)
{
    Bytes record;
    PutText(record, group, 32);
    Put(record, static_cast<uint32_t>(port), 4);
    PutText(record, localIp, 32);
    return record;
}

void ServerSession::Send(std::span<const uint8_t> bytes) const
{
    // A client that has gone makes this fail, which the tests of broken links rely on being harmless.
    for (size_t sent = 0; sent < bytes.size();)
    {
        const int size = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20));
        const int done = send(m_socket.Get(), reinterpret_cast<const char*>(bytes.data() + sent), size, 0);
        if (done <= 0)
            return;
        sent += static_cast<size_t>(done);
    }
}

bool ServerSession::ReceiveExact(uint8_t* data, size_t size, std::chrono::milliseconds deadline) const
{
    for (size_t received = 0; received < size;)
    {
        if (!Readable(m_socket.Get(), deadline))
            return false;
        const int got =
            recv(m_socket.Get(), reinterpret_cast<char*>(data + received), static_cast<int>(size - received), 0);
        if (got <= 0)
            return false;
        received += static_cast<size_t>(got);
    }
    return true;
}

std::optional<ClientCommand> ServerSession::Receive(std::chrono::milliseconds deadline) const
{
    ClientCommand command{Bytes(24)};
    if (!ReceiveExact(command.wire.data(), 24, deadline))
        return std::nullopt;
    const auto length = static_cast<uint32_t>(Int(command.wire, 4));
    EXPECT_EQ(Int(command.wire, 0), kCommandKind);
    if (length < 16 || length > (1u << 20))
    {
        ADD_FAILURE() << "a client command of " << length << " bytes";
        return std::nullopt;
    }
    command.wire.resize(24 + length);
    if (!ReceiveExact(command.wire.data() + 24, length, deadline))
        return std::nullopt;
    command.number = Int(command.wire, 24);
    command.p1 = Int(command.wire, 32);
    command.p2 = Int(command.wire, 36);
    command.data.assign(command.wire.begin() + 40, command.wire.end());
    EXPECT_EQ(static_cast<size_t>(Int(command.wire, 28)), command.data.size());
    return command;
}

ClientCommand ServerSession::Expect(int32_t number) const
{
    auto command = Receive();
    EXPECT_TRUE(command) << "no command " << number;
    if (!command)
        return {{}, 0, 0, 0, {}};
    EXPECT_EQ(command->number, number);
    return *command;
}

bool ServerSession::Pending(std::chrono::milliseconds deadline) const
{
    return Readable(m_socket.Get(), deadline);
}

void ServerSession::Close(bool reset)
{
    if (reset)
        win::SetSocketOption(m_socket.Get(), SOL_SOCKET, SO_LINGER, linger{1, 0});
    m_socket.Reset();
}

bool ServerSession::ClosedByClient(std::chrono::milliseconds deadline) const
{
    uint8_t byte;
    return Readable(m_socket.Get(), deadline) && recv(m_socket.Get(), reinterpret_cast<char*>(&byte), 1, MSG_PEEK) <= 0;
}

StreamingServer::StreamingServer(uint16_t port) : m_listener{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)}
{
    win::SetSocketOption(m_listener.Get(), SOL_SOCKET, SO_REUSEADDR, BOOL{TRUE});
    EXPECT_TRUE(win::Bind(m_listener.Get(), inet_addr("127.0.0.1"), port)) << WSAGetLastError();
    EXPECT_EQ(listen(m_listener.Get(), 8), 0);
    sockaddr_in bound{};
    int size = sizeof bound;
    getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&bound), &size);
    m_port = ntohs(bound.sin_port);
}

win::Socket StreamingServer::Next(std::chrono::milliseconds deadline)
{
    if (!Readable(m_listener.Get(), deadline))
        return {};
    return win::Socket{accept(m_listener.Get(), nullptr, nullptr)};
}

std::unique_ptr<ServerSession> StreamingServer::Accept(std::chrono::milliseconds deadline)
{
    const ServerSession probe{Next(deadline)};
    EXPECT_TRUE(probe.ClosedByClient(deadline)) << "the probe stays open";
    win::Socket connection = Next(deadline);
    if (!connection)
        return nullptr;
    return std::make_unique<ServerSession>(std::move(connection));
}

void ServeOpen(const ServerSession& session, const StreamScript& script, const ConnectionBlock* connection,
               bool multicastBuild)
{
    session.SendCommand(kGetConnection);
    const ClientCommand answer = session.Expect(kConnection);
    EXPECT_EQ(answer.data.size(), sizeof(ConnectionBlock));
    if (connection)
    {
        const auto* block = reinterpret_cast<const uint8_t*>(connection);
        EXPECT_TRUE(answer.wire == ExpectedClientCommand(kConnection, 0, 0, {block, sizeof *connection}));
    }

    const int32_t streams = script.Streams();
    session.SendCommand(kStreams, streams);
    for (const int32_t asked : {kGetAudioType, kGetVideoType})
    {
        if (streams & (asked == kGetAudioType ? 1 : 2))
        {
            EXPECT_TRUE(session.Expect(asked).wire == ExpectedClientCommand(asked));
        }
    }

    if (script.decoderGuid)
    {
        Bytes guid;
        PutGuid(guid, *script.decoderGuid);
        session.SendCommand(kDecoderGuid, 0, 0, guid);
        if (multicastBuild)
        {
            EXPECT_TRUE(session.Expect(kAck).wire == ExpectedClientCommand(kAck));
        }
    }
    if (script.multicastCommand)
    {
        session.SendCommand(kMulticast, script.announcement ? 1 : 0, 0, script.announcement.value_or(Bytes{}));
        const int32_t ack = multicastBuild ? kMulticastAck : kAck;
        EXPECT_TRUE(session.Expect(ack).wire == ExpectedClientCommand(ack));
    }

    if (script.audio)
        session.SendCommand(kAudioType, 0, 0, WireMediaType(*script.audio));
    if (script.video)
        session.SendCommand(kVideoType, 0, 0, WireMediaType(*script.video));
}

ScriptedServer::ScriptedServer(StreamScript script, std::vector<Frame> frames, bool multicastBuild)
    : m_script{std::move(script)}, m_frames{std::move(frames)}, m_multicastBuild{multicastBuild}
{
    m_thread.Start([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    m_stopping = true;
    m_thread.Join();
}

void ScriptedServer::Run()
{
    const auto session = m_server.Accept();
    if (!session)
        return;
    ServeOpen(*session, m_script, nullptr, m_multicastBuild);
    while (!m_stopping)
    {
        if (!session->Pending(std::chrono::milliseconds{50}))
            continue;
        const auto command = session->Receive();
        if (!command)
            return; // the client closed
        if (command->number != kKeyFrame || m_framesSent)
            continue;
        for (const Frame& frame : m_frames)
            session->SendMedia(frame.header.kind, frame.data, frame.header.time, frame.header.sync);
        m_framesSent = true;
    }
}

} // namespace test
