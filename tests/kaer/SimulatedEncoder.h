#pragma once

// A Kaer encoder for tests, written from the wire tables: it answers login, logout and the video-size query on its
// command connection, streams media on the connection that asks for it, answers by UDP, and fails on demand.

#include "tests/support/Support.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace test
{

/// One media packet as a device sends it: a 12-byte header and a payload that begins with 00 00 00 01.
Bytes KaerPacket(uint16_t frame, uint16_t packet, uint32_t seconds, uint8_t hundredths, uint8_t type,
                 const Bytes& payload);

struct KaerFrame
{
    Bytes packets; ///< the frame's packets back to back
    Bytes joined;  ///< what a channel's data callback hands on for it: first header, all payloads
    bool key;
};

/// H.264 (Annex B) cut into frames of one packet per NAL unit, at 25 frames a second from `firstSecond`.
std::vector<KaerFrame> KaerVideoFrames(const Bytes& annexB, uint32_t firstSecond = 100);
/// µ-law in packets of 320 samples (type 12), interleaved at their time into the video when both are given.
std::vector<Bytes> KaerAudioPackets(const Bytes& muLaw, uint32_t firstSecond = 100);

/// The test clip (kaer.h264, kaer.ul) as a device sends it: after each video frame, the audio packet of its time.
struct KaerClip
{
    explicit KaerClip(uint32_t firstSecond = 100);
    /// The first `frames` frames with their audio, back to back, or one burst a frame.
    Bytes Stream(size_t frames) const;
    std::vector<Bytes> Bursts(size_t frames) const;

    std::vector<KaerFrame> video;
    std::vector<Bytes> audio;
};

class SimulatedEncoder
{
public:
    enum class LoginFault
    {
        None,
        Status5,
        Status6,
        Status7,
        Status99,
        WrongCommand,
        TenBytes,
        Silent
    };

    explicit SimulatedEncoder(std::string address = "127.0.0.1", uint16_t session = 0x4321, uint8_t channels = 1,
                              uint8_t sizeCode = 2);
    ~SimulatedEncoder();

    const std::string& Address() const { return m_address; }
    uint16_t Session() const { return m_session; }

    /// The user and password that log in (an empty user: any user with the password); others get status 6.
    void SetCredentials(std::string user, std::string password);
    void SetLoginFault(LoginFault fault) { m_loginFault = fault; }
    /// What a receive request that switches video on starts streaming: these bytes, cut into media messages whose
    /// chunks take the given sizes in turn (at most 4085 bytes each).
    void SetMedia(Bytes stream, std::vector<size_t> chunkSizes);
    /// The same for bursts sent `interval` ms apart, as a live encoder sends one frame after another; the cutting
    /// runs on across bursts.
    void SetMedia(std::vector<Bytes> bursts, std::vector<size_t> chunkSizes, DWORD interval);
    /// Streams by UDP datagrams to the client's port 8000 instead of the media connection.
    void SetUdpMedia(bool udp) { m_udpMedia = udp; }
    /// Goes on streaming after a request that switches video off, as a faulty device does.
    void SetIgnoreStops(bool ignore) { m_ignoreStops = ignore; }

    /// Drops every connection and forgets every login, as a device that reboots; takes connections again after.
    void Reboot();
    /// A discovery reply to the client's UDP port, as if it had broadcast.
    void AnswerDiscovery() const;
    /// A time request on the command connection.
    void RequestTime();

    int Logins() const { return m_logins; }
    int Logouts() const { return m_logouts; }
    int Heartbeats() const { return m_heartbeats; }
    int Streams() const { return m_streams; }
    std::vector<Bytes> ReceiveRequests() const;
    std::optional<Bytes> LastLogin() const;
    std::optional<Bytes> LastTimeAnswer() const;
    /// Some connection is sending media.
    bool Streaming() const { return m_streaming > 0; }
    /// Sends `bytes` raw on the command connection.
    void SendOnCommand(const Bytes& bytes);

private:
    void Accept();
    void Serve(SOCKET socket);
    /// Streams the media from `firstAt` in the first burst on; the first message went already when it is not 0.
    void Stream(SOCKET socket, uint8_t channel, std::atomic<bool>& streaming, size_t firstAt);
    /// The media message `turn` of a stream, the next `size` bytes (at most) of `media` from `at`, which moves on.
    Bytes MediaMessage(const Bytes& media, size_t& at, size_t size, size_t turn, uint8_t channel) const;
    void CloseAll();

    const std::string m_address;
    const uint16_t m_session;
    const uint8_t m_channels;
    const uint8_t m_sizeCode;
    win::Winsock m_winsock;
    win::Socket m_listener;
    std::atomic<LoginFault> m_loginFault{LoginFault::None};
    std::atomic<bool> m_udpMedia{false};
    std::atomic<bool> m_ignoreStops{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_logins{0}, m_logouts{0}, m_heartbeats{0}, m_streams{0};
    std::atomic<int> m_streaming{0}; ///< streams running
    mutable std::mutex m_lock;
    std::string m_user = "admin", m_password = "1234";
    std::vector<Bytes> m_media;
    std::vector<size_t> m_chunkSizes{1000};
    DWORD m_interval = 0;
    std::vector<SOCKET> m_open;
    SOCKET m_command = INVALID_SOCKET;
    std::vector<Bytes> m_receiveRequests;
    std::optional<Bytes> m_lastLogin, m_lastTime;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace test
