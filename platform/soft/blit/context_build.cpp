// A blit's context: the colour lookups its row functions need, from the two bitmaps and DCs.
#include "platform/soft/blit/blit.h"

namespace soft {

void buildBlitContext(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src, const DeviceContext& srcDC,
                      BlitContext& out) {
    const PixelFormat s = src.format, d = dst.format;
    out.paletteIsIdentity = false;
    out.quantise = nullptr;
    if (s == PixelFormat::Mono) {
        // 0 shows the destination's text colour, 1 its bk colour.
        out.monoRaw[0] = rawFromColorref(dstDC.textColour, d, &dst.table());
        out.monoRaw[1] = rawFromColorref(dstDC.bkColour, d, &dst.table());
        return;
    }
    if (d == PixelFormat::Mono) {
        out.bkRaw = rawFromColorref(srcDC.bkColour, s, &src.table());
        return;
    }
    if (s == PixelFormat::Index8) {
        if (d == PixelFormat::Index8 && src.table() == dst.table()) {
            out.paletteIsIdentity = true;
            return;
        }
        for (int i = 0; i < 256; ++i) {
            uint32_t rgb = src.table().rgb[i];
            switch (d) {
                case PixelFormat::Index8: out.palette[i] = nearestIndex(dst.table(), rgb); break;
                case PixelFormat::Rgb555: out.palette[i] = rgb555FromRgb(rgb); break;
                default: out.palette[i] = rgb; break;  // 24 and 32 (alpha 00)
            }
        }
        return;
    }
    if (d == PixelFormat::Index8) out.quantise = &dst.quantiseMap();
}

}  // namespace soft
