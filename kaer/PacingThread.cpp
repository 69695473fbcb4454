#include "kaer/PacingThread.h"

#include "kaer/DecodeThread.h"

namespace kaer
{
namespace
{

constexpr DWORD kIdlePoll = 100;
/// How long an empty queue is waited on at a time, and a full decoder input, when the delay gives no sleep.
constexpr DWORD kEmptyWait = 100;
constexpr DWORD kNoRoomWait = 10;
constexpr int32_t kLongestSleep = 999;

} // namespace

void CPlaydelayThread::SetReleasing(bool releasing)
{
    if (releasing && !m_timer)
        m_timer.emplace();
    m_releasing = releasing;
    if (!releasing)
        m_timer.reset();
}

void CPlaydelayThread::Pass()
{
    CDrawPictureC* const decodeThread = m_decodeThread;
    if (!m_releasing || !decodeThread || decodeThread->GetPlayMode() == CDrawPictureC::kModeClosed)
        return Pause(kIdlePoll);

    const CDrawPictureC::Release release = decodeThread->TryReleaseFrame();
    const int32_t delay = decodeThread->PacingDelay();
    if (delay >= 1 && delay <= kLongestSleep)
        Pause(static_cast<DWORD>(delay));
    // A delay of 0 or less asks for the next release at once; with nothing to release that would spin.
    else if (release == CDrawPictureC::Release::Empty)
        PauseUntil(decodeThread->FrameQueuedEvent(), kEmptyWait);
    else if (release == CDrawPictureC::Release::NoRoom)
        Pause(kNoRoomWait);
}

} // namespace kaer
