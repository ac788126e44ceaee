// win32_plain: the S1 scene drawn as a plain Win32 program draws it, the peer of the
// module on the real GDI (under Wine, its X11 driver or its null driver).
//
// What a competent Win32 programmer writes: every memory context made once, each with its
// bitmap selected for the whole run; for each of the three sprite pictures a monochrome
// mask (white = transparent) and an image (black where transparent); each frame the whole
// backdrop copied into the frame, every sprite drawn with SRCAND of its mask and SRCPAINT
// of its image, in ascending (priority, index), and the frame copied to a window. The
// scene is the standard one (640 x 480 x 32, generator seeded 12345, sprites bouncing off
// the edges), so its frame checksums are those of the other peers.
//
//   win32_plain [--n N] [--frames F] [--warmup U] [--present window|dib]
//
// --present dib copies the frame into a 32-bit DIB section in a memory context instead of
// a window, as our host's windows are. Prints one JSON line in the peers' form.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprite = 32, kTile = 64;

struct Mover {
    int x, y, dx, dy, prio, index;
    void step() {
        const int maxX = kWidth - kSprite, maxY = kHeight - kSprite;
        x += dx;
        if (x < 0) x = -x, dx = -dx;
        else if (x > maxX) x = 2 * maxX - x, dx = -dx;
        y += dy;
        if (y < 0) y = -y, dy = -dy;
        else if (y > maxY) y = 2 * maxY - y, dy = -dy;
    }
};

std::vector<Mover> generate(int n) {
    uint32_t state = 12345;
    auto rnd = [&] {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return int(state >> 16);
    };
    std::vector<Mover> out;
    for (int i = 0; i < n; ++i) {
        Mover m{};
        m.x = rnd() % (kWidth - 31);
        m.y = rnd() % (kHeight - 31);
        do {
            m.dx = rnd() % 7 - 3;
            m.dy = rnd() % 7 - 3;
        } while (m.dx == 0 && m.dy == 0);
        m.prio = rnd() % 8;
        m.index = i;
        out.push_back(m);
    }
    return out;
}

uint32_t tileColour(int x, int y) {  // 0x00RRGGBB, the BGRX of a 32-bit DIB
    if (x == 0 || y == 0) return 0x101010;
    return ((x >> 3) + (y >> 3)) % 2 == 0 ? 0x204080 : 0x3060A0;
}

bool opaque(int v, int x, int y) {
    const int u = 2 * x - 31, w = 2 * y - 31, d = u * u + w * w;
    if (v == 0) return d <= 900;
    if (v == 1) return d >= 400 && d <= 900;
    return std::abs(u) + std::abs(w) <= 32;
}
constexpr uint32_t kSpriteColours[3] = {0xE02020, 0x20C040, 0xE0C020};

