#pragma once

#include "codecs/DllDeinterlace/HiDeinterlace.h"

#include <optional>

namespace deinterlace
{

/// Weaves fields into a frame: the top field onto the even lines, the bottom field onto the odd ones, in every plane.
class FieldJoiner
{
public:
    /// Nothing for attributes that do not describe two fields of one 4:2:0 frame.
    static std::optional<FieldJoiner> Create(const HiDeinterlaceAttributes& attributes);

    void Join(const HiFramePlanes& target, const uint8_t* y, const uint8_t* u, const uint8_t* v, HiField field) const;

private:
    explicit FieldJoiner(const HiDeinterlaceAttributes& attributes) : m_attributes{attributes} {}

    HiDeinterlaceAttributes m_attributes;
};

} // namespace deinterlace
