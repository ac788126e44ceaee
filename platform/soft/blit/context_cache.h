// The contexts of blits, built once for each kind of pair (the formats, the DC colours
// and colour tables they depend on) and kept while queued blits refer to them.
#pragma once

#include <cstdint>

#include "platform/soft/blit/blit.h"

namespace soft {

// The cache's contexts, each in cache lines of its own, by slot: queued blits name their
// contexts by slot.
struct alignas(64) CachedContext {
    BlitContext context;
};
constexpr unsigned kContextSlots = 64;
extern CachedContext gContexts[kContextSlots];

inline uint8_t contextSlot(const BlitContext& context) {
    return uint8_t(reinterpret_cast<const CachedContext*>(&context) - gContexts);  // the context is its first member
}
inline const BlitContext& contextInSlot(uint8_t slot) { return gContexts[slot].context; }

// What buildBlitContext reads, by the formats of the pair: a mono source the destination
// DC's colours and table, a mono destination the source DC's bk colour and table, an
// 8-bit source both tables, anything else the destination's table.
struct ContextKey {
    uint64_t srcTable = 0, dstTable = 0;  // serials of the colour tables, 0 for none
    uint32_t colourA = 0, colourB = 0;
    uint32_t kind = 0;  // kLiveKey | source format << 8 | destination format; 0 for a slot never built

    bool operator==(const ContextKey&) const = default;
};
constexpr uint32_t kLiveKey = 1u << 16;

inline uint64_t tableSerial(const Bitmap& b) { return b.colours ? b.colours->serial : 0; }

inline ContextKey contextKeyOf(const Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                               const DeviceContext& srcDC) {
    ContextKey k;
    k.kind = kLiveKey | uint32_t(src.format) << 8 | uint32_t(dst.format);
    if (src.format == PixelFormat::Mono) {
        k.colourA = dstDC.textColour;
        k.colourB = dstDC.bkColour;
        k.dstTable = tableSerial(dst);
    } else if (dst.format == PixelFormat::Mono) {
        k.colourA = srcDC.bkColour;
        k.srcTable = tableSerial(src);
    } else {
        k.srcTable = tableSerial(src);
        k.dstTable = tableSerial(dst);
    }
    return k;
}

// The slot a kind of pair looks in first; it may live in the next few (context_cache.cpp).
inline unsigned contextSlotOf(const ContextKey& k) {
    uint64_t h = k.srcTable * 0x9E3779B97F4A7C15u ^ k.dstTable * 0xC2B2AE3D27D4EB4Fu;
    h ^= (uint64_t(k.colourA) << 32 | k.colourB) * 0x165667B19E3779F9u;
    h ^= k.kind;
    return unsigned((h ^ h >> 29) * 0xBF58476D1CE4E5B9u >> 58) % kContextSlots;
}

// Each slot's key and last use. Workers read the contexts while the issuing thread writes
// these, which live apart. Under gdiLock().
struct ContextUse {
    ContextKey key;
    uint64_t lastUse = 0;  // sequence number of the last queued blit that refers to it, plus one
};
extern ContextUse gContextUses[kContextSlots];

// A lookup that did not find its key in the first slot.
const BlitContext& blitContextMissed(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                                     const DeviceContext& srcDC, const ContextKey& key, unsigned first);

// The context of blits from src (selected in srcDC) onto dst (in dstDC). It stays as it
// is until the blits issued with it have run, and while it is held (holdContext).
inline const BlitContext& blitContextFor(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                                         const DeviceContext& srcDC) {
    const ContextKey key = contextKeyOf(dst, dstDC, src, srcDC);
    const unsigned first = contextSlotOf(key);
    if (gContextUses[first].key == key) return gContexts[first].context;
    return blitContextMissed(dst, dstDC, src, srcDC, key, first);
}

// A queued blit with this sequence number refers to the context.
inline void noteContextUse(const BlitContext& context, uint64_t sequence) {
    gContextUses[contextSlot(context)].lastUse = sequence + 1;
}

// The one context kept for a blit not yet issued (the held mask's AND); null for none.
void holdContext(const BlitContext* context);

}  // namespace soft
