#pragma once

#include "kaer/StreamAssembler.h"
#include "kaer/VaVode.h"
#include "win/CriticalSection.h"

#include <atomic>

namespace kaer
{

/// One channel of a logged-in device: its stream flags and its data callback. The network thread reassembles into
/// it while host threads change the callback: the stream's lock makes the two exclusive, so once a callback has
/// been cleared it is not called again and the buffers can go.
class CChannelStream
{
public:
    CChannelStream();

    void SetDataCallback(AVC_VideoAudioDataCallback callback, void* user);
    bool HasCallback() const { return m_hasCallback; }
    void SetConnectId(int32_t id) { m_connectId = id; }
    void SetBound(bool bound) { m_bound = bound; }
    bool IsBound() const { return m_bound; }
    /// No play port is ever bound to a channel: -1.
    int32_t GetPlayPort() const { return -1; }

    /// A media chunk; the callback runs inside, under the stream's lock. Nothing without a callback. A fault inside
    /// the reassembly or the callback loses the rest of the chunk; the stream keeps the state it had reached. The
    /// callback may change or clear the callback: the rest of the chunk then goes to the new one, or nowhere.
    void Reassemble(ByteSpan chunk);

    std::atomic<uint8_t> videoOff{1};
    std::atomic<uint8_t> audioOff{1};
    std::atomic<uint8_t> thirdOff{1};

private:
    static void Deliver(void* self, ByteSpan data, bool isKey, uint8_t type);

    std::atomic<bool> m_bound{false};
    std::atomic<int32_t> m_connectId{0};
    std::atomic<bool> m_hasCallback{false};
    win::CriticalSection m_lock;
    AVC_VideoAudioDataCallback m_callback = nullptr; ///< under m_lock
    void* m_user = nullptr;                          ///< under m_lock
    bool m_reassembling = false;                     ///< under m_lock: inside Reassemble
    bool m_resetAfterChunk = false;                  ///< under m_lock: cleared from inside; free when the chunk ends
    CStreamAssembler m_assembler{Deliver, this};     ///< under m_lock
};

} // namespace kaer
