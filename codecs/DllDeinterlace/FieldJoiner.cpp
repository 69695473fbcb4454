#include "codecs/DllDeinterlace/FieldJoiner.h"

#include <cstring>

namespace deinterlace
{
namespace
{

void Weave(uint8_t* target, uint32_t targetStride, const uint8_t* field, uint32_t fieldStride, uint32_t width,
           uint32_t lines, uint32_t parity)
{
    for (uint32_t line = 0; line < lines; ++line)
        std::memcpy(target + static_cast<size_t>(line * 2 + parity) * targetStride,
                    field + static_cast<size_t>(line) * fieldStride, width);
}

} // namespace

std::optional<FieldJoiner> FieldJoiner::Create(const HiDeinterlaceAttributes& attributes)
{
    const auto& a = attributes;
    const uint32_t chromaWidth = a.width / 2;
    if (a.width == 0 || a.width % 2 != 0 || a.fieldHeight == 0 || a.fieldHeight % 2 != 0 || a.sourceStrideY < a.width ||
        a.sourceStrideUV < chromaWidth || a.targetStrideY < a.width || a.targetStrideUV < chromaWidth)
        return std::nullopt;
    return FieldJoiner{attributes};
}

void FieldJoiner::Join(const HiFramePlanes& target, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                       HiField field) const
{
    const auto& a = m_attributes;
    const uint32_t parity = field == HI_FIELD_BOTTOM ? 1 : 0;
    Weave(target.planeY, a.targetStrideY, y, a.sourceStrideY, a.width, a.fieldHeight, parity);
    Weave(target.planeU, a.targetStrideUV, u, a.sourceStrideUV, a.width / 2, a.fieldHeight / 2, parity);
    Weave(target.planeV, a.targetStrideUV, v, a.sourceStrideUV, a.width / 2, a.fieldHeight / 2, parity);
}

} // namespace deinterlace
