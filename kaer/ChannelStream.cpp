#include "kaer/ChannelStream.h"

#include "win/FaultGuard.h"

#include <utility>

namespace kaer
{

CChannelStream::CChannelStream() = default;

void CChannelStream::SetDataCallback(AVC_VideoAudioDataCallback callback, void* user)
{
    const win::Lock lock{m_lock};
    m_callback = callback;
    m_user = user;
    m_hasCallback = callback != nullptr;
    if (m_reassembling)
    {
        // Called from inside the callback: the chunk in hand still uses the buffers, so they go when it is done.
        m_resetAfterChunk = m_resetAfterChunk || !callback;
        return;
    }
    if (callback)
        m_assembler.Allocate();
    else
        m_assembler.Free();
}

bool CChannelStream::Claim(int32_t connectId)
{
    if (m_bound)
        return false;
    m_connectId = connectId;
    m_bound = true;
    return true;
}

void CChannelStream::Release()
{
    const win::Lock lock{m_lock};
    m_callback = nullptr;
    m_user = nullptr;
    m_hasCallback = false;
    videoOff = 1;
    audioOff = 1;
    thirdOff = 1;
    if (m_reassembling)
    {
        m_releaseAfterChunk = true;
        return;
    }
    m_assembler.Reset();
    m_bound = false;
}

void CChannelStream::Reassemble(ByteSpan chunk, int32_t connectId)
{
    // The lock is taken outside the guard: a fault runs no destructors, and a lock left held would stop every later
    // change of the callback.
    const win::Lock lock{m_lock};
    if (!m_callback || m_connectId != connectId)
        return;
    m_reassembling = true;
    win::FaultGuard([&] { m_assembler.Reassemble(chunk); });
    m_reassembling = false;
    if (std::exchange(m_releaseAfterChunk, false))
    {
        m_resetAfterChunk = false;
        m_assembler.Reset();
        m_bound = false;
    }
    else if (std::exchange(m_resetAfterChunk, false))
    {
        m_assembler.Free();
        if (m_callback)
            m_assembler.Allocate();
    }
}

void CChannelStream::Deliver(void* self, ByteSpan data, bool isKey, uint8_t type)
{
    auto& stream = *static_cast<CChannelStream*>(self);
    if (stream.m_callback)
        stream.m_callback(stream.m_connectId, data.data(), static_cast<int32_t>(data.size()), isKey ? 1 : 0, type,
                          stream.m_user);
}

} // namespace kaer
