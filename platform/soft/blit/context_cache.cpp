// A small cache of blit contexts: a kind of pair lives in one of kWays slots from the one
// its hash names; a slot is built again only once no blit waiting in the queue refers to
// it, and of those a kind may take, the one whose blits were issued longest ago is
// rebuilt, so that a few kinds used in turn never wait for each other's blits.
#include "platform/soft/blit/context_cache.h"

#include "platform/soft/queue/blit_queue.h"

namespace soft {

namespace {

// What buildBlitContext reads, by the formats of the pair: a mono source the destination
// DC's colours and table, a mono destination the source DC's bk colour and table, an
// 8-bit source both tables, anything else the destination's table.
struct ContextKey {
    uint64_t srcTable = 0, dstTable = 0;  // serials of the colour tables, 0 for none
    uint32_t colourA = 0, colourB = 0;
    uint32_t kind = 0;  // kLive | source format << 8 | destination format; 0 for a slot never built

    bool operator==(const ContextKey&) const = default;
};
constexpr uint32_t kLive = 1u << 16;

uint64_t tableSerial(const Bitmap& b) { return b.colours ? b.colours->serial : 0; }

ContextKey keyOf(const Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src, const DeviceContext& srcDC) {
    ContextKey k;
    k.kind = kLive | uint32_t(src.format) << 8 | uint32_t(dst.format);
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

struct Use {
    ContextKey key;
    uint64_t lastUse = 0;  // sequence number of the last queued blit that refers to it, plus one
};

constexpr unsigned kSlots = kContextSlots;
constexpr unsigned kWays = 4;  // the slots a kind may live in, from its hash's on
// Workers read the contexts while the issuing thread writes the keys and uses, which
// live apart. All under gdiLock().
alignas(64) Use gUses[kSlots];
const BlitContext* gHeld = nullptr;

unsigned slotIndex(const ContextKey& k) {
    uint64_t h = k.srcTable * 0x9E3779B97F4A7C15u ^ k.dstTable * 0xC2B2AE3D27D4EB4Fu;
    h ^= (uint64_t(k.colourA) << 32 | k.colourB) * 0x165667B19E3779F9u;
    h ^= k.kind;
    return unsigned((h ^ h >> 29) * 0xBF58476D1CE4E5B9u >> 58) % kSlots;
}

}  // namespace

CachedContext gContexts[kContextSlots];

const BlitContext& blitContextFor(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                                  const DeviceContext& srcDC) {
    const ContextKey key = keyOf(dst, dstDC, src, srcDC);
    const unsigned first = slotIndex(key);
    if (gUses[first].key == key) return gContexts[first].context;
    unsigned oldest = kSlots;
    for (unsigned way = 0; way < kWays; ++way) {
        const unsigned index = (first + way) % kSlots;
        if (gUses[index].key == key) return gContexts[index].context;
        if (&gContexts[index].context == gHeld) continue;  // the held one stays
        if (oldest == kSlots || gUses[index].lastUse < gUses[oldest].lastUse) oldest = index;
    }
    Use& use = gUses[oldest];
    BlitContext& context = gContexts[oldest].context;
    completeBlitsBelow(use.lastUse);
    buildBlitContext(dst, dstDC, src, srcDC, context);
    use.key = key;
    return context;
}

void noteContextUse(const BlitContext& context, uint64_t sequence) { gUses[contextSlot(context)].lastUse = sequence + 1; }

void holdContext(const BlitContext* context) { gHeld = context; }

}  // namespace soft
