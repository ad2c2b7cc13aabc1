#pragma once
// Constant data that weft-gen's asset step writes (assets_data.cpp), one set per context
// variant: the embedded asset table and the default window icon.

#include <cstdint>
#include <span>

#include "context/assets/embedded_asset_table.hpp"

namespace keyloft::context::generated {

extern const weft::context::EmbeddedAssetTable kEmbeddedAssetTable;

// The one image of the bundle's ".ico" file as straight RGBA, top row first.
extern const bool kHasDefaultWindowIcon;
extern const std::span<const uint8_t> kDefaultWindowIconRgba;
extern const uint32_t kDefaultWindowIconWidth;
extern const uint32_t kDefaultWindowIconHeight;

}  // namespace keyloft::context::generated
