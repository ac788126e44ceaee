// Shared pieces of the bitmap layer tests: a fixture that points the module's core at the
// host's services (with a few services that can be told to fail), pictures with given
// pixels, and pixel reads through the platform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "module/bitmap/bitmap_factory.h"
#include "module/bitmap/control_view.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/bitmap/tile_painting.h"
#include "module/plugin/services.h"
#include "platform/win32.h"
#if !defined(_WIN32)
#include "platform/soft/controls/softwin.h"
#endif

namespace bitmap_test {

// Colours as the host's pictures hold them: 0x00RRGGBB.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kInvalid = 0xFFFFFFFF;  // GetPixel outside the bitmap (CLR_INVALID)

// The cube colour of 8-bit entry 36r + 6g + b.
inline uint32_t cubeColour(int index) {
    const int r = index / 36, g = index / 6 % 6, b = index % 6;
    return uint32_t(51 * r) << 16 | uint32_t(51 * g) << 8 | uint32_t(51 * b);
}

inline uint32_t rgbOf(COLORREF c) {
    if (c == CLR_INVALID) return kInvalid;
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Which of an OffscreenBitmap's two bitmaps.
enum class Plane { Colour, Mask };

// Reads pixels of a bitmap through a memory context, as GetPixel reports them. An
// OffscreenBitmap's contexts let its bitmaps go first (a bitmap is selected into one
// context at a time); the next use of the bitmap makes them again.
class PixelReader {
public:
    explicit PixelReader(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        previous_ = SelectObject(dc_, bitmap);
    }
    explicit PixelReader(OffscreenBitmap& bitmap, Plane plane = Plane::Colour)
        : PixelReader(letGo(bitmap, plane)) {}
    ~PixelReader() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    uint32_t operator()(int x, int y) const { return rgbOf(GetPixel(dc_, x, y)); }

private:
    static HBITMAP letGo(OffscreenBitmap& bitmap, Plane plane) {
        bitmap.releaseContexts();
        return plane == Plane::Mask ? bitmap.maskBitmap : bitmap.colourBitmap;
    }
    HDC dc_;
    HGDIOBJ previous_;
};

inline uint32_t pixelOf(HBITMAP bitmap, int x, int y) { return PixelReader(bitmap)(x, y); }
inline uint32_t pixelOf(OffscreenBitmap& bitmap, int x, int y) { return PixelReader(bitmap)(x, y); }

// All pixels, row-major.
inline std::vector<uint32_t> pixelsOf(const PixelReader& read, int width, int height) {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(read(x, y));
    return out;
}
inline std::vector<uint32_t> pixelsOf(HBITMAP bitmap, int width, int height) {
    return pixelsOf(PixelReader(bitmap), width, height);
}
inline std::vector<uint32_t> maskPixelsOf(OffscreenBitmap& bitmap, int width, int height) {
    return pixelsOf(PixelReader(bitmap, Plane::Mask), width, height);
}

// Platform faults can be injected only into our own platform; the real system cannot be
// told to fail, so tests that need one are skipped under Wine.
inline bool canInjectPlatformFaults() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}
inline void failPlatformCall(const char* function, int nth) {
#if !defined(_WIN32)
    SoftFailCall(function, nth);
#else
    (void)function;
    (void)nth;
#endif
}
// Calls of the function still to come before its armed failure (0 where none can be armed).
inline int platformFaultPending(const char* function) {
#if !defined(_WIN32)
    return SoftFaultPending(function);
#else
    (void)function;
    return 0;
#endif
}
// Live memory contexts and bitmaps of the platform, or -1 where it cannot tell.
inline int liveDCs() {
#if defined(_WIN32)
    return -1;
#else
    return SoftLiveDCs();
#endif
}
inline int liveBitmaps() {
#if defined(_WIN32)
    return -1;
#else
    return SoftLiveBitmaps();
#endif
}

// Host services the tests can make fail as a host short of memory would: newPicture
// and pluginPictureGraphicsGetter then give nil. Everything else is the host's own.
struct ServiceFaults {
    static inline bool noPicture = false;
    static inline bool noGraphics = false;
    static inline int newPictureCalls = 0;
    static inline std::vector<HostRef> picturesMade;

    static void reset() {
        noPicture = noGraphics = false;
        newPictureCalls = 0;
        picturesMade.clear();
    }

