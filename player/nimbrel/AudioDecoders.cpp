/*
 * Decodes voice, packet and MPEG audio to 16-bit PCM behind one set of calls: input buffers bytes,
 * decode gives at most one block, and consume releases it so that decode can move on. The voice
 * and packet decoders leave the compressed frame in m_stream until consume, whereas the MPEG
 * decoder keeps a copy of the PCM, since mpg123 has already moved past the frame. Reset drops
 * whatever is buffered.
 */
#include "player/nimbrel/AudioDecoders.h"

#include "win/FaultGuard.h"
#include "win/Win32.h"

#include <mpg123.h>

#include <cstring>
#include <stdexcept>

namespace
{

constexpr int32_t kVoiceRate = 8000;

/// mpg123's tables, made when the library loads: a std::call_once at the first decoder would have the C++ runtime
/// make a thread-local key, whose lock (two semaphores and its heap) nothing frees when the library unloads.
const int g_mpg123Ready = mpg123_init();

void SetPcmFormat(DecodedAudio* out, int32_t rate, int32_t channels)
{
    out->bits = 16;
    out->rate = rate;
    out->channels = channels;
}

ByteSpan Span(const char* data, unsigned length)
{
    // Null data counts as no bytes, whatever the length says.
    return {reinterpret_cast<const uint8_t*>(data), data ? length : 0};
}

} // namespace

HiVoiceDecoder::HiVoiceDecoder(int mode)
{
    lib::RequireVoiceEngine();
    lib::HI_VOICE_DecReset(m_engine, mode);
}

int HiVoiceDecoder::input(const char* data, unsigned length)
{
    return m_stream.Input(Span(data, length)) ? 0 : -1;
}

int HiVoiceDecoder::decode(DecodedAudio* out, char* pcm, unsigned* length)
{
    // The length is the room in pcm on entry and the bytes written on return, so the room is saved
    // before it is zeroed.
    const unsigned capacity = *length;
    *length = 0;
    // Cleared first, so that a consume after a decode without a block drops nothing.
    m_block = 0;
    int result = kAudioNeedMore;
    if (const auto frame = m_stream.FindFrame())
    {
        // The engine writes one sample for every payload byte.
        const size_t payload = frame->size() - framing::VoiceStream::kHeaderSize;
        int16_t samples = 0;
        // A payload of 160 bytes needs 320 bytes of room. With less, the engine is not called and
        // the frame is dropped as an error.
        if (2 * payload <= capacity &&
            lib::HI_VOICE_DecodeFrame(m_engine, frame->data(), reinterpret_cast<int16_t*>(pcm), &samples) == 0)
        {
            *length = 2 * static_cast<unsigned>(samples);
            m_block = frame->size();
            result = kAudioBlock;
        }
        else
        {
            // Dropped here, so that consume cannot take the next frame's bytes with it.
            m_stream.DropFront(frame->size());
            result = kAudioError;
        }
    }
    // After a block the mark stays as it was, because the same frame can be decoded again before
    // consume.
    if (result != kAudioBlock)
        m_reported = false;
    SetPcmFormat(out, kVoiceRate, 1);
    // Whole units of 128 bytes: 320 bytes of PCM give 2, and no block gives 0.
    out->extra = *length / 128;
    return result;
}

void HiVoiceDecoder::consume()
{
    if (m_block > 0)
        m_stream.DropFront(m_block);
    m_block = 0;
    m_reported = false;
}

void HiVoiceDecoder::reset()
{
    m_stream.Reset();
    m_block = 0;
    m_reported = false;
}

PacketAudioDecoder::PacketAudioDecoder(bool packetMode) : m_stream{packetMode} {}

Quendor::ALGORITHM PacketAudioDecoder::AlgorithmOf(uint8_t code)
{
    // Codes outside 1 to 3 become 0, so a stream byte such as 7 never reaches the codec as an enum
    // value.
    return code >= 1 && code <= 3 ? static_cast<Quendor::ALGORITHM>(code) : static_cast<Quendor::ALGORITHM>(0);
}

int PacketAudioDecoder::input(const char* data, unsigned length)
{
    return m_stream.Input(Span(data, length)) ? 0 : -1;
}

int PacketAudioDecoder::inputFrame(const char* data, unsigned length)
{
    return m_stream.InputFrame(Span(data, length)) ? 0 : -1;
}

int PacketAudioDecoder::decode(DecodedAudio* out, char* pcm, unsigned* length)
{
    int result = kAudioNeedMore;
    int produced = 0;
    if (const auto frame = m_stream.FindFrame())
    {
        const Quendor::ALGORITHM algorithm = AlgorithmOf(frame->header.algorithm);
        // Initialised only on a change, so successive frames of one algorithm do not restart the
        // codec.
        if (algorithm != m_codec.getAlgorithm())
            m_codec.init(algorithm);
        const int payloadLength = static_cast<int>(frame->payload.size());
        const int needed = m_codec.calculateDecodedDataSize(payloadLength);
        // Checked before decoding: if 640 bytes are needed and 512 are free, the codec is not run
        // and the length returned is 0.
        if (needed < 0 || static_cast<unsigned>(needed) > *length)
            result = kAudioError;
        else
        {
            const auto* const payload = reinterpret_cast<const char*>(frame->payload.data());
            const Quendor::RESULT decoded =
                m_codec.decode(payload, payloadLength, pcm, static_cast<int>(*length), &produced);
            result = decoded == Quendor::RESULT_OK ? kAudioBlock : kAudioError;
            if (result != kAudioBlock)
                produced = 0;
        }
    }
    *length = static_cast<unsigned>(produced);
    SetPcmFormat(out, kVoiceRate, 1);
    return result;
}

