#pragma once

#include "kaer/PortThread.h"
#include "win/TimerResolution.h"

#include <atomic>
#include <optional>

namespace kaer
{

class CDrawPictureC;

/// The jitter buffer of one play port: releases the queued video frames into the decoder at the pace of their time
/// stamps, bent to keep a cushion of frames waiting. The system timer runs at 1 ms while the port releases.
class CPlaydelayThread final : public CPortThread
{
public:
    ~CPlaydelayThread() override { End(); }

    /// Set once, before the port plays; not owned.
    void SetDecodeThread(CDrawPictureC* decodeThread) { m_decodeThread = decodeThread; }
    /// From the port's caller only.
    void SetReleasing(bool releasing);

private:
    void Pass() override;

    std::atomic<CDrawPictureC*> m_decodeThread{nullptr};
    std::atomic<bool> m_releasing{false};
    std::optional<win::TimerResolution> m_timer; ///< the caller's, with m_releasing
};

} // namespace kaer
