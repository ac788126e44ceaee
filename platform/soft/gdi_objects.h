// The GDI objects of the software platform (bitmaps and memory device contexts) and the
// one table that issues their handles. Every GDI entry point holds gdiLock() while it
// touches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/soft/colour.h"
#include "platform/soft/handle_table.h"
#include "platform/soft/pixel_format.h"

namespace soft {

enum class GdiKind : uint8_t { Bitmap, DeviceContext };

struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
};

// A bitmap: a DIB section (8, 555, 24 or 32 bits; rows 4-byte aligned, top-down or
// bottom-up as created) or a mono DDB (rows WORD aligned, top-down). Zero-filled at birth.
struct Bitmap : GdiObject {
    Bitmap() : GdiObject(GdiKind::Bitmap) {}
    ~Bitmap() override;

    PixelFormat format = PixelFormat::Mono;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;  // bytes per row in memory
    bool isDib = false;
    bool topDown = true;
    uint8_t* bits = nullptr;  // owned (calloc)
    ColourTable table;        // Index8 only
    std::unique_ptr<QuantiseMap> quantise;  // Index8 with a table other than the cube, made on demand

    // Header fields of a DIB section that GetObjectA reports back as they were given;
    // they take no part in drawing (the rows are laid out by the bit count alone).
    struct GivenHeader {
        uint16_t planes = 1;
        int32_t xPelsPerMeter = 0;
        int32_t yPelsPerMeter = 0;
        uint32_t coloursImportant = 0;
    } given;

    uintptr_t selectedIn = 0;  // the DC holding it, 0 when none (the stock bitmap is never marked)
    bool deletePending = false;
    bool isStock = false;

    uint8_t* row(int y) const { return bits + (topDown ? y : height - 1 - y) * stride; }
    // From row(y) to row(y + 1) in memory.
    ptrdiff_t rowStep() const { return topDown ? stride : -stride; }
    const QuantiseMap& quantiseMap();
};

struct DeviceContext : GdiObject {
    DeviceContext() : GdiObject(GdiKind::DeviceContext) {}
    // Recycled storage; both only under gdiLock().
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    uint32_t textColour = 0x000000;  // COLORREF, DIBINDEX or PALETTEINDEX as given
    uint32_t bkColour = 0xFFFFFF;
    uintptr_t bitmap = 0;  // the selected bitmap's handle (the stock 1x1 at first)
};

// The lock every GDI entry point holds. Its calls are short and nearly always come from
// one thread, so it is a spin lock (an atomic exchange takes it, a store gives it back)
// that yields the processor while another thread holds it.
class GdiMutex {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

GdiMutex& gdiLock();

// Registers an object; returns its handle value (0 when no handle can be issued).
uintptr_t addGdiObject(std::unique_ptr<GdiObject> object);
// Frees the object of a live handle (false for anything else).
bool removeGdiObject(uintptr_t handle);

// The table behind the handles; null until the first object is made (then no handle is
// live either). Set and read under gdiLock().
extern HandleTable<GdiObject>* gdiTable;

// The live object of a handle, null for a stale or bogus one or one of the other kind.
// Inline: every GDI call makes a few of these lookups.
inline Bitmap* findBitmap(uintptr_t handle) {
    return gdiTable ? static_cast<Bitmap*>(gdiTable->findTagged(handle, uint8_t(GdiKind::Bitmap))) : nullptr;
}
inline DeviceContext* findDC(uintptr_t handle) {
    return gdiTable ? static_cast<DeviceContext*>(gdiTable->findTagged(handle, uint8_t(GdiKind::DeviceContext)))
                    : nullptr;
}
// The bitmap selected in a live DC (never null for a live DC).
inline Bitmap* selectedBitmap(const DeviceContext& dc) { return findBitmap(dc.bitmap); }

// The shared 1x1 mono bitmap that every new DC starts with.
uintptr_t stockBitmapHandle();

// New zero-filled bitmap; null when memory is short, when its size passes
// kMaxBitmapBytes, or when a row's bits rounded up to a DWORD (width * bits + 31) do not
// count in a signed 32-bit int, which the real system refuses for DIB sections of every
// depth and for mono bitmaps alike.
std::unique_ptr<Bitmap> makeBitmap(PixelFormat format, int width, int height, bool isDib, bool topDown);
// Our own cap on one bitmap's memory (the real system's limit is what a 32-bit process
// can allocate, about 512 MB in one piece).
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

int liveDCCount();
int liveBitmapCount();

}  // namespace soft
