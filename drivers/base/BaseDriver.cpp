/*
 * Turns the host's messages into calls of the driver's virtual methods, and marks every call back
 * into the host that DeliverFrame or ReportStatus makes. The marks are scopes on the calling
 * thread's stack, linked from the innermost outwards, with the innermost one's address in a
 * thread-local slot. Dispatch walks that chain before it lets the host open, close, start or stop
 * the driver.
 */
#include "drivers/base/BaseDriver.h"

#include <cstring>

namespace
{

/// One call of a driver into the host, on a thread's chain of such calls.
struct CallbackScope
{
    const CBaseDriver* driver;
    const CallbackScope* outer;
};

/// Each thread's innermost callback scope, for as long as the module is loaded.
struct ScopeSlot
{
    ~ScopeSlot() { TlsFree(index); }

    DWORD index = TlsAlloc();
} const g_scopeSlot;

const CallbackScope* InnermostScope()
{
    // A successful TlsGetValue sets the thread's last error to 0, so the caller's value is put
    // back.
    const DWORD error = GetLastError();
    const auto* scope = static_cast<const CallbackScope*>(TlsGetValue(g_scopeSlot.index));
    SetLastError(error);
    return scope;
}

/// Marks the calling thread as inside a callback of `driver` while `call` runs.
template <class Call>
auto InsideCallback(const CBaseDriver* driver, Call&& call)
{
    // If a callback of driver A makes driver B call the host on the same thread, the chain is B,
    // then A, and both count as being inside a callback.
    const CallbackScope scope{driver, InnermostScope()};
    TlsSetValue(g_scopeSlot.index, const_cast<CallbackScope*>(&scope));
    struct Restore
    {
        const CallbackScope* outer;
        // Runs after the callback, even when it throws, so the slot never keeps the address of a
        // scope that is gone.
        ~Restore()
        {
            const DWORD error = GetLastError();
            TlsSetValue(g_scopeSlot.index, const_cast<CallbackScope*>(outer));
            SetLastError(error);
        }
    } const restore{scope.outer};
    return call();
}

} // namespace

CBaseDriver::CBaseDriver(const DriverIdentity& identity, int32_t excludeMask)
    : m_identity{identity}, m_excludeMask{excludeMask}
{
}

int32_t CBaseDriver::Dispatch(int32_t message, void* p3, void* p4)
{
    const int32_t value = FromArgument(p3);
    switch (message)
    {
    case DRV_MSG_OPEN:
    case DRV_MSG_CLOSE:
    case DRV_MSG_START:
    case DRV_MSG_STOP:
        // Refused before the driver is touched; other messages pass from inside a callback too.
        if (InsideOwnCallback())
            return PLUGIN_FAILED;
        break;
    default:
        break;
    }
    switch (message)
    {
    case DRV_MSG_OPEN:
        return p3 ? Open(*static_cast<const ConnectionBlock*>(p3), static_cast<int32_t*>(p4)) : PLUGIN_FAILED;
    case DRV_MSG_CLOSE:
        return Close();
    case DRV_MSG_START:
        return Start();
    case DRV_MSG_STOP:
        return Stop();
    case DRV_MSG_KEYFRAME:
        return RequestKeyFrame();
    case DRV_MSG_SET_STATUS_CALLBACK:
        return SetStatusCallback(reinterpret_cast<StatusCallback>(p3), p4);
    case DRV_MSG_GET_DECODER_GUID:
        return GetDecoderGuid(static_cast<GUID*>(p3));
    case DRV_MSG_GET_PTZ_CAPS:
        return GetPtzCaps(static_cast<int32_t*>(p3));
    case DRV_MSG_SET_PTZ_SPEED:
        return SetPtzSpeed(value);
    case DRV_MSG_PTZ_CONTROL:
        // The command is the upper 16 bits: 0x00050002 gives command 5, with the whole value
        // passed beside it.
        return PtzControl(value, HIWORD(value), FromArgument(p4));
    case DRV_MSG_PTZ_TRANSPARENT:
        return PtzTransparent(static_cast<const uint8_t*>(p3), FromArgument(p4));
    case DRV_MSG_SET_AUX_CALLBACK1:
    case DRV_MSG_SET_AUX_CALLBACK2:
        // The difference is the index, so the two message numbers must be consecutive.
        m_auxCallbacks[message - DRV_MSG_SET_AUX_CALLBACK1].Set({p3, p4});
        return PLUGIN_OK;
    case DRV_MSG_SET_STREAM_EXCLUDE:
        return SetStreamExclude(value);
    default:
        return CPluginBase::Dispatch(message, p3, p4);
    }
}

int32_t CBaseDriver::GetName(char* name)
{
    if (name)
        std::strcpy(name, (std::string{MakerName()} + ' ' + m_identity.typeId).c_str());
    return PLUGIN_OK;
}

int32_t CBaseDriver::SetStatusCallback(StatusCallback callback, void* user)
{
    m_statusCallback.Set({callback, user});
    return PLUGIN_OK;
}

int32_t CBaseDriver::SetStreamExclude(int32_t mask)
{
    m_excludeMask = mask;
    return PLUGIN_OK;
}

void CBaseDriver::DeliverFrame(const DriverFrameHeader& header, const uint8_t* data) const
{
    InsideCallback(this, [&] { CallFrameCallback(&header, data); });
}

int32_t CBaseDriver::ReportStatus(int32_t code) const
{
    // Function and user pointer are fetched as one pair and called from this local copy; without a
    // function the result is 0.
    const auto callback = m_statusCallback.Get();
    return callback.function ? InsideCallback(this, [&] { return callback.function(code, callback.user); }) : 0;
}

bool CBaseDriver::InsideOwnCallback() const
{
    // The whole chain is searched, since this driver's callback may lie beneath another driver's.
    for (const CallbackScope* scope = InnermostScope(); scope; scope = scope->outer)
    {
        if (scope->driver == this)
            return true;
    }
    return false;
}
