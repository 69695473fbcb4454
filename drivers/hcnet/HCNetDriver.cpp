#include "drivers/hcnet/HCNetDriver.h"

#include "drivers/hcnet/HCNetSDK.h"

#include <cstring>

namespace
{

OutsideLibrary g_library{[] {
                             NET_DVR_Init();
                             NET_DVR_SetConnectTime(500, 0);
                         },
                         [] { NET_DVR_Cleanup(); }};

template <class Value>
Value ReadAt(const uint8_t* bytes, size_t offset)
{
    Value value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

/// Under a video standard other than 1 and 2 every resolution code is 352 x 288; there is none from 5 on.
std::optional<PictureSize> PictureSizeOf(uint32_t standard, uint8_t resolution)
{
    constexpr uint8_t kCodes = 5;
    if (resolution >= kCodes)
        return std::nullopt;
    return StandardPictureSize(standard, resolution).value_or(PictureSize{352, 288});
}

int32_t Login(const ConnectionBlock& connection)
{
    NetDvrDeviceInfo device{};
    return NET_DVR_Login(FieldText(connection.address).c_str(), static_cast<uint16_t>(connection.port),
                         FieldText(connection.user).c_str(), FieldText(connection.password).c_str(), &device);
}

std::optional<PictureSize> ReadPictureSize(int32_t login, int32_t channel)
{
    uint8_t picture[kNetDvrPictureConfigSize] = {};
    uint8_t compression[kNetDvrCompressionConfigSize] = {};
    uint32_t returned = 0;
    if (!NET_DVR_GetDVRConfig(login, kNetDvrPictureConfig, channel, picture, sizeof picture, &returned) ||
        !NET_DVR_GetDVRConfig(login, kNetDvrCompressionConfig, channel, compression, sizeof compression, &returned))
        return std::nullopt;
    return PictureSizeOf(ReadAt<uint32_t>(picture, kNetDvrStandardOffset), compression[kNetDvrResolutionOffset]);
}

int32_t RealPlay(int32_t login, int32_t channel)
{
    NetDvrClientInfo client{.channel = channel, .linkMode = 0, .playWindow = nullptr, .multicastAddress = nullptr};
    return NET_DVR_RealPlay(login, &client);
}

constexpr uint32_t kStopCodes[] = {21, 22, 23, 24, 11, 12};

RecorderLibrary Library(StopOrder stopOrder)
{
    return {
        .library = g_library,
        .login = Login,
        .logout = [](int32_t login) { NET_DVR_Logout_V30(login); },
        .makeKeyFrame = [](int32_t login, int32_t channel) { return NET_DVR_MakeKeyFrame(login, channel) != FALSE; },
        .readPictureSize = ReadPictureSize,
        .lastError = [] { return static_cast<int32_t>(NET_DVR_GetLastError()); },
        .realPlay = RealPlay,
        .setUpPlay =
            [](int32_t handle) {
                NET_DVR_SetPlayerBufNumber(handle, 20);
                NET_DVR_ThrowBFrame(handle, 1);
            },
        .setDataCallback = [](int32_t handle, RecorderDataCallback callback,
                              void* user) { NET_DVR_SetRealDataCallBack(handle, callback, user); },
        .stopRealPlay = [](int32_t handle) { NET_DVR_StopRealPlay(handle); },
        .stopOrder = stopOrder,
        .ptzControl = [](int32_t handle, uint32_t code, uint32_t stop) { NET_DVR_PTZControl(handle, code, stop); },
        .ptzPreset = [](int32_t handle, uint32_t code, uint32_t preset) { NET_DVR_PTZPreset(handle, code, preset); },
        .transparentPtz = [](int32_t handle, const uint8_t* bytes,
                             int32_t size) { NET_DVR_TransPTZ(handle, reinterpret_cast<const char*>(bytes), size); },
        .motionCodes = {21, 22, 23, 24, 11, 12},
        .stopCodes = kStopCodes,
        .presetCodes = {8, 39, 9},
        .frameOf = [](uint32_t) -> std::optional<FrameHeader> {
            return FrameHeader{.kind = FRAME_KIND_VIDEO, .length = 0, .time = 0, .sync = 0};
        },
    };
}

const RecorderLibrary kClearCallbackFirst = Library(StopOrder::ClearCallbackFirst);
const RecorderLibrary kStopViewFirst = Library(StopOrder::StopViewFirst);

} // namespace

std::unique_ptr<CPluginBase> CreateDriver()
{
    return std::make_unique<CHCNetDriver>(FindDriver(KORVANE_TYPE_ID), HCNET_STOP_ORDER);
}

CHCNetDriver::CHCNetDriver(const DriverIdentity& identity, StopOrder stopOrder)
    : CRecorderDriver{identity, stopOrder == StopOrder::ClearCallbackFirst ? kClearCallbackFirst : kStopViewFirst}
{
}
