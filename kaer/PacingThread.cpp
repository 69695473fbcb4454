#include "kaer/PacingThread.h"

#include "kaer/DecodeThread.h"

namespace kaer
{
namespace
{

constexpr DWORD kIdlePoll = 100;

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

    const Release release = decodeThread->TryReleaseFrame();
    const PacingWait wait = NextPacingWait(release, decodeThread->PacingDelay());
    if (wait.kind == PacingWait::Sleep)
        Pause(static_cast<DWORD>(wait.milliseconds));
    else if (wait.kind == PacingWait::ForFrame)
        PauseUntil(decodeThread->FrameQueuedEvent(), static_cast<DWORD>(wait.milliseconds));
}

} // namespace kaer
