#pragma once

#include "codecs/mpeg2_ts/Mpeg2Ts.h"
#include "decoders/base/BaseDecoder.h"
#include "decoders/ts/PictureStamps.h"
#include "decoders/ts/StreamClock.h"
#include "player/nimbrel/Nimbrel.h"
#include "win/CriticalSection.h"
#include "win/Guarded.h"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

/// The decoder for the UDP multicast drivers' streams: raw blocks of an MPEG-2 transport stream, whose MPEG-2 video
/// and MPEG audio it decodes with a stream player. Its output types are its input types, which the drivers give as
/// the decoded streams (YV12 pictures, PCM).
///
/// Nothing is delivered until both a picture and a sound block have been decoded after Start; from then on every
/// picture and every sound block goes to the host once, pictures of another size than the configured one excepted.
/// Each stream's time starts at 0 and follows the stream's own stamps (StreamClock). Sound is delivered within
/// DEC_MSG_INPUT on the host's thread, pictures on the player's decoding thread.
class CTsDecoder final : public CBaseDecoder
{
public:
    CTsDecoder();
    ~CTsDecoder() override;

    /// 101 for a video type without a whole VIDEOINFOHEADER, or with a size it cannot take; an audio type is copied
    /// as it is, and other selectors are ignored.
    int32_t SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input) override;
    int32_t Start() override;
    int32_t Stop() override;
    /// Takes transport-stream bytes cut anywhere; their kind and time are not looked at.
    int32_t Input(const FrameHeader& header, const uint8_t* data) override;

private:
    /// The configured picture and the buffer its YV12 copy is made in; replaced whole, so that the decoding thread
    /// keeps the one it took while the host configures another.
    struct Picture
    {
        int32_t width = 0;
        int32_t height = 0;
        uint32_t sampleSize = 0; ///< what a picture's header gives as its length
        int64_t duration = 0;    ///< of one picture, in 100-ns units
        std::vector<uint8_t> buffer;
    };

    struct PlayerDeleter
    {
        void operator()(void* player) const { DestroyNimbrel(player); }
    };

    /// A packet's elementary-stream bytes, and the stamp of the PES header that they follow, if it had one.
    struct Payload
    {
        std::span<const uint8_t> bytes;
        std::optional<int64_t> stamp;
    };

    void Parse();
    /// Nothing for a PES header that cannot be read.
    static std::optional<Payload> ElementaryBytes(const TsPacketInfo& packet, StampUnwrapper& stamps);
    void TakeVideo(const TsPacketInfo& packet);
    void TakeAudio(const TsPacketInfo& packet);
    void FlushVideo();

    static void OnVideoDecoded(const DecodedFrame* picture, void* self);
    static void OnAudioDecoded(const DecodedAudio* block, void* self);

    std::unique_ptr<void, PlayerDeleter> m_player;
    win::Guarded<std::shared_ptr<Picture>> m_picture;

    // The input side: the host's thread.
    std::vector<uint8_t> m_input; ///< transport-stream bytes not yet parsed
    size_t m_fill = 0;
    TsPacketInfo m_packet{};
    std::vector<uint8_t> m_videoBytes; ///< elementary video bytes for the player's next input
    StampUnwrapper m_videoStamps;
    StampUnwrapper m_audioStamps;
    std::optional<int64_t> m_audioStamp; ///< of the sound block that the next PES packet begins
    StreamClock m_audioClock;

    // Shared by the two threads.
    win::CriticalSection m_stampsLock; ///< guards m_pictureStamps
    PictureStamps m_pictureStamps;
    std::atomic<bool> m_audioSeen = false;
    std::atomic<bool> m_videoSeen = false;

    // The decoding thread's.
    StreamClock m_videoClock;
};
