#include "kaer/PlayPorts.h"

#include "kaer/AudioThread.h"
#include "kaer/DecodeThread.h"
#include "kaer/KaerClient.h"
#include "kaer/PacingThread.h"
#include "kaer/PlayRules.h"
#include "kaer/Wait.h"

#include <stdexcept>

namespace kaer
{
namespace
{

constexpr int32_t kBadPort = -1;
constexpr int32_t kNoThread = -2;
constexpr int32_t kBadInput = -3;
constexpr int32_t kNoVideoThread = 2;
constexpr int32_t kNoAudioThread = 8;
constexpr int32_t kNoPacingThread = 4;
/// How long the end waits for a thread while it keeps the caller's windows alive; then it waits on without them.
constexpr DWORD kThreadWait = 3000;

constexpr char kSettingsSection[] = "wirecushion frame";
constexpr char kCushionKey[] = "#0";

/// A started thread, or null when it could not be made.
template <class Thread>
std::unique_ptr<Thread> MakeThread()
{
    try
    {
        auto thread = std::make_unique<Thread>();
        return thread->Begin() ? std::move(thread) : nullptr;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

/// The port as its input sees it.
class InputTarget final : public PortInputTarget
{
public:
    InputTarget(CDrawPictureC& video, CAudioPlayThread& audio) : m_video{video}, m_audio{audio} {}

    bool IsLive() const override { return m_video.GetPlayMode() == CDrawPictureC::kModeLive; }
    int32_t FramesQueued() const override { return m_video.FramesQueued(); }
    bool IsSoundOn() const override { return m_audio.OutputOpen() && m_audio.IsSoundOn(); }
    void EnqueueAudio(ByteSpan samples, uint32_t time) override { m_audio.Enqueue(samples, time); }
    void QueueFrame(const uint8_t* entry, size_t size) override { m_video.PutFrame(entry, size); }

private:
    CDrawPictureC& m_video;
    CAudioPlayThread& m_audio;
};

void EndThread(std::unique_ptr<CPortThread> thread)
{
    if (!thread)
        return;
    // A host that ends the client from inside one of this port's callbacks: that thread ends by itself once the
    // callback returns, and its object must outlive it.
    if (thread->IsCurrent())
    {
        (void)thread.release();
        return;
    }
    WaitWithMessages(thread->ThreadHandle(), kThreadWait);
    thread->Join();
}

} // namespace

CPlayer CPlayer::s_instance;

CPlayer& CPlayer::Instance()
{
    return s_instance;
}

CPlayer::CPlayer() : m_cushion{kDefaultCushion} {}

CPlayer::~CPlayer()
{
    // Only process exit destroys a player whose client was not ended: its threads are gone already.
    for (Port& port : m_ports)
    {
        (void)port.pacing.release();
        (void)port.audio.release();
        (void)port.video.release();
    }
}

void CPlayer::Start(const std::string& settingsPath)
{
    char text[32] = {};
    GetPrivateProfileStringA(kSettingsSection, kCushionKey, "5", text, sizeof text, settingsPath.c_str());
    m_cushion = CushionFromSetting(text);
}

void CPlayer::Shutdown()
{
    std::array<Port, kKaerPlayPorts> ports;
    {
        const win::Lock lock{m_lock};
        ports = std::move(m_ports);
    }
    for (Port& port : ports)
    {
        for (CPortThread* thread :
             {static_cast<CPortThread*>(port.pacing.get()), static_cast<CPortThread*>(port.audio.get()),
              static_cast<CPortThread*>(port.video.get())})
        {
            if (thread)
                thread->RequestStop();
        }
    }
    for (Port& port : ports)
    {
        EndThread(std::move(port.pacing));
        EndThread(std::move(port.audio));
        EndThread(std::move(port.video));
    }
}

int32_t CPlayer::FindFreePort() const
{
    for (int32_t port = 0; port < kKaerPlayPorts; ++port)
    {
        const CDrawPictureC* video = m_ports[port].video.get();
        if (!video || !video->InUse() || video->GetPlayMode() == CDrawPictureC::kModeClosed)
            return port;
    }
    return kBadPort;
}

CPlayer::Threads CPlayer::ThreadsOf(int32_t port) const
{
    if (port < 0 || port >= kKaerPlayPorts)
        return {};
    const win::Lock lock{m_lock};
    const Port& entry = m_ports[port];
    return {entry.video.get(), entry.audio.get(), entry.pacing.get()};
}

int32_t CPlayer::OpenPort(int32_t* port)
{
    if (!port)
        return kBadPort;
    const win::Lock lock{m_lock};
    const int32_t number = *port < 0 ? FindFreePort() : *port;
    if (number < 0 || number >= kKaerPlayPorts)
        return kBadPort;

    Port& entry = m_ports[number];
    if (!entry.video && !(entry.video = MakeThread<CDrawPictureC>()))
        return kNoVideoThread;
    // A port without its decoder or its buffers could never put anything out: its open fails, the port is left
    // closed, and the next open of it tries again.
    CDrawPictureC& video = *entry.video;
    if ((video.Prepared() ? video.CreateDecoder() : video.PreparePort()) != 0)
    {
        video.SetPlayMode(CDrawPictureC::kModeClosed);
        video.SetInUse(false);
        return kNoVideoThread;
    }
    if (!entry.audio && !(entry.audio = MakeThread<CAudioPlayThread>()))
        return kNoAudioThread;
    entry.audio->SetDecodeThread(entry.video.get());
    if (!entry.pacing && !(entry.pacing = MakeThread<CPlaydelayThread>()))
        return kNoPacingThread;
    entry.pacing->SetDecodeThread(entry.video.get());

    video.SetPlayMode(CDrawPictureC::kModeLive);
    video.SetFrameCushion(m_cushion);
    video.ResetPlayback();
    video.SetInUse(true);
    *port = number;
    return 0;
}

int32_t CPlayer::PlayPort(int32_t port)
{
    const Threads threads = ThreadsOf(port);
    if (!threads.video)
        return kNoThread;
    threads.video->ResetPlayback();
    threads.video->SetDecodeEnabled(true);
    if (threads.audio)
        threads.audio->SetSound(true, false);
    if (threads.pacing)
        threads.pacing->SetReleasing(true);
    return 0;
}

int32_t CPlayer::StopPort(int32_t port)
{
    const Threads threads = ThreadsOf(port);
    if (!threads.video)
        return kNoThread;
    threads.video->SetDecodeEnabled(false);
    if (threads.audio)
        threads.audio->SetSound(false, false);
    if (threads.pacing)
        threads.pacing->SetReleasing(false);
    return 0;
}

int32_t CPlayer::ClosePort(int32_t port)
{
    const Threads threads = ThreadsOf(port);
    if (!threads.video)
        return kNoThread;
    threads.video->SetDecodedVideoCallback(0, nullptr, nullptr);
    if (threads.audio)
        threads.audio->SetCallback(0, nullptr, nullptr);
    if (threads.pacing)
        threads.pacing->SetReleasing(false);
    threads.video->SetPlayMode(CDrawPictureC::kModeClosed);
    threads.video->SetInUse(false);
    return 0;
}

int32_t CPlayer::SetSound(int32_t port, bool playing)
{
    const Threads threads = ThreadsOf(port);
    if (!threads.audio)
        return kNoThread;
    threads.audio->SetPlayState(playing);
    return 0;
}

int32_t CPlayer::SetCallbacks(int32_t port, AVC_DecodedVideoCallback video, AVC_DecodedAudioCallback audio, void* user)
{
    const Threads threads = ThreadsOf(port);
    if (!threads.video || !threads.audio)
        return kNoThread;
    threads.video->SetDecodedVideoCallback(port, video, user);
    threads.audio->SetCallback(port, audio, user);
    return 0;
}

int32_t CPlayer::InputPortData(int32_t port, const uint8_t* data, int32_t length)
{
    const Threads threads = ThreadsOf(port);
    if (!threads.video || !threads.audio)
        return kNoThread;
    if (length < 0 || !data)
        return kBadInput;
    InputTarget target{*threads.video, *threads.audio};
    threads.video->Input({data, static_cast<size_t>(length)}, target);
    return 0;
}

int32_t InitPlayer()
{
    CPlayer::Instance().Start(KaerClient::Instance().SettingsPath());
    return 0;
}

int32_t ShutdownPlayer()
{
    CPlayer::Instance().Shutdown();
    return 0;
}

} // namespace kaer
