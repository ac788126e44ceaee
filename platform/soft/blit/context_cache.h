// The contexts of blits, built once for each kind of pair (the formats, the DC colours
// and colour tables they depend on) and kept while queued blits refer to them.
#pragma once

#include <cstdint>

#include "platform/soft/blit/blit.h"

namespace soft {

// The context of blits from src (selected in srcDC) onto dst (in dstDC). It stays as it
// is until the blits issued with it have run, and while it is held (holdContext).
const BlitContext& blitContextFor(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                                  const DeviceContext& srcDC);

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

// A queued blit with this sequence number refers to the context.
void noteContextUse(const BlitContext& context, uint64_t sequence);

// The one context kept for a blit not yet issued (the held mask's AND); null for none.
void holdContext(const BlitContext* context);

}  // namespace soft