    static HostRef MIRQ_CDECL newPicture(int32_t width, int32_t height, int32_t bitsPerPixel) {
        ++newPictureCalls;
        if (noPicture) return nullptr;
        auto real = reinterpret_cast<NewPictureFn>(host::Host::resolver()("newPicture"));
        HostRef picture = real(width, height, bitsPerPixel);
        picturesMade.push_back(picture);
        return picture;
    }
    static HostRef MIRQ_CDECL pictureGraphics(HostRef picture) {
        if (noGraphics) return nullptr;
        auto real = reinterpret_cast<PluginPictureGraphicsGetterFn>(
            host::Host::resolver()("pluginPictureGraphicsGetter"));
        return real(picture);
    }
    static void* MIRQ_CDECL resolve(const char* name) {
        if (std::strcmp(name, "newPicture") == 0) return reinterpret_cast<void*>(&newPicture);
        if (std::strcmp(name, "pluginPictureGraphicsGetter") == 0)
            return reinterpret_cast<void*>(&pictureGraphics);
        return host::Host::resolver()(name);
    }
};

// The script's PaintTile handler: forwards to whatever the test sets.
struct PaintTileScript {
    using Body = std::function<void(HostRef control, HostRef graphics, int32_t xpos, int32_t ypos)>;
    static inline Body body;
    static inline int calls = 0;

    static void MIRQ_CDECL handler(HostRef control, HostRef graphics, int32_t xpos, int32_t ypos) {
        ++calls;
        if (body) body(control, graphics, xpos, ypos);
    }
    static void* handlerWord() { return reinterpret_cast<void*>(&handler); }
};

using BitmapPtr = std::unique_ptr<OffscreenBitmap>;

class BitmapLayerTest : public ::testing::Test {
protected:
    // The layer is called directly; the module itself is loaded only for its control.
    explicit BitmapLayerTest(bool loadModule = false) : host(optionsLoading(loadModule)) {}
    static host::HostOptions optionsLoading(bool loadModule) {
        host::HostOptions options;
        options.loadModule = loadModule;
        return options;
    }

    void SetUp() override {
        ServiceFaults::reset();
        PaintTileScript::body = nullptr;
        PaintTileScript::calls = 0;
        svc::setResolver(&ServiceFaults::resolve);
        forgetTilePicture();  // the tile picture of this copy of the layer belonged to an earlier host
        host.takeDebugOutput();
    }
    void TearDown() override {
        releaseTilePicture();
        PaintTileScript::body = nullptr;
        svc::setResolver(nullptr);
    }

    // A picture whose pixel (x, y) is colour(x, y).
    HostRef pictureOf(int width, int height, const std::function<uint32_t(int x, int y)>& colour) {
        HostRef picture = host.newPicture(width, height);
        uint32_t* bits = host.pictureBits(picture);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bits[size_t(y) * width + x] = colour(x, y);
        return picture;
    }
    HostRef solidPicture(int width, int height, uint32_t colour) {
        return pictureOf(width, height, [=](int, int) { return colour; });
    }

    BitmapPtr fromPicture(HostRef picture, int16_t depth, bool withMask) {
        return BitmapPtr(factory.newBitmapFromPicture(picture, depth, withMask ? 1 : 0));
    }
    BitmapPtr blank(int16_t width, int16_t height, int16_t depth) {
        return BitmapPtr(factory.newBlankBitmap(width, height, depth));
    }
    // A blank bitmap painted one colour, as the surface paints its buffers.
    BitmapPtr solid(int16_t width, int16_t height, int16_t depth, uint32_t colour) {
        BitmapPtr bitmap = blank(width, height, depth);
        paint(*bitmap, 0, 0, width, height, colour);
        return bitmap;
    }
    void paint(OffscreenBitmap& bitmap, int x, int y, int width, int height, uint32_t colour) {
        BitmapPtr source = fromPicture(solidPicture(width, height, colour), 24, false);
        factory.maskedBlit(source.get(), 0, 0, width, height, &bitmap, x, y);
    }
    std::vector<uint32_t> pixels(OffscreenBitmap& bitmap) {
        return pixelsOf(PixelReader(bitmap), bitmap.width, bitmap.height);
    }

    host::Host host;
    BitmapFactory factory;
};

}  // namespace bitmap_test
