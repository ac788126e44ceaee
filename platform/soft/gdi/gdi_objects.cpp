// The GDI objects' storage: the handle table, bitmaps, and DCs from a free list.
#include "platform/soft/gdi/gdi_objects.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/soft/controls/faults.h"
#include "platform/soft/queue/blit_queue.h"

namespace soft {

constinit GdiState gGdi;

namespace {

// Rows of a DIB are DWORD aligned, those of a mono DDB WORD aligned.
int64_t strideFor(PixelFormat format, int64_t width, bool isDib) {
    int64_t bits = width * formatInfo(format).bitsPerPixel;
    return isDib ? (bits + 31) / 32 * 4 : (bits + 15) / 16 * 2;
}

// Memory DCs come and go several times per blit in typical callers: they live in blocks
// that are never given back, and a freed one is the next one made.
union DCStorage {
    DeviceContext dc;
    DCStorage* nextFree;
};
DCStorage* gFreeDCs = nullptr;

constexpr int kDCsPerBlock = 256;

DeviceContext* newDC() {
    if (!gFreeDCs) {
        auto* block = static_cast<DCStorage*>(std::malloc(sizeof(DCStorage) * kDCsPerBlock));
        if (!block) return nullptr;
        for (int i = 0; i < kDCsPerBlock; ++i) block[i].nextFree = i + 1 < kDCsPerBlock ? &block[i + 1] : nullptr;
        gFreeDCs = block;
    }
    DCStorage* storage = gFreeDCs;
    gFreeDCs = storage->nextFree;
    return &storage->dc;
}

void freeDC(DeviceContext* dc) {
    auto* storage = reinterpret_cast<DCStorage*>(dc);
    storage->nextFree = gFreeDCs;
    gFreeDCs = storage;
}

const ColourTable kNoColours{};

// Zeroed pixel memory in whole cache lines of its own: the workers that write a bitmap's
// rows then share no line with other objects, which other threads write.
uint8_t* newPixels(size_t bytes) {
    constexpr size_t kLine = 64;
    const size_t rounded = (bytes + kLine - 1) / kLine * kLine;
    void* pixels = std::aligned_alloc(kLine, rounded);
    if (pixels) std::memset(pixels, 0, rounded);
    return static_cast<uint8_t*>(pixels);
}
uint64_t gTablesMade = 0;

}  // namespace

Bitmap::~Bitmap() {
    std::free(bits);
    delete colours;
}

const ColourTable& Bitmap::table() const { return colours ? colours->table : kNoColours; }

const QuantiseMap& Bitmap::quantiseMap() {
    if (!colours || colours->table.isCube) return cubeQuantiseMap();
    if (!colours->quantise) colours->quantise = quantiseMapFor(colours->table);
    return *colours->quantise;
}

namespace {

// The maps of the tables used last, most recent first: callers that make their 8-bit
// bitmaps as they go, with one table, build its map once instead of for every bitmap. A
// bitmap holds its own reference, so a map that leaves here stays while a bitmap uses it.
// On the heap and never freed, so that calls made during exit find it whole.
struct KeptMap {
    std::array<uint32_t, 256> rgb{};
    std::shared_ptr<const QuantiseMap> map;
};
constexpr int kKeptMaps = 8;
KeptMap* gKeptMaps = nullptr;

}  // namespace

std::shared_ptr<const QuantiseMap> quantiseMapFor(const ColourTable& table) {
    if (!gKeptMaps) gKeptMaps = new KeptMap[kKeptMaps];
    int found = kKeptMaps - 1;  // the least recent, replaced when none matches
    for (int i = 0; i < kKeptMaps; ++i) {
        if (gKeptMaps[i].map && gKeptMaps[i].rgb == table.rgb) {
            found = i;
            break;
        }
    }
    KeptMap kept = std::move(gKeptMaps[found]);
    if (!kept.map || kept.rgb != table.rgb) {
        auto map = std::make_shared<QuantiseMap>();
        buildQuantiseMap(table, *map);
        kept.rgb = table.rgb;
        kept.map = std::move(map);
    }
    for (int i = found; i > 0; --i) gKeptMaps[i] = std::move(gKeptMaps[i - 1]);
    gKeptMaps[0] = std::move(kept);
    return gKeptMaps[0].map;
}

Bitmap* stockBitmap() {
    if (!gGdi.stock) {
        Bitmap* stock = makeBitmap(PixelFormat::Mono, 1, 1, false, true);
        if (!stock) return nullptr;
        stock->isStock = true;
        stock->handle = uint32_t(gGdi.table.add(stock, uint8_t(GdiKind::Bitmap)));  // not counted as live
        if (!stock->handle) {
            delete stock;
            return nullptr;
        }
        gGdi.stock = stock;
    }
    return gGdi.stock;
}

Bitmap* makeBitmap(PixelFormat format, int width, int height, bool isDib, bool topDown) {
    if (width <= 0 || height <= 0) return nullptr;
    if (int64_t(width) * formatInfo(format).bitsPerPixel + 31 > INT32_MAX) return nullptr;
    int64_t stride = strideFor(format, width, isDib);
    int64_t bytes = stride * height;
    if (bytes > kMaxBitmapBytes) return nullptr;
    if (failThisCall(FaultPoint::BitmapMemory)) return nullptr;
    auto* bmp = new (std::nothrow) Bitmap;
    if (!bmp) return nullptr;
    bmp->bits = newPixels(size_t(bytes));
    if (format == PixelFormat::Index8) bmp->colours = new (std::nothrow) BitmapColours;
    if (!bmp->bits || (format == PixelFormat::Index8 && !bmp->colours)) {
        delete bmp;
        return nullptr;
    }
    if (bmp->colours) bmp->colours->serial = ++gTablesMade;
    bmp->format = format;
    bmp->width = width;
    bmp->height = height;
    bmp->stride = ptrdiff_t(stride);
    bmp->isDib = isDib;
    bmp->topDown = topDown;
    return bmp;
}

uintptr_t registerBitmap(Bitmap* bmp) {
    stockBitmap();  // the stock bitmap takes the first handle (or a later one, if it cannot be made now)
    bmp->handle = uint32_t(gGdi.table.add(bmp, uint8_t(GdiKind::Bitmap)));
    if (!bmp->handle) {
        delete bmp;
        return 0;
    }
    ++gGdi.liveBitmaps;
    return bmp->handle;
}

void destroyBitmap(Bitmap& bmp) {
    completeBlitsOn(bmp);
    gGdi.table.removeTagged(bmp.handle, uint8_t(GdiKind::Bitmap));
    --gGdi.liveBitmaps;
    delete &bmp;
}

void deselect(Bitmap& bmp) {
    bmp.selectedIn = nullptr;
    if (bmp.deletePending) destroyBitmap(bmp);
}

uintptr_t makeDC() {
    Bitmap* stock = stockBitmap();
    if (!stock) return 0;
    DeviceContext* dc = newDC();
    if (!dc) return 0;
    *dc = DeviceContext{stock, 0x000000, 0xFFFFFF};
    const uintptr_t handle = gGdi.table.add(dc, uint8_t(GdiKind::DeviceContext));
    if (!handle) {
        freeDC(dc);
        return 0;
    }
    ++gGdi.liveDCs;
    return handle;
}

bool destroyDC(uintptr_t handle) {
    auto* dc = static_cast<DeviceContext*>(gGdi.table.removeTagged(handle, uint8_t(GdiKind::DeviceContext)));
    if (!dc) return false;
    if (!dc->bitmap->isStock) deselect(*dc->bitmap);
    --gGdi.liveDCs;
    freeDC(dc);
    return true;
}

}  // namespace soft
