// A small cache of blit contexts: a kind of pair lives in one of kWays slots from the one
// its hash names; a slot is built again only once no blit waiting in the queue refers to
// it, and of those a kind may take, the one whose blits were issued longest ago is
// rebuilt, so that a few kinds used in turn never wait for each other's blits.
#include "platform/soft/blit/context_cache.h"

#include "platform/soft/queue/blit_queue.h"

namespace soft {

namespace {

constexpr unsigned kSlots = kContextSlots;
constexpr unsigned kWays = 4;  // the slots a kind may live in, from its hash's on
const BlitContext* gHeld = nullptr;  // under gdiLock()

}  // namespace

CachedContext gContexts[kContextSlots];
alignas(64) ContextUse gContextUses[kContextSlots];

const BlitContext& blitContextMissed(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                                     const DeviceContext& srcDC, const ContextKey& key, unsigned first) {
    ContextUse* const uses = gContextUses;
    unsigned oldest = kSlots;
    for (unsigned way = 0; way < kWays; ++way) {
        const unsigned index = (first + way) % kSlots;
        if (uses[index].key == key) return gContexts[index].context;
        if (&gContexts[index].context == gHeld) continue;  // the held one stays
        if (oldest == kSlots || uses[index].lastUse < uses[oldest].lastUse) oldest = index;
    }
    ContextUse& use = uses[oldest];
    BlitContext& context = gContexts[oldest].context;
    completeBlitsBelow(use.lastUse);
    buildBlitContext(dst, dstDC, src, srcDC, context);
    use.key = key;
    return context;
}

void holdContext(const BlitContext* context) { gHeld = context; }

}  // namespace soft
