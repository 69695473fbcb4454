#pragma once

#include "player/nimbrel/CodecLibraries.h"
#include "player/nimbrel/VideoStreamDecoder.h"

#include <vector>

/// MPEG-2 through MPEG2_Dec. It takes input only when the pictures of the previous input have been drained.
class Mpeg2Decoder final : public VideoStreamDecoder
{
public:
    /// Throws LibraryMissing or std::runtime_error.
    Mpeg2Decoder();
    ~Mpeg2Decoder() override;

    int decode(const uint8_t* data, int length, DecodedFrame* out) override;
    int next(DecodedFrame* out) override;
    /// The first picture of the frame; the others it holds are dropped, and the decoder is ready for more.
    int decode_record(const tarn::shared_ptr<PooledBuffer>& block, DecodedFrame* out) override;
    void reset() override;

    static constexpr int kMaxWidth = 720;
    static constexpr int kMaxHeight = 576;

private:
    /// `next` without the restart on a failure.
    int Take(DecodedFrame* out);
    void KeepPicture(DecodedFrame* picture);

    Mpeg2DecHandle m_handle = nullptr;
    bool m_ready = false;
    std::vector<uint8_t> m_kept; ///< a picture that must outlive a restart of the library's decoder
};
