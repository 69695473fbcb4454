#pragma once

#include "player/nimbrel/AudioStreamDecoder.h"
#include "player/nimbrel/CodecFraming.h"
#include "player/nimbrel/CodecLibraries.h"

#include <vector>

struct mpg123_handle_struct;

/// Voice frames through the voice engine: 8000 Hz mono. A frame that the engine refuses is dropped and reported once.
class HiVoiceDecoder final : public AudioStreamDecoder
{
public:
    /// Throws LibraryMissing.
    explicit HiVoiceDecoder(int mode);

    int input(const char* data, unsigned length) override;
    int decode(DecodedAudio* out, char* pcm, unsigned* length) override;
    void consume() override;
    /// The engine's state is kept.
    void reset() override;
    unsigned capacity() const override { return framing::VoiceStream::kCapacity; }
    bool reported() const override { return m_reported; }
    void markReported() override { m_reported = m_block > 0; }

private:
    alignas(8) unsigned char m_engine[kVoiceEngineStateSize];
    framing::VoiceStream m_stream; ///< 16 KiB
    size_t m_block = 0;
    bool m_reported = false; ///< of the frame at the front, while it is the current block
};

/// Codec-library audio frames through AudioCodec: 8000 Hz mono. In packet mode the input carries the transport packet
/// headers of a byte stream, which are stripped.
class PacketAudioDecoder final : public AudioStreamDecoder
{
public:
    /// Throws LibraryMissing.
    explicit PacketAudioDecoder(bool packetMode);

    int input(const char* data, unsigned length) override;
    int inputFrame(const char* data, unsigned length) override;
    /// A frame that does not decode, or whose PCM would not fit, answers -1 and stays current until consume.
    int decode(DecodedAudio* out, char* pcm, unsigned* length) override;
    void consume() override;
    /// The codec keeps its algorithm.
    void reset() override;
    unsigned capacity() const override { return framing::AudioPacketStream::kCapacity; }
    bool reported() const override { return m_stream.BlockReported(); }
    void markReported() override { m_stream.MarkBlockReported(); }

    static Quendor::ALGORITHM AlgorithmOf(uint8_t code);

private:
    lib::AudioCodec m_codec;
    framing::AudioPacketStream m_stream;
};

/// MPEG audio (layers I to III) through mpg123. A failure of any kind, a fault inside the library included, resets
/// the decoder and answers -2.
class Mp3Decoder final : public AudioStreamDecoder
{
public:
    /// Throws std::runtime_error when mpg123 cannot be opened.
    Mp3Decoder();
    ~Mp3Decoder() override;

    int input(const char* data, unsigned length) override;
    int decode(DecodedAudio* out, char* pcm, unsigned* length) override;
    void consume() override;
    void reset() override;
    unsigned capacity() const override { return kInputSize; }
    bool reported() const override { return m_reported; }
    void markReported() override { m_reported = m_keptLength > 0; }

    static constexpr unsigned kInputSize = 0x2000;

private:
    bool Open();
    void Close();
    int DecodeStep(DecodedAudio* out, char* pcm, unsigned* length);

    mpg123_handle_struct* m_handle = nullptr;
    std::vector<uint8_t> m_input = std::vector<uint8_t>(kInputSize);
    unsigned m_held = 0;
    std::vector<char> m_kept; ///< the current block, grown to the largest
    unsigned m_keptLength = 0;
    DecodedAudio m_keptHeader{};
    bool m_reported = false; ///< of the kept block
};
