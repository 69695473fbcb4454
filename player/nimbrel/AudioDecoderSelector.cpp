/*
 * Owns at most one audio decoder and forwards calls to it. SelectAudioDecoder picks the class by
 * stream type; until it succeeds, the forwarding calls return -1. A change of type discards the
 * old decoder with its buffered input.
 */
#include "player/nimbrel/AudioDecoderSelector.h"

#include "player/nimbrel/AudioDecoders.h"
#include "win/FaultGuard.h"

namespace
{

AudioStreamDecoder* BuildAudioDecoder(unsigned type, int inputMode)
{
    switch (type)
    {
    case NB_AUDIO_VOICE_ALAW:
        return new HiVoiceDecoder{VOICE_MODE_ALAW};
    case NB_AUDIO_VOICE_MULAW:
        return new HiVoiceDecoder{VOICE_MODE_MULAW};
    case NB_AUDIO_MPEG:
        return new Mp3Decoder;
    case NB_AUDIO_CODEC_LIBRARY:
        // The only decoder here that depends on the input mode.
        return new PacketAudioDecoder{inputMode == NB_INPUT_STREAM};
    default:
        return nullptr;
    }
}

} // namespace

int AudioDecoderSelector::SelectAudioDecoder(unsigned type, int inputMode)
{
    // Only the type is compared, so inputMode counts just when a decoder is built.
    if (m_present && m_type == type)
        return 0;
    // Destroyed before the build, so a failed build leaves no decoder and m_present false.
    DestroyAudioDecoder();
    AudioStreamDecoder* decoder = nullptr;
    // Catches a codec library or a function that cannot be loaded, and a fault inside a library's start-up.
    if (!win::FaultGuard([&] { decoder = BuildAudioDecoder(type, inputMode); }) || !decoder)
        return -1;
    // Ownership passes to m_decoder only after the guarded build has returned a decoder.
    m_decoder.reset(decoder);
    m_present = true;
    m_type = type;
    return 0;
}

int AudioDecoderSelector::DestroyAudioDecoder()
{
    m_decoder.reset();
    m_present = false;
    return 0;
}

int AudioDecoderSelector::ResetAudioDecoder()
{
    if (!m_decoder)
        return -1;
    m_decoder->reset();
    return 0;
}

int AudioDecoderSelector::InputAudioDecoder(const char* data, unsigned length)
{
    return m_decoder ? m_decoder->input(data, length) : -1;
}

int AudioDecoderSelector::InputAudioFrameDecoder(const char* data, unsigned length)
{
    return m_decoder ? m_decoder->inputFrame(data, length) : -1;
}

int AudioDecoderSelector::DecodeAudioDecoder(DecodedAudio* out, char* pcm, unsigned* length)
{
    return m_decoder ? m_decoder->decode(out, pcm, length) : -1;
}

int AudioDecoderSelector::ConsumeAudioDecoder()
{
    if (!m_decoder)
        return -1;
    m_decoder->consume();
    return 0;
}
