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
///
/// A stream belongs to the pool while it is not bound. It is bound by `Claim` and goes back by `Release`, which
/// leaves it as it was made, so that whoever takes it next finds no callback, no flags and nothing held of another
/// device's media.
class CChannelStream
{
public:
    CChannelStream();

    void SetDataCallback(AVC_VideoAudioDataCallback callback, void* user);
    bool HasCallback() const { return m_hasCallback; }
    bool IsBound() const { return m_bound; }
    /// Binds a stream of the pool to a device's channel; false when it is bound already. Under the pool's lock.
    bool Claim(int32_t connectId);
    /// Clears the callback (once this returns, the old one is neither running nor called again), frees the buffers,
    /// switches the three streams off, and gives the stream back to the pool. Takes the stream's lock: call it with
    /// no lock of a device slot held, since the callback may call into the client. From inside the stream's own
    /// callback the stream goes back once the chunk in hand is done.
    void Release();
    /// No play port is ever bound to a channel: -1.
    int32_t GetPlayPort() const { return -1; }

    /// A media chunk of the channel `connectId`; the callback runs inside, under the stream's lock. Nothing without a
    /// callback, or when the stream serves another channel by now. A fault inside the reassembly or the callback
    /// loses the rest of the chunk; the stream keeps the state it had reached. The callback may change or clear the
    /// callback: the rest of the chunk then goes to the new one, or nowhere.
    void Reassemble(ByteSpan chunk, int32_t connectId);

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
    bool m_releaseAfterChunk = false;                ///< under m_lock: released from inside; back when the chunk ends
    CStreamAssembler m_assembler{Deliver, this};     ///< under m_lock
};

} // namespace kaer
