#include "codecs/hisi_voice_engine/VoiceEngine.h"

#include "codecs/av/AudioDecoder.h"
#include "codecs/hisi_voice_engine/HiVoiceEngine.h"
#include "codecs/hisi_voice_engine/VoiceFrame.h"
#include "win/CriticalSection.h"

#include <algorithm>
#include <memory>

namespace voice
{
namespace
{

constexpr uint32_t kStateMark = 0x45434F56; // "VOCE"

static_assert(sizeof(EngineState) <= kVoiceEngineStateSize);

/// G.711 keeps no state between samples, so one decoder of each law serves every caller in turn.
class SharedDecoders
{
public:
    int Decode(int mode, std::span<const uint8_t> payload, int16_t* pcm)
    {
        const win::Lock lock{m_lock};
        auto& decoder = mode == VOICE_MODE_ALAW ? m_aLaw : m_muLaw;
        if (!decoder)
            decoder =
                av::AudioDecoder::Create(mode == VOICE_MODE_ALAW ? av::Codec::G711ALaw : av::Codec::G711MuLaw, 8000, 1);
        size_t written = 0;
        if (!decoder || !decoder->Decode(payload, [&](const av::Samples& samples) {
                const size_t count = std::min(samples.frames, kMaxPayload - written);
                std::copy_n(samples.data, count, pcm + written);
                written += count;
            }))
            return -1;
        return static_cast<int>(written);
    }

private:
    win::CriticalSection m_lock; ///< guards both decoders
    std::unique_ptr<av::AudioDecoder> m_aLaw;
    std::unique_ptr<av::AudioDecoder> m_muLaw;
};

/// Made when the library loads: a function's static would have the C++ runtime's guard make the thread runtime keep a
/// record of the first decoding thread, which it never frees, at every load of the library that carries the engine.
SharedDecoders g_decoders;

SharedDecoders& Decoders()
{
    return g_decoders;
}

} // namespace

int Reset(void* state, int mode)
{
    if (!state || (mode != VOICE_MODE_ALAW && mode != VOICE_MODE_MULAW))
        return -1;
    *static_cast<EngineState*>(state) = {kStateMark, mode};
    return 0;
}

int DecodeFrame(const void* state, const uint8_t* frame, int16_t* pcm)
{
    const auto* engine = static_cast<const EngineState*>(state);
    if (!engine || engine->mark != kStateMark || !frame || !pcm || frame[0] != kFrameMark[0] ||
        frame[1] != kFrameMark[1])
        return -1;
    const auto payload = VoicePayload({frame, kFrameHeaderSize + size_t{frame[2]} * 2});
    return payload ? Decoders().Decode(engine->mode, *payload, pcm) : -1;
}

} // namespace voice
