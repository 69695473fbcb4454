/*
 * Plays the device side of the protocol over real sockets, and cuts a recorded clip into the
 * packets such a device sends. One thread accepts connections, and each connection gets a thread
 * that reads requests and answers them. A media request adds a further thread that sends the
 * stream in chunks of chosen sizes. Media settings, recorded requests and the list of open sockets
 * are shared between these threads and the test under one lock. On destruction the sockets are
 * shut down first, so that blocked threads wake up and can be joined.
 */
#include "tests/kaer/SimulatedEncoder.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

namespace test
{
namespace
{

constexpr uint16_t kDevicePort = 22616;
// Discovery replies and UDP media are sent to this port on the local machine.
constexpr uint16_t kClientPort = 8000;
// A message holds at most 4096 bytes, of which ten are the header and one is the channel number
// before the media.
constexpr size_t kLargestChunk = 4096 - 11;

// Writes the low byte first. The caller must have made room for four bytes from `at`.
void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

/// A message of the protocol: lead byte, command, total length, session, then the body.
Bytes Message(uint8_t command, uint16_t session, const Bytes& body)
{
    Bytes message(10, 0);
    message[0] = 0xFF;
    message[1] = command;
    Put32(message, 2, static_cast<uint32_t>(10 + body.size()));
    Put32(message, 6, session);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

// send may take only part of the data, so the rest is offered again until all is gone or the
// connection fails.
bool SendAll(SOCKET socket, const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        const int n =
            send(socket, reinterpret_cast<const char*>(bytes.data() + sent), static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A size of 0 succeeds without touching the socket. Serve needs that for messages that consist of
// a header alone.
bool ReceiveAll(SOCKET socket, uint8_t* data, size_t size)
{
    size_t got = 0;
    while (got < size)
    {
        const int n = recv(socket, reinterpret_cast<char*>(data + got), static_cast<int>(size - got), 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Brings a configured name into the form it has on the wire, so it can be compared with the
// login's bytes: "pw" becomes "pw" and six spaces.
std::string Padded(const std::string& text)
{
    std::string field = text.substr(0, 8);
    field.resize(8, ' ');
    return field;
}

/// Offsets of the NAL units of an Annex B stream, each with the start code that leads it.
std::vector<Bytes> NalUnits(const Bytes& annexB)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annexB.size(); ++i)
    {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1)
        {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k)
    {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annexB.size();
        // Before a four-byte start code the search above stops one zero late, which leaves that
        // zero at the end of the previous unit. Trailing zeros are not part of a NAL unit, so they
        // are cut here, and each unit gets a four-byte start code of its own.
        while (end > starts[k] && annexB[end - 1] == 0)
            --end;
        Bytes unit{0, 0, 0, 1};
        unit.insert(unit.end(), annexB.begin() + static_cast<ptrdiff_t>(starts[k]),
                    annexB.begin() + static_cast<ptrdiff_t>(end));
        units.push_back(std::move(unit));
    }
    return units;
}

} // namespace

// Builds the 12-byte block header and appends the payload. The size field has 16 bits and counts
// the payload only, without the header.
Bytes KaerPacket(uint16_t frame, uint16_t packet, uint32_t seconds, uint8_t hundredths, uint8_t type,
                 const Bytes& payload)
{
    Bytes bytes(12, 0);
    bytes[0] = static_cast<uint8_t>(frame);
    bytes[1] = static_cast<uint8_t>(frame >> 8);
    bytes[2] = static_cast<uint8_t>(packet);
    bytes[3] = static_cast<uint8_t>(packet >> 8);
    Put32(bytes, 4, seconds);
    bytes[8] = hundredths;
    bytes[9] = type;
    bytes[10] = static_cast<uint8_t>(payload.size());
    bytes[11] = static_cast<uint8_t>(payload.size() >> 8);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<KaerFrame> KaerVideoFrames(const Bytes& annexB, uint32_t firstSecond)
{
    std::vector<KaerFrame> frames;
    std::vector<Bytes> pending;
    uint16_t packetNumber = 0;
    // Parameter sets and other units ahead of a slice wait in `pending` and go out with the frame
    // that the slice completes. Units after the last slice belong to no frame and are dropped.
    for (Bytes& unit : NalUnits(annexB))
    {
        // Read before the unit is moved away on the next line. Byte 4 is the first after the start
        // code, and its low five bits are the H.264 unit type, where 1 and 5 are slices.
        const uint8_t type = unit[4] & 0x1F;
        pending.push_back(std::move(unit));
        if (type != 1 && type != 5)
            continue;
        // A slice ends the access unit: one slice a frame.
        const auto index = static_cast<uint32_t>(frames.size());
        // Four hundredths a frame are 25 frames a second. Index 30 gives 120, so the stamp is one
        // second after the first, plus 20 hundredths.
        const uint32_t hundredths = index * 4;
        const auto frameNumber = static_cast<uint16_t>(index + 1);
        // A frame counts as a key frame if it begins with a sequence parameter set, whose first
        // byte is 0x67 in this clip.
        KaerFrame frame{{}, {}, pending.front()[4] == 0x67};
        Bytes payloads;
        for (const Bytes& part : pending)
        {
            // The packet number runs on from frame to frame and the frame number changes only with
            // the frame, so a receiver can tell a lost packet from a new frame.
            const Bytes packet = KaerPacket(frameNumber, packetNumber++, firstSecond + hundredths / 100,
                                            static_cast<uint8_t>(hundredths % 100), 0, part);
            frame.packets.insert(frame.packets.end(), packet.begin(), packet.end());
            payloads.insert(payloads.end(), part.begin(), part.end());
        }
        // What the driver should deliver for this frame: a single header over all units, with the
        // frame number in the place of the packet number as well.
        frame.joined = KaerPacket(frameNumber, frameNumber, firstSecond + hundredths / 100,
                                  static_cast<uint8_t>(hundredths % 100), 0, payloads);
        frames.push_back(std::move(frame));
        pending.clear();
    }
    return frames;
}

std::vector<Bytes> KaerAudioPackets(const Bytes& muLaw, uint32_t firstSecond)
{
    std::vector<Bytes> packets;
    // 320 samples at 8000 a second last 40 ms, which matches one video frame. A shorter rest at
    // the end of the file is left out.
    for (size_t at = 0, index = 0; at + 320 <= muLaw.size(); at += 320, ++index)
    {
        Bytes payload{0, 0, 0, 1};
        payload.insert(payload.end(), muLaw.begin() + static_cast<ptrdiff_t>(at),
                       muLaw.begin() + static_cast<ptrdiff_t>(at + 320));
        const auto hundredths = static_cast<uint32_t>(index * 4);
        packets.push_back(KaerPacket(static_cast<uint16_t>(index), static_cast<uint16_t>(index),
                                     firstSecond + hundredths / 100, static_cast<uint8_t>(hundredths % 100), 12,
                                     payload));
    }
    return packets;
}

// Picture and sound start from the same second, so video frame i and audio packet i carry the same
// stamp.
KaerClip::KaerClip(uint32_t firstSecond)
    : video{KaerVideoFrames(ReadMedia("kaer.h264"), firstSecond)}, audio{KaerAudioPackets(ReadMedia("kaer.ulaw"),
                                                                                          firstSecond)}
{
}

// Burst i holds all packets of video frame i and then audio packet i, so erasing one burst loses
// both. Asking for more frames than the clip has gives the whole clip.
std::vector<Bytes> KaerClip::Bursts(size_t frames) const
{
    std::vector<Bytes> bursts;
    for (size_t i = 0; i < frames && i < video.size(); ++i)
    {
        Bytes burst = video[i].packets;
        if (i < audio.size())
            burst.insert(burst.end(), audio[i].begin(), audio[i].end());
        bursts.push_back(std::move(burst));
    }
    return bursts;
}

Bytes KaerClip::Stream(size_t frames) const
{
    Bytes stream;
    for (const Bytes& burst : Bursts(frames))
        stream.insert(stream.end(), burst.begin(), burst.end());
    return stream;
}

SimulatedEncoder::SimulatedEncoder(std::string address, uint16_t session, uint8_t channels, uint8_t sizeCode)
    : m_address{std::move(address)}, m_session{session}, m_channels{channels}, m_sizeCode{sizeCode}
{
    m_listener.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    win::SetSocketOption(m_listener.Get(), SOL_SOCKET, SO_REUSEADDR, TRUE);
    in_addr local{};
    inet_pton(AF_INET, m_address.c_str(), &local);
    // The acceptor thread starts only once the socket listens. A client can therefore connect as
    // soon as the constructor returns, and a failure here leaves no thread behind.
    if (!win::Bind(m_listener.Get(), local.s_addr, kDevicePort) || listen(m_listener.Get(), 8) != 0)
        throw std::runtime_error{"the simulated encoder cannot listen"};
    m_acceptor = std::thread{[this] { Accept(); }};
}

SimulatedEncoder::~SimulatedEncoder()
{
    // The order matters. The flag stops a connection accepted at the last moment, closing the
    // listener ends Accept, and shutting down the sockets wakes the readers. The acceptor is
    // joined first because it adds to `m_threads`, which must not change during the loop.
    m_stop = true;
    m_listener.Reset();
    CloseAll();
    m_acceptor.join();
    for (std::thread& thread : m_threads)
        thread.join();
}

void SimulatedEncoder::SetCredentials(std::string user, std::string password)
{
    const std::lock_guard lock{m_lock};
    m_user = std::move(user);
    m_password = std::move(password);
}

void SimulatedEncoder::SetMedia(Bytes stream, std::vector<size_t> chunkSizes)
{
    SetMedia(std::vector<Bytes>{std::move(stream)}, std::move(chunkSizes), 0);
}

// A running stream works on copies, so new media takes effect at the next start. The chunk sizes
// must not be empty or contain 0: they are used in turn, and a chunk of 0 would never move on.
void SimulatedEncoder::SetMedia(std::vector<Bytes> bursts, std::vector<size_t> chunkSizes, DWORD interval)
{
    const std::lock_guard lock{m_lock};
    m_media = std::move(bursts);
    m_chunkSizes = std::move(chunkSizes);
    m_interval = interval;
}

void SimulatedEncoder::CloseAll()
{
    const std::lock_guard lock{m_lock};
    // Only shut down, not closed: this wakes the thread that waits in recv, and that thread closes
    // the socket itself. Closing it here too could hit a handle that has since been given to
    // another socket.
    for (const SOCKET socket : m_open)
        shutdown(socket, SD_BOTH);
    m_command = INVALID_SOCKET;
}

void SimulatedEncoder::Reboot()
{
    // The listener stays open, so clients can connect again at once. The counters and recorded
    // requests stay as well.
    CloseAll();
}

void SimulatedEncoder::AnswerDiscovery() const
{
    Bytes body(4);
    in_addr address{};
    inet_pton(AF_INET, m_address.c_str(), &address);
    // inet_pton leaves the address in network order, which is the order the message wants, so its
    // bytes are copied as they are.
    std::memcpy(body.data(), &address, 4);
    UdpSender{"127.0.0.1", kClientPort}.Send(Message(0x49, m_session, body));
}

void SimulatedEncoder::RequestTime()
{
    SendOnCommand(Message(0x07, m_session, {}));
}

void SimulatedEncoder::SendOnCommand(const Bytes& bytes)
{
    // The lock is held while sending, so Serve cannot close this socket in the meantime. Without a
    // command connection the message is dropped.
    const std::lock_guard lock{m_lock};
    if (m_command != INVALID_SOCKET)
        SendAll(m_command, bytes);
}

std::vector<Bytes> SimulatedEncoder::ReceiveRequests() const
{
    const std::lock_guard lock{m_lock};
    return m_receiveRequests;
}

std::optional<Bytes> SimulatedEncoder::LastLogin() const
{
    const std::lock_guard lock{m_lock};
    return m_lastLogin;
}

std::optional<Bytes> SimulatedEncoder::LastTimeAnswer() const
{
    const std::lock_guard lock{m_lock};
    return m_lastTime;
}

void SimulatedEncoder::Accept()
{
    while (!m_stop)
    {
        const SOCKET accepted = accept(m_listener.Get(), nullptr, nullptr);
        if (accepted == INVALID_SOCKET)
            return;
        // Small chunks must leave one by one. Without this TCP could hold them back and merge
        // them, and the chosen cuts would not reach the client.
        win::SetSocketOption(accepted, IPPROTO_TCP, TCP_NODELAY, TRUE);
        const std::lock_guard lock{m_lock};
        m_open.push_back(accepted);
        m_threads.emplace_back([this, accepted] { Serve(accepted); });
    }
}

// Runs for as long as one connection lives. A malformed message, a closed connection or `m_stop`
// leaves the loop for the cleanup at its end.
void SimulatedEncoder::Serve(SOCKET socket)
{
    std::thread streamer;
    std::atomic<bool> streaming{false}; ///< this connection's stream
    Bytes message(4096);
    while (!m_stop)
    {
        if (!ReceiveAll(socket, message.data(), 10))
            break;
        uint32_t length = 0;
        std::memcpy(&length, message.data() + 2, 4);
        if (message[0] != 0xFF || length < 10 || length > 4096 || !ReceiveAll(socket, message.data() + 10, length - 10))
            break;
        const uint8_t command = message[1];
        // A copy, because the buffer is filled again by the next message.
        const Bytes received{message.begin(), message.begin() + length};
        if (command == 0x44 && length == 27)
        {
            // A unique_lock, so that it can be released before the reply is sent.
            std::unique_lock lock{m_lock};
            m_command = socket;
            m_lastLogin = received;
            // A logout is counted and gets no reply.
            if (received[26] == 1)
            {
                ++m_logouts;
                continue;
            }
            ++m_logins;
            // With no user set, any name is accepted, but the password must still match.
            const bool known =
                (m_user.empty() || std::string(received.begin() + 10, received.begin() + 18) == Padded(m_user)) &&
                std::string(received.begin() + 18, received.begin() + 26) == Padded(m_password);
            lock.unlock();
            // The login is already counted here, so it shows in the count even when the fault
            // leaves it unanswered.
            const LoginFault fault = m_loginFault;
            uint8_t status = known ? 13 : 6;
            switch (fault)
            {
            // `continue` goes on to the next message of the connection, which stays open. The
            // client sees silence, not a disconnect.
            case LoginFault::Silent:
                continue;
            case LoginFault::TenBytes:
                SendAll(socket, Message(0x44, m_session, {}));
                continue;
            case LoginFault::WrongCommand:
                SendAll(socket, Message(0x45, m_session, {13, m_channels}));
                continue;
            case LoginFault::Status5:
                status = 5;
                break;
            case LoginFault::Status6:
                status = 6;
                break;
            case LoginFault::Status7:
                status = 7;
                break;
            case LoginFault::Status99:
                status = 99;
                break;
            case LoginFault::None:
                break;
            }
            SendAll(socket, Message(0x44, m_session, {status, m_channels}));
        }
        else if (command == 0x4F)
            SendAll(socket, Message(0x4F, m_session, {received[10], 13, m_sizeCode}));
        else if (command == 0x03)
            ++m_heartbeats;
        else if (command == 0x07)
        {
            const std::lock_guard lock{m_lock};
            m_lastTime = received;
        }
        else if (command == 0x0C && length == 15)
        {
            {
                const std::lock_guard lock{m_lock};
                m_receiveRequests.push_back(received);
            }
            // Byte 11 is 0 to switch video on and 1 to switch it off. A second request to start
            // finds the stream running and changes nothing.
            if (received[11] == 0 && !streaming)
            {
                // The previous stream may have run out by itself with its thread not yet joined.
                // Assigning to a std::thread that is still joinable ends the program.
                if (streamer.joinable())
                    streamer.join();
                streaming = true;
                ++m_streams;
                // The first message goes at once, from here, as an encoder answers; a thread sends the rest.
                size_t firstAt = 0;
                {
                    const std::lock_guard lock{m_lock};
                    if (!m_udpMedia && !m_media.empty() && !m_media.front().empty() &&
                        !SendAll(socket, MediaMessage(m_media.front(), firstAt, m_chunkSizes.front(), 0, received[10])))
                        break;
                }
                // The channel is copied because `received` lasts only for this message.
                // `streaming` is taken by reference, since the thread is joined before Serve
                // returns.
                streamer = std::thread{[this, socket, &streaming, channel = received[10], firstAt] {
                    Stream(socket, channel, streaming, firstAt);
                }};
            }
            else if (received[11] == 1 && !m_ignoreStops)
                streaming = false;
        }
    }
    // The stream thread is joined before the lock is taken, because it takes the same lock to copy
    // its settings and would otherwise wait forever. It is also joined before the socket it sends
    // on is closed.
    streaming = false;
    if (streamer.joinable())
        streamer.join();
    const std::lock_guard lock{m_lock};
    // A login on another connection may have become the command connection since, and that one
    // must stay.
    if (m_command == socket)
        m_command = INVALID_SOCKET;
    // Closed and removed under one lock, so CloseAll never sees a handle that is already closed.
    closesocket(socket);
    std::erase(m_open, socket);
}

// Takes the next chunk from `at` and moves `at` past it. A wish for 5000 bytes is cut to 4085, or
// to what the burst has left. Even turns use command 56 and odd ones 57, so a client must accept
// both.
Bytes SimulatedEncoder::MediaMessage(const Bytes& media, size_t& at, size_t size, size_t turn, uint8_t channel) const
{
    size = std::min({size, kLargestChunk, media.size() - at});
    Bytes body{channel};
    body.insert(body.end(), media.begin() + static_cast<ptrdiff_t>(at),
                media.begin() + static_cast<ptrdiff_t>(at + size));
    at += size;
    return Message(turn % 2 ? 57 : 56, m_session, body);
}

void SimulatedEncoder::Stream(SOCKET socket, uint8_t channel, std::atomic<bool>& streaming, size_t firstAt)
{
    ++m_streaming;
    // Lowers the count on every way out of this function, including the early returns.
    const struct Done
    {
        std::atomic<int>& count;
        ~Done() { --count; }
    } done{m_streaming};
    std::vector<Bytes> bursts;
    std::vector<size_t> sizes;
    DWORD interval;
    {
        // Copied once, so that sending does not hold the lock and SetMedia cannot change a stream
        // under way.
        const std::lock_guard lock{m_lock};
        bursts = m_media;
        sizes = m_chunkSizes;
        interval = m_interval;
    }
    std::optional<UdpSender> udp;
    if (m_udpMedia)
        udp.emplace("127.0.0.1", kClientPort);
    // If Serve has already sent the first message, it used turn 0, and the chunk sizes go on from
    // turn 1. Over UDP nothing has been sent yet and `firstAt` is 0.
    size_t turn = firstAt ? 1 : 0;
    for (size_t burst = 0; burst < bursts.size(); ++burst)
    {
        const Bytes& media = bursts[burst];
        // Only the first burst starts in the middle. A chunk never reaches into the next burst, so
        // the pause between bursts falls between frames.
        for (size_t at = burst == 0 ? firstAt : 0; at < media.size(); ++turn)
        {
            if (!streaming || m_stop)
                return;
            const Bytes message = MediaMessage(media, at, sizes[turn % sizes.size()], turn, channel);
            if (udp)
            {
                udp->Send(message);
                Sleep(turn % 8 == 0 ? 1 : 0); // a datagram socket's queue is short
            }
            else if (!SendAll(socket, message))
                return;
        }
        if (interval)
            Sleep(interval);
    }
    // The stream has run out: the next request that switches video on starts it again.
    streaming = false;
}

} // namespace test
