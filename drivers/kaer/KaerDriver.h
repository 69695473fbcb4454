#pragma once

#include "drivers/base/BaseDriver.h"
#include "kaer/ClientUsers.h"
#include "win/CriticalSection.h"

#include <atomic>

/// Time stamps of one kind of Kaer media: milliseconds from the low 16 bits of the packet's seconds and its
/// hundredths, extended above bit 31 by a count of every backward step.
class CKaerTimeline
{
public:
    void Reset()
    {
        m_last = 0;
        m_wraps = 0;
    }
    /// In 100-ns units, from a packet's KaerMediaHeader.
    uint64_t Next(const uint8_t* header);

private:
    uint32_t m_last = 0;
    uint32_t m_wraps = 0;
};

/// A Kaer encoder's first channel through the Kaer device client: H.264 video and µ-law audio, each block handed on
/// with its KaerMediaHeader, on the client's network thread.
class CKaerDriver final : public CBaseDriver
{
public:
    CKaerDriver();
    ~CKaerDriver() override { Close(); }

    int32_t Open(const ConnectionBlock& connection, int32_t* error) override;
    int32_t Close() override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t RequestKeyFrame() override;

private:
    static void __stdcall OnStreamData(int32_t connectId, const uint8_t* data, int32_t length, int32_t isKey,
                                       int32_t type, void* user);
    void BuildMediaTypes(uint8_t sizeCode);

    kaer::ClientUser m_client; ///< first, so that the client outlives everything below
    ConnectionBlock m_connection{};
    std::atomic<int32_t> m_connectId{-1};
    win::CriticalSection m_timeLock; ///< a second Start resets the timelines while the network thread runs
    CKaerTimeline m_audio;           ///< under m_timeLock
    CKaerTimeline m_video;           ///< under m_timeLock
};
