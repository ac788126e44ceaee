// The raster operations BitBlt supports, each once with its formula. They combine raw
// destination values with the source already converted into the destination format.
#pragma once

#include <cstdint>

namespace soft {

enum class RasterOp : uint8_t { Copy, And, Paint, NotCopy };
constexpr int kRasterOpCount = 4;

struct RasterOpInfo {
    uint32_t code;  // the BitBlt code
    RasterOp op;
};

constexpr RasterOpInfo kRasterOps[kRasterOpCount] = {
    {0x00CC0020, RasterOp::Copy},     // SRCCOPY     dst = src
    {0x008800C6, RasterOp::And},      // SRCAND      dst = dst & src
    {0x00EE0086, RasterOp::Paint},    // SRCPAINT    dst = dst | src
    {0x00330008, RasterOp::NotCopy},  // NOTSRCCOPY  dst = ~src (every bit of the pixel)
};

// False for a code this platform does not implement.
inline bool rasterOpOf(uint32_t code, RasterOp& out) {
    for (const RasterOpInfo& info : kRasterOps)
        if (info.code == code) {
            out = info.op;
            return true;
        }
    return false;
}

// mask = every bit of the destination's raw value.
template <RasterOp R>
constexpr uint32_t combine(uint32_t dst, uint32_t src, uint32_t mask) {
    if constexpr (R == RasterOp::Copy) return src;
    else if constexpr (R == RasterOp::And) return dst & src;
    else if constexpr (R == RasterOp::Paint) return dst | src;
    else return ~src & mask;
}

}  // namespace soft
