#include "bench/Road.h"

namespace bench
{

void PictureCount::Take(const FrameHeader& header)
{
    if (header.kind != FRAME_KIND_VIDEO)
        return;
    if (m_pictures++ > 0 && header.time > m_last)
    {
        // Half an interval either way is jitter of the stamps, not a picture.
        const int64_t missing = (header.time - m_last + m_interval / 2) / m_interval - 1;
        if (missing > 0)
            m_lost += static_cast<size_t>(missing);
    }
    m_last = header.time;
}

Road::Road(const std::string& driver, const std::string& decoder, int64_t interval) : m_count{interval}
{
    m_decoder.emplace(decoder);
    m_driver.emplace(driver);
}

Road::~Road()
{
    Stop();
}

void Road::Start()
{
    test::Plugin& decoder = *m_decoder;
    const int32_t streams = m_driver->Streams();
    decoder.Send(DEC_MSG_SET_STREAMS, streams);
    for (const int32_t stream : {STREAM_VIDEO, STREAM_AUDIO})
    {
        if (streams & stream)
        {
            const win::MediaType type = m_driver->Type(stream);
            decoder.Send(DEC_MSG_SET_MEDIATYPE, stream, &type);
        }
    }
    decoder.Send(DEC_MSG_SET_FRAME_CALLBACK, OnPicture, this);
    decoder.Send(DEC_MSG_START);
    m_driver->Send(DRV_MSG_SET_FRAME_CALLBACK, OnInput, this);
    m_driver->Send(DRV_MSG_START);
}

void Road::Stop()
{
    if (m_driver)
        m_driver->Send(DRV_MSG_STOP);
    m_driver.reset();
    m_decoder.reset();
}

void __stdcall Road::OnInput(const FrameHeader* header, const uint8_t* data, void* self)
{
    auto& road = *static_cast<Road*>(self);
    ++road.m_relayed;
    if (header->kind == FRAME_KIND_VIDEO && (road.m_decodable > 0 || header->sync))
        ++road.m_decodable;
    road.m_decoder->Send(DEC_MSG_INPUT, header, data);
}

void __stdcall Road::OnPicture(const FrameHeader* header, const uint8_t*, void* self)
{
    static_cast<Road*>(self)->m_count.Take(*header);
}

} // namespace bench
