#pragma once

#include "codecs/av/Resampler.h"
#include "codecs/mpeg2_ts/Mpeg2Ts.h"
#include "decoders/base/BaseDecoder.h"
#include "decoders/ts/AudioFrames.h"
#include "decoders/ts/PacketRepeats.h"
#include "decoders/ts/PictureStamps.h"
#include "decoders/ts/StreamClock.h"
#include "player/nimbrel/Nimbrel.h"
#include "win/CriticalSection.h"
#include "win/Guarded.h"

#include <atomic>
#include <deque>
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
/// Each stream's time starts at 0 at its first delivered frame and follows the stream's own stamps (StreamClock).
/// One programme is followed (mpeg2_ts); when the followed streams change, the player's decoders start afresh.
/// A PES packet of video that lost a piece is not decoded, nor a sound frame that lost one. Sound is delivered in
/// the format of the audio type, converted where the stream's differs, within DEC_MSG_INPUT on the host's thread;
/// pictures on the player's decoding thread.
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

    /// The PES header that starts a packet's payload.
    struct PesStart
    {
        std::span<const uint8_t> bytes; ///< the elementary-stream bytes after it in this packet
        std::optional<int64_t> stamp;
        size_t length = 0; ///< of its elementary-stream bytes in all, as the header says; 0 for unbounded
    };

    /// What the player's MPEG-2 decoder will make of the pictures it is fed, so that the stamps of pictures that
    /// never come out are not kept: nothing before a sequence header, and no B picture of an open group that has
    /// not had two reference pictures since the decoder started.
    struct PictureOutlook
    {
        struct Picture
        {
            bool comesOut;
            bool reference;
        };
        bool sequence = false;
        bool closedGroup = false;
        int references = 0;
        /// The pictures in `bytes`, in stream order; `ended` tells whether a sequence ends after them.
        std::vector<Picture> TakeIn(std::span<const uint8_t> bytes, bool& ended);
    };

    void Parse();
    /// Nothing for a PES header that cannot be read.
    static std::optional<PesStart> ReadPesStart(const TsPacketInfo& packet, StampUnwrapper& stamps);
    void TakeVideo(const TsPacketInfo& packet);
    void TakeAudio(const TsPacketInfo& packet);
    /// Feeds the PES packet of video that has been collected whole, with its stamp.
    void FinishVideoPes();
    /// Other streams are followed: what the player holds of the old ones goes.
    void StartOver();
    /// Drops what was collected of the streams followed so far; the player is stopped.
    void ForgetStreams();
    /// `block` in the announced format, converted where it differs.
    std::span<const uint8_t> Convert(const DecodedAudio& block);

    static void OnVideoDecoded(const DecodedFrame* picture, void* self);
    static void OnAudioDecoded(const DecodedAudio* block, void* self);

    std::unique_ptr<void, PlayerDeleter> m_player;
    win::Guarded<std::shared_ptr<Picture>> m_picture;

    // The input side: the host's thread.
    std::vector<uint8_t> m_input; ///< transport-stream bytes not yet parsed
    size_t m_fill = 0;
    TsPacketInfo m_packet{};
    uint32_t m_streams = 0; ///< the streams that the player was fed from
    PacketRepeats m_repeats;
    bool m_inVideoPes = false;
    std::vector<uint8_t> m_videoPes; ///< the elementary bytes of the PES packet of video being collected
    std::optional<int64_t> m_videoPesStamp;
    size_t m_videoPesLength = 0;
    PictureOutlook m_outlook;
    StampUnwrapper m_videoStamps;
    StampUnwrapper m_audioStamps;
    bool m_inAudioPes = false;
    AudioFrames m_audioFrames;
    std::deque<std::optional<int64_t>> m_audioFrameStamps; ///< of the sound frames fed and not yet decoded
    StreamClock m_audioClock;
    std::optional<av::SoundFormat> m_soundFormat; ///< announced by the audio type; none: the stream's own
    std::unique_ptr<av::Resampler> m_resampler;

    // Shared by the two threads.
    win::CriticalSection m_stampsLock; ///< guards m_pictureStamps
    PictureStamps m_pictureStamps;
    std::atomic<bool> m_audioSeen = false;
    std::atomic<bool> m_videoSeen = false;
    std::atomic<bool> m_videoRebase = false; ///< the video clock is to take the next stamp as a new reference

    // The decoding thread's.
    StreamClock m_videoClock;
};