uint32_t crcOfFrame(const uint32_t* pixels) {  // CRC-32 of the bytes R, G, B of each pixel
    static std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        const uint32_t p = pixels[i];
        crc = table[(crc ^ (p >> 16)) & 0xFF] ^ (crc >> 8);
        crc = table[(crc ^ (p >> 8)) & 0xFF] ^ (crc >> 8);
        crc = table[(crc ^ p) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// A top-down 32-bit DIB section selected in a memory context of its own.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    explicit Surface(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(hwnd, message, w, l);
}

HWND makeWindow() {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "win32_plain";
    RegisterClassA(&wc);
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowA("win32_plain", "S1", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, wc.hInstance, nullptr);
    if (hwnd != nullptr) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

void pumpMessages() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int n = 100, frames = 320, warmup = 20;
    bool toWindow = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--n" && v) n = std::atoi(v), ++i;
        else if (a == "--frames" && v) frames = std::atoi(v), ++i;
        else if (a == "--warmup" && v) warmup = std::atoi(v), ++i;
        else if (a == "--present" && v) toWindow = std::strcmp(v, "dib") != 0, ++i;
        else {
            std::fprintf(stderr, "usage: win32_plain [--n N] [--frames F] [--warmup U] [--present window|dib]\n");
            return 2;
        }
    }

    // The backdrop plane as the view shows it, and the frame composed over it.
    Surface backdrop(kWidth, kHeight), frame(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) backdrop.bits[size_t(y) * kWidth + x] = tileColour(x % kTile, y % kTile);

    // Per picture: the image (its colour where opaque, black elsewhere) and the mask, a
    // monochrome bitmap (rows of 16-bit words, leftmost pixel in the high bit, 1 = white).
    HDC imageDC[3], maskDC[3];
    std::vector<Surface> images;
    images.reserve(3);
    for (int v = 0; v < 3; ++v) {
        images.emplace_back(kSprite, kSprite);
        std::vector<uint8_t> rows(size_t(kSprite / 8) * kSprite, 0);
        for (int y = 0; y < kSprite; ++y)
            for (int x = 0; x < kSprite; ++x) {
                const bool o = opaque(v, x, y);
                images[v].bits[size_t(y) * kSprite + x] = o ? kSpriteColours[v] : 0;
                if (!o) rows[size_t(y) * (kSprite / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        imageDC[v] = images[v].dc;
        HBITMAP mask = CreateBitmap(kSprite, kSprite, 1, 1, rows.data());
        maskDC[v] = CreateCompatibleDC(nullptr);
        SelectObject(maskDC[v], mask);
    }

    std::vector<Mover> movers = generate(n);
    std::vector<const Mover*> order;
    for (const Mover& m : movers) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](const Mover* a, const Mover* b) {
        return a->prio != b->prio ? a->prio < b->prio : a->index < b->index;
    });

    HWND hwnd = toWindow ? makeWindow() : nullptr;
    if (toWindow && hwnd == nullptr) {
        std::fprintf(stderr, "win32_plain: no window (a display, or the null graphics driver, is needed)\n");
        return 1;
    }
    Surface dib(toWindow ? 1 : kWidth, toWindow ? 1 : kHeight);
    HDC screen = toWindow ? GetDC(hwnd) : dib.dc;  // CS_OWNDC: the window's context for the whole run

    auto render = [&] {
        BitBlt(frame.dc, 0, 0, kWidth, kHeight, backdrop.dc, 0, 0, SRCCOPY);
        for (const Mover* m : order) {
            const int v = m->index % 3;
            BitBlt(frame.dc, m->x, m->y, kSprite, kSprite, maskDC[v], 0, 0, SRCAND);
            BitBlt(frame.dc, m->x, m->y, kSprite, kSprite, imageDC[v], 0, 0, SRCPAINT);
        }
        BitBlt(screen, 0, 0, kWidth, kHeight, frame.dc, 0, 0, SRCCOPY);
        if (toWindow) pumpMessages();
    };

    using Clock = std::chrono::steady_clock;
    render();
    uint32_t crc5 = 0, crc = 0;
    Clock::time_point start{}, end{};
    for (int f = 1; f <= frames; ++f) {
        if (f == warmup + 1) start = Clock::now();
        for (Mover& m : movers) m.step();
        render();
        if (f == frames) {
            GdiFlush();
            end = Clock::now();
        }
        if (f == 5) {
            GdiFlush();
            crc5 = crcOfFrame(frame.bits);
        }
    }
    GdiFlush();
    crc = crcOfFrame(frame.bits);
    const int measured = frames - warmup;
    const double interval = std::chrono::duration<double>(end - start).count();
    std::printf("{\"peer\": \"win32-plain%s\", \"scene\": \"S1\", \"n\": %d, \"w\": %d, \"h\": %d, \"depth\": 32, "
                "\"frames\": %d, \"warmup\": %d, \"measured\": %d, \"fps\": %.3f, \"ms_per_frame\": %.5f, "
                "\"crc\": \"%08x\", \"crc5\": \"%08x\"}\n",
                toWindow ? "" : "-dib", n, kWidth, kHeight, frames, warmup, measured, measured / interval,
                1000 * interval / measured, crc, crc5);
    if (toWindow) ReleaseDC(hwnd, screen);
    return 0;
}
