#pragma once

// Quendor::VideoDecoder, exported by VideoCodec.dll: one compressed picture in, one picture out. The object may live
// in its user's memory (it holds one pointer); its members run the library's code. One object belongs to one thread at
// a time. No member throws.

#include "codecs/quendor/Quendor.h"

namespace Quendor
{

class VideoDecoder
{
public:
    /// Set to ALGORITHM_VIDEO_H264; the codec opens at the first decode.
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    /// Chooses the codec and forgets the stream. RESULT_BAD_ARGUMENT for a value of no video codec.
    RESULT init(ALGORITHM algorithm);
    /// Forgets the stream (reference pictures included); the algorithm stays.
    RESULT reset();
    ALGORITHM getAlgorithm();

    /// Bytes of a picture of this size in this format; -1 for a size or format that has none.
    int calculateDecodedFrameSize(int width, int height, OUTPUT_FORMAT format);

    /// Decodes one whole frame. `in` asks for the output format (width and height are advice); on RESULT_OK
    /// `out` describes the picture written to `buffer` and `*produced` its bytes. A frame that gives no picture of its
    /// own answers RESULT_NO_PICTURE. The codec answers each frame with its own picture: it delays none.
    RESULT decode(FRAME_TYPE type, ImageInfo* in, const char* data, int length, ImageInfo* out, char* buffer,
                  int bufferSize, int* produced);

private:
    struct State;
    State* m_state;
};

} // namespace Quendor
