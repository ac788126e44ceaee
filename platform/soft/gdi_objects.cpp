/*
 * Creates, registers and destroys the bitmaps and device contexts behind GDI handles. One lazily
 * built state holds the handle table, the stock bitmap's handle and the live counts. makeBitmap
 * only allocates; a bitmap gets its handle when addGdiObject moves it into the table, and
 * removeGdiObject later destroys it there. Neither these functions nor the free list of DC storage
 * takes a lock, so callers must already hold gdiLock().
 */
#include "platform/soft/gdi_objects.h"

#include <cstdlib>

#include "platform/soft/blit.h"
#include "platform/soft/handle_table.h"

namespace soft {

namespace {

struct GdiState {
    // Publishes the table to the inline lookups in the header, which find nothing until state()
    // has first run.
    GdiState() { gdiTable = &table; }
    HandleTable<GdiObject> table;
    uintptr_t stock = 0;
    int liveDCs = 0;
    int liveBitmaps = 0;
};

GdiState& state() {
    static GdiState* s = new GdiState;  // never destroyed: handles may be used during exit
    return *s;
}

// Rows of a DIB are DWORD aligned, those of a mono DDB WORD aligned.
int64_t strideFor(PixelFormat format, int64_t width, bool isDib) {
    // A 24-bit DIB row 5 pixels wide has 120 bits, so 4 DWORDs or 16 bytes; a 10-pixel mono DDB
    // row takes 2 bytes.
    int64_t bits = width * formatInfo(format).bitsPerPixel;
    return isDib ? (bits + 31) / 32 * 4 : (bits + 15) / 16 * 2;
}

}  // namespace

Bitmap::~Bitmap() { std::free(bits); }

const QuantiseMap& Bitmap::quantiseMap() {
    if (table.isCube) return cubeQuantiseMap();
    // Built once and kept, so code that changes the table must reset quantise.
    if (!quantise) {
        quantise = std::make_unique<QuantiseMap>();
        buildQuantiseMap(table, *quantise);
    }
    return *quantise;
}

GdiMutex& gdiLock() {
    static GdiMutex* m = new GdiMutex;
    return *m;
}

uintptr_t addGdiObject(std::unique_ptr<GdiObject> object) {
    GdiState& s = state();
    // Read before the move below empties the pointer. When the table is full, the object is
    // destroyed and no count changes.
    GdiKind kind = object->kind;
    uintptr_t handle = s.table.add(std::move(object), uint8_t(kind));
    if (handle) (kind == GdiKind::Bitmap ? s.liveBitmaps : s.liveDCs)++;
    return handle;
}

bool removeGdiObject(uintptr_t handle) {
    GdiState& s = state();
    GdiObject* object = s.table.find(handle);
    if (!object) return false;
    // Must come before the removal, while the bitmap and its pixels still exist.
    if (object->kind == GdiKind::Bitmap) flushHeldBlitOf(static_cast<Bitmap*>(object));
    (object->kind == GdiKind::Bitmap ? s.liveBitmaps : s.liveDCs)--;
    return s.table.remove(handle);
}

HandleTable<GdiObject>* gdiTable = nullptr;

// Memory DCs come and go several times per blit in typical callers: their storage is
// kept on a free list (under gdiLock(), like every GDI object) instead of going back
// to the heap each time.
namespace {
struct FreeDC {
    FreeDC* next;
};
FreeDC* gFreeDCs = nullptr;
int gFreeDCCount = 0;
constexpr int kMaxFreeDCs = 64;
static_assert(sizeof(DeviceContext) >= sizeof(FreeDC));
}  // namespace

void* DeviceContext::operator new(size_t size) {
    // The size test keeps a derived class of another size away from these blocks.
    if (size == sizeof(DeviceContext) && gFreeDCs) {
        FreeDC* block = gFreeDCs;
        gFreeDCs = block->next;
        --gFreeDCCount;
        return block;
    }
    return ::operator new(size);
}

void DeviceContext::operator delete(void* p, size_t size) {
    if (!p) return;
    if (size == sizeof(DeviceContext) && gFreeDCCount < kMaxFreeDCs) {
        FreeDC* block = static_cast<FreeDC*>(p);
        // The link overwrites the storage of the already destroyed DC.
        block->next = gFreeDCs;
        gFreeDCs = block;
        ++gFreeDCCount;
        return;
    }
    ::operator delete(p);
}

uintptr_t stockBitmapHandle() {
    GdiState& s = state();
    if (!s.stock) {
        std::unique_ptr<Bitmap> bmp = makeBitmap(PixelFormat::Mono, 1, 1, false, true);
        bmp->isStock = true;
        s.stock = s.table.add(std::move(bmp), uint8_t(GdiKind::Bitmap));  // not counted as live
    }
    return s.stock;
}

std::unique_ptr<Bitmap> makeBitmap(PixelFormat format, int width, int height, bool isDib, bool topDown) {
    if (width <= 0 || height <= 0) return nullptr;
    // Computed in 64 bits: at 32 bits per pixel, width 67108863 gives exactly INT32_MAX and
    // passes, one more is refused.
    if (int64_t(width) * formatInfo(format).bitsPerPixel + 31 > INT32_MAX) return nullptr;
    int64_t stride = strideFor(format, width, isDib);
    int64_t bytes = stride * height;
    if (bytes > kMaxBitmapBytes) return nullptr;
    auto bmp = std::make_unique<Bitmap>();
    bmp->bits = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!bmp->bits) return nullptr;
    bmp->format = format;
    bmp->width = width;
    bmp->height = height;
    bmp->stride = ptrdiff_t(stride);
    bmp->isDib = isDib;
    bmp->topDown = topDown;
    return bmp;
}

int liveDCCount() { return state().liveDCs; }
int liveBitmapCount() { return state().liveBitmaps; }

}  // namespace soft
