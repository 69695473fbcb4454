#pragma once

#include "player/nimbrel/CodecFraming.h"
#include "player/nimbrel/CodecLibraries.h"
#include "player/nimbrel/VideoStreamDecoder.h"

#include <vector>

/// Video coded by VideoCodec in codec frames; in a byte stream behind transport packet headers.
class PacketVideoDecoder final : public VideoStreamDecoder
{
public:
    /// Throws LibraryMissing.
    explicit PacketVideoDecoder(bool packetMode);
    ~PacketVideoDecoder() override = default;

    /// A chunk that begins a key frame resets the decoder first. -1 for a chunk that does not fit: it ends the frame
    /// being assembled, and the decoder goes on with the frames after it.
    int decode(const uint8_t* data, int length, DecodedFrame* out) override;
    int next(DecodedFrame* out) override;
    /// One codec frame without packet headers in the block.
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override;
    void reset() override;

    static constexpr int kOutputSize = 0x200000;
    static Quendor::ALGORITHM AlgorithmOf(uint8_t code);
    static Quendor::FRAME_TYPE FrameTypeOf(uint8_t code);

private:
    /// The first picture after construction or a reset is swallowed with `swallowed`.
    int DecodeFrame(const framing::CodecFrame& frame, DecodedFrame* out, int swallowed);

    lib::VideoCodec m_codec;
    bool m_packetMode;
    framing::VideoPacketStream m_stream;
    bool m_pictureSeen = false;
    std::vector<uint8_t> m_output; ///< allocated at the first decode
};
