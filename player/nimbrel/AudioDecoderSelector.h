#pragma once

#include "player/nimbrel/AudioStreamDecoder.h"

/// Keeps the audio decoder of the stream's current type. Not locked: used by the thread that calls the audio calls.
class AudioDecoderSelector
{
public:
    /// 0 when a decoder of the same type is there (nothing changes). Otherwise destroys the present decoder and builds
    /// one for the type (2, 3 voice; 6 MPEG audio; 100 codec library, with packet headers in input mode 1); -1, and
    /// no decoder, for an unknown type or a decoder that cannot be built (a missing codec library, say).
    int SelectAudioDecoder(unsigned type, int inputMode);
    int DestroyAudioDecoder();

    /// The decoder's operations; -1 without decoder.
    int ResetAudioDecoder();
    int InputAudioDecoder(const char* data, unsigned length);
    /// One whole frame.
    int InputAudioFrameDecoder(const char* data, unsigned length);
    int DecodeAudioDecoder(DecodedAudio* out, char* pcm, unsigned* length);
    int ConsumeAudioDecoder();
    /// Whether the current block has reached the client; the mark goes with the block. False without decoder.
    bool AudioBlockReported() const { return m_decoder && m_decoder->reported(); }
    void MarkAudioBlockReported()
    {
        if (m_decoder)
            m_decoder->markReported();
    }
    /// The longest chunk the decoder can ever take; 0 without decoder.
    unsigned AudioInputCapacity() const { return m_decoder ? m_decoder->capacity() : 0; }

    bool Present() const { return m_present; }

private:
    bool m_present = false;
    unsigned m_type = 0;
    AudioDecoderPtr m_decoder;
};
