#include "codecs/DllDeinterlace/FieldJoiner.h"
#include "win/NoThrow.h"

#include <cstring>

namespace
{

constexpr char kName[] = "Korvane field joiner";

} // namespace

int HI_GetVersion(HiVersion* version)
{
    if (!version)
        return HI_FAILED;
    *version = HiVersion{.major = 1, .minor = 0, .revision = 0};
    std::memcpy(version->name, kName, sizeof kName);
    return HI_OK;
}

int HI_InitDeinterlace(HiDeinterlaceHandle* handle, HiDeinterlaceAttributes attributes)
{
    if (!handle)
        return HI_FAILED;
    *handle = win::NoThrow(static_cast<HiDeinterlaceHandle>(nullptr), [&]() -> HiDeinterlaceHandle {
        const auto joiner = deinterlace::FieldJoiner::Create(attributes);
        return joiner ? new deinterlace::FieldJoiner{*joiner} : nullptr;
    });
    return *handle ? HI_OK : HI_FAILED;
}

int HI_Deinterlace(HiDeinterlaceHandle handle, HiFramePlanes target, const uint8_t* fieldY, const uint8_t* fieldU,
                   const uint8_t* fieldV, int fieldFlag)
{
    if (!handle || !target.planeY || !target.planeU || !target.planeV || !fieldY || !fieldU || !fieldV ||
        (fieldFlag != HI_FIELD_TOP && fieldFlag != HI_FIELD_BOTTOM))
        return HI_FAILED;
    static_cast<const deinterlace::FieldJoiner*>(handle)->Join(target, fieldY, fieldU, fieldV,
                                                               static_cast<HiField>(fieldFlag));
    return HI_OK;
}

int HI_ReleaseDeinterlace(HiDeinterlaceHandle handle)
{
    delete static_cast<deinterlace::FieldJoiner*>(handle);
    return HI_OK;
}
