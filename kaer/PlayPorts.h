#pragma once

#include "kaer/VaVode.h"
#include "win/CriticalSection.h"

#include <array>
#include <atomic>
#include <memory>

namespace kaer
{

class CDrawPictureC;
class CAudioPlayThread;
class CPlaydelayThread;

/// The 64 play ports of the client. A port's three threads are made at its first open and live until the client
/// ends; closing a port only marks it free. The ports are used inside a KaerClient::Use, and ended by ShutdownPlayer
/// while no Use is held.
class CPlayer
{
public:
    static CPlayer& Instance();

    /// Reads the frame cushion from the settings file.
    void Start(const std::string& settingsPath);
    /// Ends every port thread and waits for all of them.
    void Shutdown();

    int32_t OpenPort(int32_t* port);
    int32_t PlayPort(int32_t port);
    int32_t StopPort(int32_t port);
    int32_t ClosePort(int32_t port);
    int32_t SetSound(int32_t port, bool playing);
    int32_t SetCallbacks(int32_t port, AVC_DecodedVideoCallback video, AVC_DecodedAudioCallback audio, void* user);
    int32_t InputPortData(int32_t port, const uint8_t* data, int32_t length);

    int32_t FrameCushion() const { return m_cushion; }

private:
    struct Port
    {
        std::unique_ptr<CDrawPictureC> video;
        std::unique_ptr<CAudioPlayThread> audio;
        std::unique_ptr<CPlaydelayThread> pacing;
    };
    struct Threads
    {
        CDrawPictureC* video;
        CAudioPlayThread* audio;
        CPlaydelayThread* pacing;
    };

    CPlayer();
    ~CPlayer();

    /// Made when the library loads, as the client is.
    static CPlayer s_instance;
    int32_t FindFreePort() const;
    /// The port's threads; all null for a port outside 0 to 63.
    Threads ThreadsOf(int32_t port) const;

    std::atomic<int32_t> m_cushion;
    mutable win::CriticalSection m_lock; ///< guards the table; opening holds it throughout
    std::array<Port, kKaerPlayPorts> m_ports;
};

} // namespace kaer
