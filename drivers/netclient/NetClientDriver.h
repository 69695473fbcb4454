#pragma once

#include "drivers/base/BaseDriver.h"
#include "drivers/netclient/NetClient.h"
#include "plugin/OutsideLibrary.h"
#include "win/Event.h"

#include <chrono>
#include <string>

/// The driver for video servers behind NetClient. Open logs on and waits for the library to call back with the
/// result, at most kLogonLimit; a refused logon also goes to the host's status callback, on the library's thread.
/// Every packet goes to the host with the library's packet header in front of its payload, on the library's thread.
/// Destruction closes the driver before the library is let go.
class CNetClientDriver final : public CBaseDriver
{
public:
    static constexpr std::chrono::milliseconds kLogonLimit{10'000};

    CNetClientDriver();
    ~CNetClientDriver() override { Close(); }

    /// 100 when the server accepted the logon; the error output gets the logon's result, -1 when there was none in
    /// time. A result that comes later is still taken: a refusal reaches the status callback, and a logon that
    /// succeeds describes the streams.
    int32_t Open(const ConnectionBlock& connection, int32_t* error) override;
    /// Also wakes an Open that waits, which then fails.
    int32_t Close() override;
    /// A second Start ends the first one's reception before it starts anew.
    int32_t Start() override;
    int32_t Stop() override;
    int32_t RequestKeyFrame() override;

    int32_t GetPtzCaps(int32_t* caps) override { return Answer(caps, 1); }
    /// 1 is slow, 2 fast, anything else the middle speed.
    int32_t SetPtzSpeed(int32_t speed) override;
    /// Stop ends the last motion; with none under way it sends nothing. The library's answers are not reported.
    int32_t PtzControl(int32_t whole, int32_t command, int32_t preset) override;
    int32_t PtzTransparent(const uint8_t*, int32_t) override { return PLUGIN_FAILED; }

private:
    enum class LogonStage
    {
        Idle,
        Calling, ///< inside the library's logon call, which has not given its handle yet
        Waiting, ///< for the library's callback
    };

    static void __stdcall OnLogonStatus(int32_t, int32_t status, int32_t, void* user);
    static void __stdcall OnVideoData(const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                                      int32_t milliseconds, int32_t keyFrame, void* user);
    static void __stdcall OnAudioData(const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                                      int32_t milliseconds, int32_t keyFrame, void* user);

    /// Asks for the logon's result and acts on it; on the thread that learnt of it first.
    void CompleteLogon(int32_t handle);
    void SetMediaTypes(const NetClientStreamInfo& info);
    void Deliver(int32_t kind, const uint8_t* payload, int32_t headerLength, int32_t payloadLength,
                 int32_t milliseconds, int32_t sync) const;
    int32_t Handle() const;

    LibraryUse m_library;
    std::atomic<int32_t> m_speed;
    std::atomic<int32_t> m_lastMotion;
    /// The texts that the logon record points to; written only by Open, while no logon runs.
    ConnectionBlock m_connection{};
    std::string m_address, m_user, m_password;
    NetClientLogonInfo m_logonInfo{};
    win::Event m_logonEvent{win::Event::AutoReset};

    mutable win::CriticalSection m_lock; ///< guards the six below
    int32_t m_handle = -1;
    bool m_receiving = false; ///< from Start to Stop or Close
    LogonStage m_stage = LogonStage::Idle;
    bool m_statusEarly = false; ///< the callback came while the logon call had not returned
    bool m_closedEarly = false; ///< Close came while the logon call had not returned
    int32_t m_logonResult = -1;
};
