#pragma once

#include "plugin/Identity.h"
#include "plugin/PluginBase.h"

/// Answers the driver messages, or hands them to the concrete driver. A concrete driver's destructor stops and closes
/// it, so that no callback comes afterwards.
///
/// Open, Close, Start and Stop that the host sends from within one of this driver's own callbacks, on whatever thread,
/// give 101 and change nothing: each may wait for the very thread that runs the callback.
class CBaseDriver : public CPluginBase
{
public:
    int32_t Dispatch(int32_t message, void* p3, void* p4) final;

    int32_t GetTypeGuid(GUID* guid) final { return Answer(guid, m_identity.typeGuid); }
    int32_t GetName(char* name) final;
    virtual int32_t GetDecoderGuid(GUID* guid) { return Answer(guid, m_identity.decoderGuid); }

    /// `error` may be null.
    virtual int32_t Open(const ConnectionBlock& connection, int32_t* error) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t RequestKeyFrame() = 0;

    /// A driver that leaves these four alone takes no PTZ commands.
    virtual int32_t GetPtzCaps(int32_t* caps) { return Answer(caps, 0); }
    virtual int32_t SetPtzSpeed(int32_t /*speed*/) { return PLUGIN_FAILED; }
    virtual int32_t PtzControl(int32_t /*whole*/, int32_t /*command*/, int32_t /*preset*/) { return PLUGIN_FAILED; }
    virtual int32_t PtzTransparent(const uint8_t* /*data*/, int32_t /*length*/) { return PLUGIN_FAILED; }

    int32_t SetStatusCallback(StatusCallback callback, void* user);
    int32_t SetStreamExclude(int32_t mask);

protected:
    explicit CBaseDriver(const DriverIdentity& identity, int32_t excludeMask = STREAM_AUDIO | STREAM_VIDEO);

    int32_t ExcludeMask() const { return m_excludeMask; }

    /// Both call the host on the calling thread, if it has set the callback.
    void DeliverFrame(const DriverFrameHeader& header, const uint8_t* data) const;
    int32_t ReportStatus(int32_t code) const;

private:
    /// True on a thread that is inside one of this driver's callbacks.
    bool InsideOwnCallback() const;

    const DriverIdentity m_identity;
    std::atomic<int32_t> m_excludeMask;
    win::Guarded<HostCallback<StatusCallback>> m_statusCallback;
    win::Guarded<HostCallback<void*>> m_auxCallbacks[2];
};

/// True when the host's bytes and length describe bytes that can be read: no negative length, no null data under a
/// positive one. What fails this never reaches a library or the wire.
constexpr bool IsByteRange(const uint8_t* data, int32_t length)
{
    return length >= 0 && (data || length == 0);
}

/// Each driver build defines this. It must work without a network, since registering creates an object.
std::unique_ptr<CPluginBase> CreateDriver();

/// The maker's name, as the library took it from KRReg when it was loaded.
const char* MakerName();
