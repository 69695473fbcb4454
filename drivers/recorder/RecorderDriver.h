#pragma once

#include "drivers/base/BaseDriver.h"
#include "plugin/OutsideLibrary.h"

#include <array>
#include <optional>
#include <span>

struct PictureSize
{
    int32_t width;
    int32_t height;
};

/// The picture size of the recorders' resolution codes 0 to 4 under video standards 1 and 2; nothing for others.
constexpr std::optional<PictureSize> StandardPictureSize(uint32_t standard, uint32_t code)
{
    constexpr PictureSize kSizes[][2] = {
        {{528, 320}, {528, 384}}, {{352, 240}, {352, 288}}, {{176, 120}, {176, 144}},
        {{704, 480}, {704, 576}}, {{704, 240}, {704, 288}},
    };
    if (code >= std::size(kSizes) || (standard != 1 && standard != 2))
        return std::nullopt;
    return kSizes[code][standard - 1];
}

/// The shape of both recorder libraries' live-view callback.
using RecorderDataCallback = void(__stdcall*)(int32_t playHandle, uint32_t dataType, uint8_t* buffer, uint32_t size,
                                              void* user);

enum class StopOrder
{
    ClearCallbackFirst, ///< clear the data callback, then stop the live view
    StopViewFirst,      ///< stop the live view, then clear the data callback
};

/// A recorder library as the driver calls it: plain functions over the maker's calls, and the codes it takes.
struct RecorderLibrary
{
    OutsideLibrary& library;

    /// A login id of 0 or more; anything less is no login.
    int32_t (*login)(const ConnectionBlock& connection);
    void (*logout)(int32_t login);
    bool (*makeKeyFrame)(int32_t login, int32_t channel);
    /// The channel's picture size; nothing when it cannot be read or has no known size.
    std::optional<PictureSize> (*readPictureSize)(int32_t login, int32_t channel);
    int32_t (*lastError)();

    /// A play handle, or -1.
    int32_t (*realPlay)(int32_t login, int32_t channel);
    /// What a new live view is set up with before its data callback.
    void (*setUpPlay)(int32_t playHandle);
    void (*setDataCallback)(int32_t playHandle, RecorderDataCallback callback, void* user);
    void (*stopRealPlay)(int32_t playHandle);
    StopOrder stopOrder;

    void (*ptzControl)(int32_t playHandle, uint32_t code, uint32_t stop);
    void (*ptzPreset)(int32_t playHandle, uint32_t code, uint32_t preset);
    void (*transparentPtz)(int32_t playHandle, const uint8_t* bytes, int32_t size);
    /// Motion codes for the commands up, down, left, right, zoom in and zoom out.
    std::array<uint32_t, 6> motionCodes;
    /// The codes that command stop sends a stop for, in order.
    std::span<const uint32_t> stopCodes;
    /// Preset codes for the commands set, go to and clear.
    std::array<uint32_t, 3> presetCodes;

    /// The kind and sync flag of a live-view buffer of this data type; nothing for one that is not handed on.
    std::optional<FrameHeader> (*frameOf)(uint32_t dataType);
};

/// A driver for a recorder behind its maker's library: logged in from Open to Close, with a live view on one channel
/// from Start to Stop whose buffers go to the host on the library's thread, unchanged. PTZ commands go to the live
/// view, so they work only while the driver is started. Destruction closes the driver before the library is let go.
class CRecorderDriver : public CBaseDriver
{
public:
    ~CRecorderDriver() override;

    /// Logs in, asks for a key frame and reads the channel's picture size. A failure after login gives the library's
    /// last error and keeps the login, which Close ends.
    int32_t Open(const ConnectionBlock& connection, int32_t* error) override;
    int32_t Close() override;
    /// 101 when the library refuses the live view.
    int32_t Start() override;
    int32_t Stop() override;
    /// The library's answer is not reported.
    int32_t RequestKeyFrame() override;

    int32_t GetPtzCaps(int32_t* caps) override { return Answer(caps, 1); }
    int32_t SetPtzSpeed(int32_t) override { return PLUGIN_OK; }
    /// The library's answers are not reported.
    int32_t PtzControl(int32_t whole, int32_t command, int32_t preset) override;
    /// 101 for a negative length or null data, which the library never sees; its answer to the rest is not reported.
    int32_t PtzTransparent(const uint8_t* data, int32_t length) override;

protected:
    CRecorderDriver(const DriverIdentity& identity, const RecorderLibrary& library);

private:
    static void __stdcall OnRealData(int32_t playHandle, uint32_t dataType, uint8_t* buffer, uint32_t size, void* user);
    void SetMediaTypes(const PictureSize& size);

    const RecorderLibrary& m_calls;
    LibraryUse m_library;
    std::atomic<int32_t> m_login = -1;
    std::atomic<int32_t> m_playHandle = -1;
    std::atomic<int32_t> m_channel = 1;
};
