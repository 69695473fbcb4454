#pragma once

// The voice engine's calls: G.711 voice frames to 16-bit PCM at 8000 Hz, mono. Any thread may call them; one state
// belongs to one thread at a time.

#include <cstdint>

/// The caller's memory for one decoder.
constexpr int kVoiceEngineStateSize = 1024;
/// The most samples that one frame gives; the PCM buffer of a decode must hold this many.
constexpr int kVoiceEngineMaxSamples = 480;

enum VoiceEngineMode : int
{
    VOICE_MODE_ALAW = 1,
    VOICE_MODE_MULAW = 2,
};

extern "C"
{
    /// Makes `state` (kVoiceEngineStateSize bytes) a decoder of the mode; 0, or -1 for an unknown mode or a null state.
    int HI_VOICE_DecReset(void* state, int mode);

    /// Decodes one frame (its 4-byte header and the payload that the header counts). 0 and the samples written to
    /// `pcm`, as many as payload bytes; -1 for a frame that the engine refuses, which then writes no sample.
    int HI_VOICE_DecodeFrame(void* state, const uint8_t* frame, int16_t* pcm, int16_t* samples);
}
