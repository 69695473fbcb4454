#pragma once

#include "drivers/base/BaseDriver.h"
#include "drivers/base/RingBuffer.h"
#include "plugin/WorkerThread.h"
#include "win/Socket.h"

#include <array>

/// Hands on the bytes of a UDP multicast stream unread, as video frames of at most 8 KiB. Its media types describe
/// what the transport-stream decoder makes of them.
class CMulticastDriver final : public CBaseDriver
{
public:
    CMulticastDriver(const DriverIdentity& identity, int32_t width, int32_t height);
    ~CMulticastDriver() override { Stop(); }

    /// Joins the group, and fails unless a datagram arrives within 100 ms.
    int32_t Open(const ConnectionBlock& connection, int32_t* error) override;
    /// Ends reception; what was received is still delivered until Stop.
    int32_t Close() override;
    int32_t Start() override;
    /// Also closes, so the next Start needs a new Open.
    int32_t Stop() override;
    int32_t RequestKeyFrame() override { return PLUGIN_OK; }

private:
    void BuildMediaTypes(int32_t width, int32_t height);
    static int32_t __stdcall ReceiveProc(void* user, int32_t parameter);
    static int32_t __stdcall DeliverProc(void* user, int32_t parameter);

    win::Winsock m_winsock{MAKEWORD(1, 1)};
    win::SharedSocket m_socket;
    std::array<uint8_t, 0x8000> m_datagram; ///< the receiver thread's
    CRingBuffer m_ring{0x100000};
    std::array<uint8_t, 0x2000> m_block; ///< the delivery thread's
    bool m_running = false;
    CWorkerThread m_receiver;
    CWorkerThread m_delivery;
};
