// The GDI objects of the software platform (bitmaps and memory device contexts) and the
// one table that issues their handles. Every GDI entry point holds gdiLock() while it
// touches them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/soft/gdi/colour.h"
#include "platform/soft/gdi/gdi_lock.h"
#include "platform/soft/gdi/handle_table.h"
#include "platform/soft/gdi/pixel_format.h"

namespace soft {

enum class GdiKind : uint8_t { Bitmap = 1, DeviceContext = 2 };

struct DeviceContext;

// The colours of an 8-bit bitmap, kept out of the bitmap's own cache line.
struct BitmapColours {
    ColourTable table;
    std::array<uint8_t, 256> reserved{};  // each entry's rgbReserved byte, given back as given
    // For a table other than the cube, found or made on demand; shared by the bitmaps
    // whose tables hold the same colours (see quantiseMapFor).
    std::shared_ptr<const QuantiseMap> quantise;
    uint64_t serial = 0;  // tells tables apart for good, unlike addresses
};

// A bitmap: a DIB section (8, 555, 24 or 32 bits; rows 4-byte aligned, top-down or
// bottom-up as created) or a mono DDB (rows WORD aligned, top-down). Zero-filled at birth.
// The fields that selecting, blitting and deleting read come first and share one cache
// line.
struct alignas(64) Bitmap {
    uint8_t* bits = nullptr;  // owned (aligned_alloc)
    ptrdiff_t stride = 0;     // bytes per row in memory
    DeviceContext* selectedIn = nullptr;  // null when none (the stock bitmap is never marked)
    BitmapColours* colours = nullptr;     // Index8 only; owned
    int width = 0;
    int height = 0;
    uint32_t handle = 0;  // handles stay below 2^31
    // The queue's marks: a waiting blit writes this bitmap, reads it, or reads it in rows
    // other than those it writes (see blit_queue.h) while the mark equals the queue's
    // current round.
    mutable uint32_t queuedWrites = 0;
    mutable uint32_t queuedReads = 0;
    mutable uint32_t unalignedReads = 0;
    PixelFormat format = PixelFormat::Mono;
    bool topDown = true;
    bool isStock = false;
    bool deletePending = false;
    bool isDib = false;

    // Header fields of a DIB section that GetObjectA reports back as they were given;
    // they take no part in drawing (the rows are laid out by the bit count alone).
    struct GivenHeader {
        uint16_t planes = 1;
        int32_t xPelsPerMeter = 0;
        int32_t yPelsPerMeter = 0;
        uint32_t coloursImportant = 0;
    } given;

    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap();

    uint8_t* row(int y) const { return bits + (topDown ? y : height - 1 - y) * stride; }
    // From row(y) to row(y + 1) in memory.
    ptrdiff_t rowStep() const { return topDown ? stride : -stride; }
    // The colour table (Index8); an empty one for the other formats.
    const ColourTable& table() const;
    const QuantiseMap& quantiseMap();
};
static_assert(offsetof(Bitmap, given) <= 64, "the hot fields of a bitmap share one cache line");

struct DeviceContext {
    Bitmap* bitmap;          // the selected bitmap (the stock 1x1 at first)
    uint32_t textColour;     // COLORREF, DIBINDEX or PALETTEINDEX as given
    uint32_t bkColour;
};

// The objects and their handles; one, in static storage, under gdiLock().
struct GdiState {
    HandleTable<void> table;
    Bitmap* stock = nullptr;  // registered by the first call that makes an object
    int liveDCs = 0;
    int liveBitmaps = 0;
};
extern GdiState gGdi;

// The live object of a handle, null for a stale or bogus one or one of the other kind.
inline Bitmap* findBitmap(uintptr_t handle) {
    return static_cast<Bitmap*>(gGdi.table.findTagged(handle, uint8_t(GdiKind::Bitmap)));
}
inline DeviceContext* findDC(uintptr_t handle) {
    return static_cast<DeviceContext*>(gGdi.table.findTagged(handle, uint8_t(GdiKind::DeviceContext)));
}

// The quantise map of a table other than the cube: one made before for a table of the same
// colours while it is still among the few kept, else a new one (32,768 nearest matches).
std::shared_ptr<const QuantiseMap> quantiseMapFor(const ColourTable& table);

// The shared 1x1 mono bitmap that every new DC starts with; registered on first use. Null
// while it cannot be made (memory or handles short); a later call tries again.
Bitmap* stockBitmap();

// New zero-filled bitmap, not yet registered; null when memory is short, when its size
// passes kMaxBitmapBytes, or when a row's bits rounded up to a DWORD (width * bits + 31)
// do not count in a signed 32-bit int, which the real system refuses for DIB sections of
// every depth and for mono bitmaps alike.
Bitmap* makeBitmap(PixelFormat format, int width, int height, bool isDib, bool topDown);
// Our own cap on one bitmap's memory (the real system's limit is what a 32-bit process
// can allocate, about 512 MB in one piece).
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;
// Gives a made bitmap its handle (0, and the bitmap freed, when none can be issued).
uintptr_t registerBitmap(Bitmap* bmp);
// Frees a live bitmap and retires its handle.
void destroyBitmap(Bitmap& bmp);

// Takes a bitmap out of its DC; a deletion that waited for that completes.
void deselect(Bitmap& bmp);

// A new DC holding the stock bitmap; its handle, or 0 when none can be issued.
uintptr_t makeDC();
// Deselects a DC's bitmap, retires its handle and frees it; false for anything but a
// live DC.
bool destroyDC(uintptr_t handle);

}  // namespace soft
