#include "kaer/KaerClient.h"

#include "kaer/Clock.h"
#include "kaer/ConnectionManager.h"
#include "kaer/KaerEngine.h"
#include "kaer/UdpChannel.h"
#include "win/Module.h"
#include "win/NoThrow.h"

namespace kaer
{
namespace
{

constexpr int32_t kWinsockFailed = 10;

/// Keeps this library loaded while the client's threads run, so that unloading it cannot pull code from under them.
HMODULE PinThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PinThisModule), &module);
    return module;
}

HMODULE g_pin = nullptr; ///< under the init lock

} // namespace

KaerClient KaerClient::s_instance;

KaerClient& KaerClient::Instance()
{
    return s_instance;
}

KaerClient::KaerClient() : m_engine{std::make_unique<CKaerEngine>()} {}

KaerClient::~KaerClient()
{
    // Only process exit destroys a client that was not ended (the pinned library cannot be unloaded before): its
    // threads are gone already, and what they held is left to the system.
    if (m_initialised)
    {
        (void)m_manager.release();
        (void)m_udp.release();
        (void)m_engine.release();
    }
}

KaerClient::Use::Use(KaerClient& client) : m_client{client}
{
    m_entered = TryAcquireSRWLockShared(&client.m_useLock);
    if (m_entered && !client.m_initialised)
    {
        ReleaseSRWLockShared(&client.m_useLock);
        m_entered = false;
    }
}

KaerClient::Use::~Use()
{
    if (m_entered)
        ReleaseSRWLockShared(&m_client.m_useLock);
}

int32_t KaerClient::Initialize()
{
    const win::Lock lock{m_initLock};
    if (m_initialised)
        return 0;

    const std::string module = win::ThisModulePath();
    m_settingsPath = module.substr(0, module.rfind('\\')) + "\\VideoAdapters.ini";
    if (!m_stopEvent)
        m_stopEvent = std::make_unique<win::Event>(win::Event::ManualReset);
    m_stopping = false;
    m_stopEvent->Reset();

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return kWinsockFailed;

    AcquireSRWLockExclusive(&m_useLock);
    g_pin = PinThisModule();
    Clock::Start();
    m_engine->Start(0);
    win::NoThrow([&] { m_manager = std::make_unique<CConnectionManager>(*this); });
    if (m_manager)
    {
        win::NoThrow([&] { m_udp = std::make_unique<CUdpChannel>(*m_manager); });
        m_manager->SetUdp(m_udp.get());
    }
    win::NoThrow([] { InitPlayer(); });
    m_initialised = true;
    ReleaseSRWLockExclusive(&m_useLock);
    return 0;
}

int32_t KaerClient::UnInitialize()
{
    const win::Lock lock{m_initLock};
    if (!m_initialised)
        return 0;

    // Waits for the exports in progress; new ones fail from here on.
    AcquireSRWLockExclusive(&m_useLock);
    m_stopping = true;
    m_stopEvent->Set();
    // The manager's threads use the UDP channel, so they end before it goes.
    if (m_manager)
    {
        m_manager->StopThreads();
        m_manager->SetUdp(nullptr);
    }
    m_udp.reset();
    m_manager.reset();
    m_engine->Stop();
    ShutdownPlayer();
    m_initialised = false;
    ReleaseSRWLockExclusive(&m_useLock);

    WSACleanup();
    if (const HMODULE pin = std::exchange(g_pin, nullptr))
        FreeLibrary(pin);
    return 0;
}

} // namespace kaer