void PacketAudioDecoder::consume()
{
    m_stream.DropBlock();
}

void PacketAudioDecoder::reset()
{
    m_stream.Reset();
}

Mp3Decoder::Mp3Decoder()
{
    // A constructor cannot return a failure, so it throws; SelectAudioDecoder builds decoders
    // under a guard.
    if (g_mpg123Ready != MPG123_OK || !Open())
        throw std::runtime_error{"mpg123 cannot be opened"};
}

Mp3Decoder::~Mp3Decoder()
{
    Close();
}

bool Mp3Decoder::Open()
{
    mpg123_handle* const handle = mpg123_new(nullptr, nullptr);
    if (!handle)
        return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // 16-bit PCM at the stream's own rate, never resampled.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // Allows mono and stereo at every rate mpg123 supports, since the call above has cleared all
    // output formats.
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle) != MPG123_OK)
    {
        mpg123_delete(handle);
        return false;
    }
    // Stored only once the feed is open, so m_handle is either null or ready for use.
    m_handle = handle;
    return true;
}

void Mp3Decoder::Close()
{
    if (m_handle)
        mpg123_delete(m_handle);
    // Null tells decode that there is nothing to decode with, should a later Open fail.
    m_handle = nullptr;
}

int Mp3Decoder::input(const char* data, unsigned length)
{
    // All or nothing: a chunk that does not fit is refused whole, and the bytes already held stay
    // as they are.
    if (m_held + length > kInputSize)
        return -1;
    // With no length, data may be null, which memcpy must not be given.
    if (length > 0)
        std::memcpy(m_input.data() + m_held, data, length);
    m_held += length;
    return 0;
}

int Mp3Decoder::decode(DecodedAudio* out, char* pcm, unsigned* length)
{
    // Until consume, each call repeats the kept block and leaves mpg123 alone. If the caller's
    // room is too small, the block stays for another try.
    if (m_keptLength > 0)
    {
        if (*length < m_keptLength)
            return kAudioError;
        std::memcpy(pcm, m_kept.data(), m_keptLength);
        *length = m_keptLength;
        *out = m_keptHeader;
        return kAudioBlock;
    }
    if (!m_handle)
        return kAudioNeedMore;
    int result = kAudioNeedMore;
    if (!win::FaultGuard([&] { result = DecodeStep(out, pcm, length); }))
    {
        // After a fault the handle's state is unknown, so it is replaced and all buffered input is
        // lost. The caller just sees a need for more input.
        reset();
        OutputDebugStringA("Nimbrel: MP3 Audio Decoder exception!\r\n");
        return kAudioNeedMore;
    }
    return result;
}

int Mp3Decoder::DecodeStep(DecodedAudio* out, char* pcm, unsigned* length)
{
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const auto decodeFrame = [&] {
        off_t frameNumber = 0;
        int answer = mpg123_decode_frame(m_handle, &frameNumber, &audio, &bytes);
        // The first frame of a stream announces its format before it gives its samples.
        while (answer == MPG123_NEW_FORMAT)
            answer = mpg123_decode_frame(m_handle, &frameNumber, &audio, &bytes);
        return answer;
    };
    // mpg123 is given the held bytes only once what it has makes no frame: input then waits in the input buffer,
    // whose refusal tells the client to wait, and never piles up inside mpg123.
    int answer = decodeFrame();
    if (answer != MPG123_OK && m_held > 0)
    {
        mpg123_feed(m_handle, m_input.data(), m_held);
        m_held = 0; // mpg123 keeps what it cannot use yet
        answer = decodeFrame();
    }
    if (answer != MPG123_OK || !audio || bytes == 0 || bytes > *length)
        return kAudioNeedMore;

    mpg123_frameinfo info{};
    mpg123_info(m_handle, &info);
    // Every mode but mono, joint stereo and dual channel included, has two channels.
    SetPcmFormat(out, static_cast<int32_t>(info.rate), info.mode == MPG123_M_MONO ? 1 : 2);
    std::memcpy(pcm, audio, bytes);
    *length = static_cast<unsigned>(bytes);
    // Grows only, so later blocks of the same size or smaller reuse the memory.
    if (m_kept.size() < bytes)
        m_kept.resize(bytes);
    // The samples lie in mpg123's own buffer, which the next decoding call may overwrite, so a
    // repeat needs this copy.
    std::memcpy(m_kept.data(), audio, bytes);
    m_keptLength = static_cast<unsigned>(bytes);
    m_keptHeader = *out;
    m_reported = false;
    return kAudioBlock;
}

void Mp3Decoder::consume()
{
    // Clearing the length is enough to release the block; the next decode then asks mpg123 for a
    // new one.
    m_keptLength = 0;
    m_reported = false;
}

void Mp3Decoder::reset()
{
    m_held = 0;
    m_keptLength = 0;
    m_reported = false;
    if (m_handle)
    {
        // Clearing m_held does not reach the bytes mpg123 has already been fed; a new handle
        // starts without them.
        Close();
        Open();
    }
}
