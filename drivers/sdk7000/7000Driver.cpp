#include "drivers/sdk7000/7000Driver.h"

#include "drivers/sdk7000/7000SDK.h"

namespace
{

/// The recorder is always asked with this standard.
constexpr int32_t kVideoStandard = 2;

OutsideLibrary g_library{[] {
                             HB_SDVR_Init();
                             HB_SDVR_SetConnectTime(500, 0);
                         },
                         [] { HB_SDVR_Cleanup(); }};

int32_t Login(const ConnectionBlock& connection)
{
    HbSdvrDeviceInfo device{};
    return HB_SDVR_Login(FieldText(connection.address).c_str(), static_cast<uint16_t>(connection.port),
                         FieldText(connection.user).c_str(), FieldText(connection.password).c_str(), &device);
}

/// A size of 0 x 0 would describe a stream that no decoder can take, so it fails the Open.
std::optional<PictureSize> ReadPictureSize(int32_t login, int32_t channel)
{
    uint8_t compression[kHbSdvrCompressionConfigSize] = {};
    uint32_t returned = 0;
    if (!HB_SDVR_GetDVRConfig(login, kHbSdvrCompressionConfig, channel, compression, sizeof compression, &returned, 0))
        return std::nullopt;
    const PictureSize size = VideoSizeFromCode(kVideoStandard, TableCodeOf(compression[kHbSdvrResolutionOffset]));
    if (size.width == 0 || size.height == 0)
        return std::nullopt;
    return size;
}

int32_t RealPlay(int32_t login, int32_t channel)
{
    HbSdvrClientInfo client{.channel = channel, .reserved = {}};
    return HB_SDVR_RealPlay(login, 0, &client);
}

std::optional<FrameHeader> FrameOf(uint32_t dataType)
{
    switch (dataType)
    {
    case kHbSdvrVideoKey:
        return FrameHeader{.kind = FRAME_KIND_VIDEO, .length = 0, .time = 0, .sync = 1};
    case kHbSdvrVideo:
        return FrameHeader{.kind = FRAME_KIND_VIDEO, .length = 0, .time = 0, .sync = 0};
    case kHbSdvrAudio:
        return FrameHeader{.kind = FRAME_KIND_AUDIO, .length = 0, .time = 0, .sync = 1};
    default:
        return std::nullopt;
    }
}

// Stop also ends the two zoom motions, which start with 0x10014 and 0x10015.
constexpr uint32_t kStopCodes[] = {0x1000C, 0x1000D, 0x1000E, 0x1000F, 0x10016, 0x10017, 0x10014, 0x10015};

const RecorderLibrary kLibrary{
    .library = g_library,
    .login = Login,
    .logout = [](int32_t login) { HB_SDVR_Logout(login); },
    .makeKeyFrame = [](int32_t login, int32_t channel) { return HB_SDVR_MakeKeyFrame(login, channel) != FALSE; },
    .readPictureSize = ReadPictureSize,
    .lastError = [] { return static_cast<int32_t>(HB_SDVR_GetLastError()); },
    .realPlay = RealPlay,
    .setUpPlay =
        [](int32_t handle) {
            HB_SDVR_SetPlayerBufNumber(handle, 20);
            HB_SDVR_ThrowBFrame(handle, 1);
        },
    .setDataCallback = [](int32_t handle, RecorderDataCallback callback,
                          void* user) { HB_SDVR_SetRealDataCallBack(handle, callback, user); },
    .stopRealPlay = [](int32_t handle) { HB_SDVR_StopRealPlay(handle); },
    .stopOrder = StopOrder::StopViewFirst,
    .ptzControl = [](int32_t handle, uint32_t code, uint32_t stop) { HB_SDVR_PTZControl(handle, code, stop); },
    .ptzPreset = [](int32_t handle, uint32_t code, uint32_t preset) { HB_SDVR_PTZPreset(handle, code, preset); },
    .transparentPtz = [](int32_t handle, const uint8_t* bytes,
                         int32_t size) { HB_SDVR_TransPTZ(handle, reinterpret_cast<const char*>(bytes), size); },
    .motionCodes = {0x1000C, 0x1000D, 0x1000E, 0x1000F, 0x10014, 0x10015},
    .stopCodes = kStopCodes,
    .presetCodes = {0x1001A, 0x1001B, 0x12},
    .frameOf = FrameOf,
};

} // namespace

std::unique_ptr<CPluginBase> CreateDriver()
{
    return std::make_unique<C7000Driver>();
}

C7000Driver::C7000Driver() : CRecorderDriver{FindDriver(KORVANE_TYPE_ID), kLibrary} {}
