/*
 * Feeds a host's stream to a port of the play library and hands the decoded pictures and sound
 * back. SetMediaType fills the stream header and prepares the picture buffer, Start opens a port
 * with that header, Input passes data to it, and OnDecoded receives the output. The port number
 * ties these together: OnDecoded drops output whose port is not the one held, and StopPort clears
 * the number before it waits for a running callback. Until a video type is set there is no picture
 * buffer, and decoded pictures are dropped.
 */
#include "decoders/netplay/NetPlayDecoder.h"

#include "decoders/base/PortList.h"

#include <cstring>

namespace
{

constexpr int32_t kNoPort = -1;

OutsideLibrary g_library{[] { NetPlay_Startup(0); }, [] { NetPlay_Cleanup(); }};

NetPlayStreamHeader DefaultHeader()
{
    NetPlayStreamHeader header{.word16 = 1,
                               .videoFourCc = win::FourCc("DIVX"),
                               .word24 = 0,
                               .width = 352,
                               .height = 288,
                               .audioFormatTag = 0x55,
                               .word34 = 1,
                               .audioChannels = 1,
                               .audioRateWord = 24,
                               .audioSampleRate = 16000};
    // The text is shorter than the field, and strncpy fills the rest with zeros.
    std::strncpy(header.tag, "ZOREZUDEVUDUV", sizeof header.tag);
    return header;
}

/// `rows` rows of `width` bytes, `stride` apart in the source, into compact rows.
uint8_t* CopyRows(uint8_t* destination, const uint8_t* source, int32_t stride, size_t width, size_t rows)
{
    // Rows without padding form one block and go in a single copy. Otherwise the source moves by
    // its stride and the destination by the width: a stride of 384 with a width of 352 skips 32
    // bytes after each row.
    if (static_cast<size_t>(stride) == width)
        return static_cast<uint8_t*>(std::memcpy(destination, source, width * rows)) + width * rows;
    for (size_t row = 0; row < rows; ++row, source += stride, destination += width)
        std::memcpy(destination, source, width);
    return destination;
}

} // namespace

std::unique_ptr<CPluginBase> CreateDecoder()
{
    return std::make_unique<CNetPlayDecoder>();
}

CNetPlayDecoder::CNetPlayDecoder() : CBaseDecoder{kNetPlayDecoder}, m_library{g_library}, m_header{DefaultHeader()} {}

CNetPlayDecoder::~CNetPlayDecoder()
{
    // The library holds this object as the callback's user pointer, so the port must be given up
    // before the members are destroyed.
    if (m_port != kNoPort)
        StopPort();
}

int32_t CNetPlayDecoder::SetMediaType(int32_t selector, const AM_MEDIA_TYPE& input)
{
    if (selector == STREAM_AUDIO)
    {
        const auto* wave = win::FormatOf<WAVEFORMATEX>(&input);
        if (!wave)
            return PLUGIN_FAILED;
        // The header reaches the library in Start's NetPlay_OpenStream, so values set while a port
        // is open count from the next Start.
        m_header.audioFormatTag = wave->wFormatTag;
        m_header.audioChannels = wave->nChannels;
        // Only the low 16 bits are kept: 176400 bytes per second becomes 45328.
        m_header.audioRateWord = static_cast<uint16_t>(wave->nAvgBytesPerSec);
        m_header.audioSampleRate = wave->nSamplesPerSec;

        win::MediaType output =
            win::MakeAudioType(WAVE_FORMAT_PCM, wave->nChannels, wave->nSamplesPerSec, wave->wBitsPerSample);
        output.lSampleSize = wave->wBitsPerSample / 8;
        SetStreamType(STREAM_AUDIO, std::move(output));
    }
    else if (selector == STREAM_VIDEO)
    {
        const auto* video = win::FormatOf<VIDEOINFOHEADER>(&input);
        if (!video)
            return PLUGIN_FAILED;
        const BITMAPINFOHEADER& bitmap = video->bmiHeader;
        m_header.width = static_cast<uint16_t>(bitmap.biWidth);
        m_header.height = static_cast<uint16_t>(bitmap.biHeight);
        m_header.videoFourCc = bitmap.biCompression;

        win::MediaType output =
            win::MakeVideoType(bitmap.biWidth, bitmap.biHeight, 12, win::FourCc("YV12"), win::Coding::Raw);
        auto& format = *reinterpret_cast<VIDEOINFOHEADER*>(output.pbFormat);
        format.rcSource = format.rcTarget = {0, 0, bitmap.biWidth, bitmap.biHeight};

        auto picture = std::make_shared<Picture>();
        picture->width = m_header.width;
        picture->height = m_header.height;
        picture->lumaSize = size_t{m_header.width} * m_header.height;
        // A chroma plane has half the width and half the height: 352 x 288 gives 101376 luma bytes
        // and 25344 for each chroma plane, 152064 in all.
        picture->chromaSize = picture->lumaSize / 4;
        // Read before the type is moved away below, as the format lies in the type's own block.
        picture->sampleSize = format.bmiHeader.biSizeImage;
        picture->buffer.resize(picture->sampleSize);
        SetStreamType(STREAM_VIDEO, std::move(output));
        m_picture.Set(std::move(picture));
    }
    return PLUGIN_OK;
}

