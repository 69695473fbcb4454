#pragma once

#include "decoders/base/BaseDecoder.h"
#include "decoders/kaer/PlayerTimeline.h"
#include "kaer/ClientUsers.h"
#include "win/CriticalSection.h"

/// Decodes what the Kaer driver delivers (Kaer media packets with their headers) in a decode-only play port of the
/// Kaer device client. Pictures (YV12) and PCM come back on the port's decode and audio threads and go to the host
/// there, with time stamps rebuilt from the port's times.
class CKaerDecoder final : public CBaseDecoder
{
public:
    CKaerDecoder();
    /// Stops, so that the port calls back no more.
    ~CKaerDecoder() override;

    int32_t SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input) override;
    /// Opens a port and plays it; a port that this decoder still holds is stopped first.
    int32_t Start() override;
    /// Clears the callbacks, then stops and closes the port, which the decoder forgets: a second Stop and any later
    /// Input fail.
    int32_t Stop() override;
    int32_t Input(const FrameHeader& header, const uint8_t* data) override;

private:
    static void __stdcall OnVideoDecoded(int32_t port, const uint8_t* picture, int32_t size, uint32_t info,
                                         uint32_t time, void* user);
    static void __stdcall OnAudioDecoded(int32_t port, const uint8_t* wav, int32_t length, uint32_t time, void* user);

    kaer::ClientUser m_client;       ///< first, so that the client outlives everything below
    win::CriticalSection m_portLock; ///< guards m_port; held around Start and Input, never while callbacks are awaited
    int32_t m_port = -1;
    CPlayerTimeline m_video; ///< the decode thread's while started
    CPlayerTimeline m_audio; ///< the audio thread's while started
};
