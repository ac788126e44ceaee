#include "platform/soft/gdi_objects.h"

#include <cstdlib>

#include "platform/soft/handle_table.h"

namespace soft {

namespace {

struct GdiState {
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
    int64_t bits = width * formatInfo(format).bitsPerPixel;
    return isDib ? (bits + 31) / 32 * 4 : (bits + 15) / 16 * 2;
}

constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

}  // namespace

Bitmap::~Bitmap() { std::free(bits); }

const QuantiseMap& Bitmap::quantiseMap() {
    if (table.isCube) return cubeQuantiseMap();
    if (!quantise) {
        quantise = std::make_unique<QuantiseMap>();
        buildQuantiseMap(table, *quantise);
    }
    return *quantise;
}

std::mutex& gdiLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

uintptr_t addGdiObject(std::unique_ptr<GdiObject> object) {
    GdiState& s = state();
    GdiKind kind = object->kind;
    uintptr_t handle = s.table.add(std::move(object));
    if (handle) (kind == GdiKind::Bitmap ? s.liveBitmaps : s.liveDCs)++;
    return handle;
}

bool removeGdiObject(uintptr_t handle) {
    GdiState& s = state();
    GdiObject* object = s.table.find(handle);
    if (!object) return false;
    (object->kind == GdiKind::Bitmap ? s.liveBitmaps : s.liveDCs)--;
    return s.table.remove(handle);
}

Bitmap* findBitmap(uintptr_t handle) {
    GdiObject* o = state().table.find(handle);
    return o && o->kind == GdiKind::Bitmap ? static_cast<Bitmap*>(o) : nullptr;
}

DeviceContext* findDC(uintptr_t handle) {
    GdiObject* o = state().table.find(handle);
    return o && o->kind == GdiKind::DeviceContext ? static_cast<DeviceContext*>(o) : nullptr;
}

Bitmap* selectedBitmap(const DeviceContext& dc) { return findBitmap(dc.bitmap); }

uintptr_t stockBitmapHandle() {
    GdiState& s = state();
    if (!s.stock) {
        std::unique_ptr<Bitmap> bmp = makeBitmap(PixelFormat::Mono, 1, 1, false, true);
        bmp->isStock = true;
        s.stock = s.table.add(std::move(bmp));  // not counted as live
    }
    return s.stock;
}

std::unique_ptr<Bitmap> makeBitmap(PixelFormat format, int width, int height, bool isDib, bool topDown) {
    if (width <= 0 || height <= 0) return nullptr;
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
