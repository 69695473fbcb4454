#pragma once

#include "win/MediaType.h"

/// The COM classes of this module.
inline constexpr CLSID CLSID_LumvexSource{0x8CB1FF28, 0x5C67, 0x466B, {0x8B, 0xE9, 0x7B, 0x11, 0x70, 0x14, 0xA8, 0xDE}};
inline constexpr CLSID CLSID_LumvexRenderer{
    0x8CB1FF29, 0x5C67, 0x466B, {0x8B, 0xE9, 0x7B, 0x11, 0x70, 0x14, 0xA8, 0xDE}};

/// The compressed streams that go through the graph.
inline constexpr GUID kWmv3Subtype = win::FourCcSubtype(win::FourCc("WMV3"));
inline constexpr GUID kMp3Subtype = win::FourCcSubtype(0x0055);

/// Each filter answers its own of these with the address of its object, without a reference: the decoder reaches the
/// pins and the renderer's decoder link past the COM interfaces this way.
inline constexpr GUID kLumvexSourceObject{0x5E0C7A31, 0x9F1B, 0x4C2E, {0xA6, 0x44, 0x1D, 0x7B, 0x30, 0x8E, 0x52, 0x91}};
inline constexpr GUID kLumvexRendererObject{
    0x5E0C7A32, 0x9F1B, 0x4C2E, {0xA6, 0x44, 0x1D, 0x7B, 0x30, 0x8E, 0x52, 0x91}};
