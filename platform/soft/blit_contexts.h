// The contexts of blits, built once for each kind of pair (the formats, the DC colours
// and colour tables they depend on) and kept while queued blits refer to them.
#pragma once

#include <cstdint>

#include "platform/soft/blit.h"

namespace soft {

// The context of blits from src (selected in srcDC) onto dst (in dstDC). It stays as it
// is until the blits issued with it have run, and while it is held (holdContext).
const BlitContext& blitContextFor(Bitmap& dst, const DeviceContext& dstDC, const Bitmap& src,
                                  const DeviceContext& srcDC);

// A queued blit with this sequence number refers to the context.
void noteContextUse(const BlitContext& context, uint64_t sequence);

// The one context kept for a blit not yet issued (the held mask's AND); null for none.
void holdContext(const BlitContext* context);

}  // namespace soft
