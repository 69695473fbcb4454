/*
 * Checks on arbitrary bytes that a reported voice frame fits the input and that its payload starts
 * right behind the frame header, within the size limit and in whole steps.
 */
#include "codecs/hisi_voice_engine/VoiceFrame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes{data, size};
    const auto length = voice::VoiceFrameLength(bytes);
    if (length && *length > size)
        std::abort();
    if (const auto payload = voice::VoicePayload(bytes))
    {
        if (payload->data() != data + voice::kFrameHeaderSize || payload->size() > voice::kMaxPayload ||
            payload->size() % voice::kPayloadStep != 0)
            std::abort();
    }
    return 0;
}