int32_t CNetPlayDecoder::Start()
{
    if (m_port != kNoPort)
        StopPort(); // a second port would outlive the decoder
    const int32_t port = AllocPort();
    // Set before the library is called, so that OnDecoded accepts the first output and Stop can
    // give the number back when one of the calls fails.
    m_port = port;
    // The callback is in place before play begins, so that no early output is missed; the first
    // failure skips the calls after it.
    const bool started = NetPlay_OpenStream(port, &m_header, sizeof m_header) == 0 &&
                         NetPlay_SetDecodeCallback(port, OnDecoded, this) == 0 && NetPlay_Play(port, 0) == 0;
    return PluginResult(started);
}

int32_t CNetPlayDecoder::Stop()
{
    return m_port == kNoPort ? PLUGIN_FAILED : StopPort();
}

int32_t CNetPlayDecoder::StopPort()
{
    // Taking the number and leaving kNoPort is one atomic step; from here on OnDecoded drops what
    // the library still sends for this port.
    const int32_t port = m_port.exchange(kNoPort);
    NetPlay_SetDecodeCallback(port, nullptr, nullptr);
    {
        // A callback that began before the port was given up has delivered once this lock is had, and a later one
        // finds the port gone.
        const win::Lock wait{m_deliveryLock};
    }
    // Closed even when it did not stop, so that the number can be given to another decoder.
    const bool stopped = NetPlay_Stop(port) == 0;
    const bool closed = NetPlay_CloseStream(port) == 0;
    // Comes last, since a released number may go to another decoder at once, and the port must
    // have been closed by then.
    ReleasePort(port);
    return PluginResult(stopped && closed);
}

int32_t CNetPlayDecoder::Input(const FrameHeader& header, const uint8_t* data)
{
    const win::Lock lock{m_inputLock};
    NetPlay_InputData(m_port, data, static_cast<int32_t>(header.length));
    return PLUGIN_OK;
}

int32_t CNetPlayDecoder::AllocPort()
{
    return ThePortList().Allocate();
}

void CNetPlayDecoder::ReleasePort(int32_t port)
{
    ThePortList().Release(port);
}

int32_t __stdcall CNetPlayDecoder::OnDecoded(int32_t port, int32_t kind, const void* record, void* user)
{
    auto& self = *static_cast<CNetPlayDecoder*>(user);
    const win::Lock lock{self.m_deliveryLock};
    // Checked under the lock: if it were checked before, a callback could pass, wait while
    // StopPort goes by, and deliver after Stop had returned.
    if (port != self.m_port)
        return 0;
    if (record && kind == kNetPlayPicture)
        self.DeliverPicture(*static_cast<const NetPlayPicture*>(record));
    else if (record && kind == kNetPlayAudio)
        self.DeliverAudio(*static_cast<const NetPlayAudio*>(record));
    return 0;
}

void CNetPlayDecoder::DeliverPicture(const NetPlayPicture& decoded) const
{
    const std::shared_ptr<Picture> picture = m_picture.Get();
    // The buffer holds the configured size only, and a stride shorter than a row would overlap the rows.
    if (!picture || decoded.width != picture->width || decoded.height != picture->height ||
        picture->lumaSize + 2 * picture->chromaSize > picture->buffer.size() || !decoded.y || !decoded.u ||
        !decoded.v || decoded.yStride < decoded.width || decoded.chromaStride < decoded.width / 2)
        return;
    CopyPlanes(decoded, *picture);
    // The time goes from milliseconds to 100-ns units: 40 becomes 400'000. It is widened to 64
    // bits first, as a 32-bit product would wrap after 429496 ms, about seven minutes.
    DeliverFrame({.kind = FRAME_KIND_VIDEO,
                  .length = picture->sampleSize,
                  .time = static_cast<int64_t>(uint64_t{decoded.milliseconds} * 10'000),
                  .sync = 1},
                 picture->buffer.data());
}

void CNetPlayDecoder::CopyPlanes(const NetPlayPicture& decoded, Picture& picture)
{
    const size_t width = picture.width, height = picture.height;
    uint8_t* const y = picture.buffer.data();
    // YV12 puts V ahead of U: for 352 x 288, V begins at byte 101376 and U at 126720.
    uint8_t* const v = y + picture.lumaSize;
    uint8_t* const u = v + picture.chromaSize;
    CopyRows(y, decoded.y, decoded.yStride, width, height);
    CopyRows(v, decoded.v, decoded.chromaStride, width / 2, height / 2);
    CopyRows(u, decoded.u, decoded.chromaStride, width / 2, height / 2);
}

void CNetPlayDecoder::DeliverAudio(const NetPlayAudio& decoded) const
{
    // The samples are passed on from the library's own memory without a copy here, and that memory
    // is lent only until the callback returns.
    DeliverFrame({.kind = FRAME_KIND_AUDIO,
                  .length = static_cast<uint32_t>(decoded.length),
                  .time = static_cast<int64_t>(uint64_t{decoded.milliseconds} * 10'000),
                  .sync = 1},
                 decoded.pcm);
}
