#pragma once

#include "decoders/base/BaseDecoder.h"
#include "decoders/netplay/NetPlaySDK.h"
#include "plugin/OutsideLibrary.h"

#include <memory>
#include <vector>

/// The decoder for streams of the NetClient driver, over NetPlaySDK. Start opens a play port with a stream header
/// made from the input types; the library's pictures go to the host as compact YV12 of the configured size, and its
/// audio as PCM, both on the library's decoding thread. A picture of another size is dropped. Destruction closes the
/// port before the library is let go.
///
/// Threads: the host configures, starts, stops and feeds on its own threads; the library calls back on its decoding
/// thread. The picture's buffer is written only inside a callback, under the delivery lock, so that two callbacks
/// (of a port being stopped and of the next one, say) never write it at once. The host's media-type path never
/// touches a buffer in use: it makes a new picture, and a callback under way keeps the one it took.
class CNetPlayDecoder final : public CBaseDecoder
{
public:
    CNetPlayDecoder();
    ~CNetPlayDecoder() override;

    /// 101 when the input type has no format block to read.
    int32_t SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input) override;
    /// Takes the lowest free port number, which a failed Start keeps until Stop.
    int32_t Start() override;
    /// 101 without a port, or when the library fails to stop or close it; the port number is given back either way.
    /// Once the callback is cleared, waits for a callback under way: no output comes after this returns.
    int32_t Stop() override;
    /// The library's result is not reported.
    int32_t Input(const FrameHeader& header, const uint8_t* data) override;

private:
    /// The configured picture and the buffer its YV12 copy is made in.
    struct Picture
    {
        int32_t width;
        int32_t height;
        size_t lumaSize;
        size_t chromaSize;
        uint32_t sampleSize; ///< what a frame's header gives as its length
        std::vector<uint8_t> buffer;
    };

    /// Hands on the output of the port that the decoder holds now; that of a port already stopped is dropped.
    static int32_t __stdcall OnDecoded(int32_t port, int32_t kind, const void* record, void* user);
    void DeliverPicture(const NetPlayPicture& decoded) const;
    void DeliverAudio(const NetPlayAudio& decoded) const;
    static void CopyPlanes(const NetPlayPicture& decoded, Picture& picture);

    static int32_t AllocPort();
    static void ReleasePort(int32_t port);
    int32_t StopPort();

    LibraryUse m_library;
    NetPlayStreamHeader m_header;
    std::atomic<int32_t> m_port = -1;
    win::CriticalSection m_inputLock;    ///< held through each input call
    win::CriticalSection m_deliveryLock; ///< held through each decode callback, and by Stop to wait one out
    /// Replaced whole, so that the decoding thread keeps the one it took while the host configures another.
    win::Guarded<std::shared_ptr<Picture>> m_picture;
};
