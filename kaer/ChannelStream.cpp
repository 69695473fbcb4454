#include "kaer/ChannelStream.h"

namespace kaer
{

CChannelStream::CChannelStream() = default;

void CChannelStream::SetDataCallback(AVC_VideoAudioDataCallback callback, void* user)
{
    const win::Lock lock{m_lock};
    m_callback = callback;
    m_user = user;
    if (callback)
        m_assembler.Allocate();
    else
        m_assembler.Free();
    m_hasCallback = callback != nullptr;
}

void CChannelStream::Reassemble(ByteSpan chunk)
{
    const win::Lock lock{m_lock};
    if (m_callback)
        m_assembler.Reassemble(chunk);
}

void CChannelStream::Deliver(void* self, ByteSpan data, bool isKey, uint8_t type)
{
    auto& stream = *static_cast<CChannelStream*>(self);
    stream.m_callback(stream.m_connectId, data.data(), static_cast<int32_t>(data.size()), isKey ? 1 : 0, type,
                      stream.m_user);
}

} // namespace kaer
