/*
 * Loads the voice engine DLL and drives its reset and decode exports through an Engine, which owns
 * the decoder state. A reset with a valid mode has to come before the first decode. Frame puts a
 * four-byte header before a payload, and Decode appends the samples of accepted frames to a vector
 * that is compared with reference PCM.
 */
#include "codecs/hisi_voice_engine/HiVoiceEngine.h"
#include "tests/support/Host.h"

#include <cstring>

namespace test
{
namespace
{

struct Engine
{
    Engine()
    {
        reset = win::FindExport<decltype(&HI_VOICE_DecReset)>(library.Get(), "HI_VOICE_DecReset");
        decode = win::FindExport<decltype(&HI_VOICE_DecodeFrame)>(library.Get(), "HI_VOICE_DecodeFrame");
    }

    /// The samples of one frame, or -1 when it was refused.
    int Decode(const Bytes& frame, std::vector<int16_t>& pcm)
    {
        // Starts at -1 to show whether a refusal also sets the count to 0: Decode returns -1 if it
        // did and -2 if not, and the tests accept only -1.
        int16_t samples = -1;
        std::vector<int16_t> out(kVoiceEngineMaxSamples);
        if (decode(state, frame.data(), out.data(), &samples) != 0)
            return samples == 0 ? -1 : -2;
        pcm.insert(pcm.end(), out.begin(), out.begin() + samples);
        return samples;
    }

    win::Library library = Load("hisi_voice_engine.dll");
    decltype(&HI_VOICE_DecReset) reset;
    decltype(&HI_VOICE_DecodeFrame) decode;
    // Zeroed, so that a state that was never reset has known contents.
    alignas(8) uint8_t state[kVoiceEngineStateSize]{};
};

// words is the payload length in 16-bit units, 80 for 160 bytes. It is passed separately, so it
// can disagree with the payload.
Bytes Frame(std::span<const uint8_t> payload, uint8_t words)
{
    Bytes frame{0x00, 0x01, words, 0x5A};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

TEST(VoiceEngine, BothLawsDecodeToWhatFfmpegDecodes)
{
    for (const auto& [mode, coded, decoded] : {std::tuple{VOICE_MODE_MULAW, "av-tone.ul", "av-tone.ul.pcm"},
                                               {VOICE_MODE_ALAW, "voice-tone.al", "voice-tone.al.pcm"}})
    {
        Engine engine;
        ASSERT_EQ(engine.reset(engine.state, mode), 0);
        const Bytes law = ReadMedia(coded);
        std::vector<int16_t> pcm;
        // Frames of 80 to 480 bytes in turn.
        for (size_t offset = 0, size = 80; offset + size <= law.size(); offset += size, size = size % 480 + 80)
            ASSERT_EQ(engine.Decode(Frame({law.data() + offset, size}, static_cast<uint8_t>(size / 2)), pcm), size);
        const Bytes expected = ReadMedia(decoded);
        // A tail shorter than the next frame size stays undecoded, so the PCM may be shorter than
        // the reference.
        ASSERT_LE(pcm.size() * 2, expected.size());
        EXPECT_EQ(std::memcmp(pcm.data(), expected.data(), pcm.size() * 2), 0) << "mode " << mode;
    }
}

TEST(VoiceEngine, RefusesBadFramesAndStatesWithoutASample)
{
    Engine engine;
    const Bytes payload(480, 0xFF);
    std::vector<int16_t> pcm;
    EXPECT_EQ(engine.Decode(Frame({payload.data(), 160}, 80), pcm), -1) << "a state that was never reset";
    EXPECT_EQ(engine.reset(engine.state, 3), -1);
    EXPECT_EQ(engine.reset(nullptr, VOICE_MODE_MULAW), -1);
    ASSERT_EQ(engine.reset(engine.state, VOICE_MODE_MULAW), 0);

    Bytes mismarked = Frame({payload.data(), 160}, 80);
    mismarked[1] = 0x02;
    // In turn: a changed second byte, 100 bytes with a matching count, no payload, and a count of
    // 255 words (510 bytes) over a payload of 480.
    for (const Bytes& frame : {mismarked, Frame({payload.data(), 100}, 50), Frame({}, 0), Frame(payload, 255)})
        EXPECT_EQ(engine.Decode(frame, pcm), -1);
    EXPECT_TRUE(pcm.empty());
    // The refusals must leave the state usable: 480 coded bytes still give 480 samples.
    EXPECT_EQ(engine.Decode(Frame({payload.data(), 480}, 240), pcm), 480);
}

} // namespace
} // namespace test
