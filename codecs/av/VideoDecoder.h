#pragma once

#include "codecs/av/Codec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

struct AVFrame;

namespace av
{

/// One decoded picture, planar 4:2:0 with 8-bit samples; planes and strides are lent for the callback only.
struct Picture
{
    int32_t width;
    int32_t height;
    const uint8_t* planes[3]; ///< Y, Cb, Cr
    int32_t strides[3];
    int64_t time; ///< the time given with the input that carried this picture; kNoTime when it had none
    bool keyFrame;
    bool interlaced;
    bool topFieldFirst;
    /// libavcodec's frame that holds the planes, for a queue to keep a reference to; null for planes of another owner.
    const AVFrame* frame = nullptr;
};

/// A video decoder over libavcodec, for one thread at a time. Damaged input costs the pictures it spoils, never the
/// decoder: the stream goes on with the next good data.
class VideoDecoder
{
public:
    using PictureSink = std::function<void(const Picture&)>;

    /// Null when libavcodec has no such decoder. `threads` above 1 lets libavcodec decode on threads of its own,
    /// which delays the pictures by as many. `lowDelay` gives each picture as soon as it is decoded, for streams
    /// without reordered (B) pictures.
    static std::unique_ptr<VideoDecoder> Create(Codec codec, int threads = 1, bool lowDelay = false);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    /// Bytes of an elementary stream, cut anywhere: a parser finds the pictures in it. Each picture they complete goes
    /// to `sink` before this returns. False when some of the bytes could not be decoded.
    bool Feed(std::span<const uint8_t> bytes, int64_t time, const PictureSink& sink);
    /// One whole coded picture (access unit).
    bool Decode(std::span<const uint8_t> unit, int64_t time, const PictureSink& sink);
    /// At the end of a stream: the pictures that the parser and the decoder still hold. A stream fed afterwards is
    /// taken as a new one.
    void Drain(const PictureSink& sink);
    /// Forgets the stream, as after creation.
    void Reset();

    /// Pictures dropped because their pixel format was not planar 4:2:0 with 8 bits.
    uint64_t Unsupported() const { return m_unsupported; }

private:
    struct State;
    explicit VideoDecoder(std::unique_ptr<State> state);
    static bool Open(State& state);
    bool Send(const uint8_t* data, size_t size, int64_t time, const PictureSink& sink);
    void Receive(const PictureSink& sink);

    std::unique_ptr<State> m_state;
    uint64_t m_unsupported = 0;
};

} // namespace av
