// ss_scenes: runs one standard scene through the host and prints its figures as one JSON line.
//
// The line is in the form of the peers' (fps over the measured frames, peak RSS, frame
// checksums, S2 pair counts), so the same aggregation reads both.
//
//   ss_scenes --scene S1|S1b|S2|S3 [--n N] [--groups G] [--w W] [--h H] [--depth D]
//             [--frames F] [--warmup U] [--linked] [--plain-redraw] [--erase each|union|adaptive]
//   ss_scenes [--n N] [--w W] [--h H] --limits     (masked blit and frame copy; N default 5000)
//
// The module is loaded from its file next to the program, as a user's host does;
// --linked enters the copy linked into this program instead, which --plain-redraw needs
// (it switches the redraw passes to their plain quadratic twin), and --erase too (each:
// one copy per erased rectangle, the plain twin; union: the union of two or more always;
// adaptive: the union when they overlap much, the default).
//
// Besides the frame rate: move_ms (the script's side, every X and Y set through the host),
// update_ms (the module's Update or Scroll: passes, erase, draw, presentation) and
// present_us, one copy of the whole frame to the window as the presentation makes it
// when every cell is dirty; the peers' headless screens cost them nothing for it; and
// cpu_ms_per_frame, the process's processor time (user and system, every thread) over the
// measured frames.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/scene_model.h"
#include "host/host.h"
#include "module/bitmap/bitmap_factory.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/fast_paths.h"
#include "module/plugin/host_interface.h"
#include "module/plugin/services.h"
#include "platform/win32.h"

#if defined(_WIN32)
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time the whole process has used so far, user and system, in seconds.
double processCpuSeconds() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
#endif
}

double peakRssMiB() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
    // The address space's own high-water mark: getrusage's ru_maxrss also counts what the
    // parent had resident when it forked this process (a Python harness, say).
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long kib = -1;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
        std::fclose(status);
        if (kib >= 0) return double(kib) / 1024.0;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
#endif
}

// Best of many copies of a whole frame-sized bitmap of the given depth onto the window.
double fullFrameCopyMicroseconds(host::Window& window, int width, int height, int depth) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(depth);  // the frame buffer's storage
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (bitmap == nullptr || dc == nullptr) return -1;
    HGDIOBJ previous = SelectObject(dc, bitmap);
    double best = 1e9;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        BitBlt(window.dc(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
        GdiFlush();
        best = std::min(best, seconds(Clock::now() - start) * 1e6);
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return best;
}

// The platform layer against the memory limits, measured as limit.c measures its AND+OR
// loop: the masked blit of n sprites of 32 x 32 at the scene's starting positions, in
// drawing order (priority, then index; sprite i shows picture i mod 3), onto a frame
// restored from a backdrop before each pass and outside its time, best of 200 passes; a
// pass ends when GdiFlush returns, so pixel work the platform holds or spreads over its
// threads is counted. The frame is 32-bit, the frame buffer's storage at depth 32. Once
// with contexts made up front (the platform's own cost) and once through the module's
// maskedBlit (two contexts per blit, as each frame pays); then the copy of a whole frame
// to the 32-bit window beside a memcpy of as many 32-bit pixels.
void printLimits(int width, int height, int n) {
    host::HostOptions options;
    options.linkedEntry = &MIRQPluginMain;
    host::Host h(options);
    svc::setResolver(host::Host::resolver());
    host::Window& window = h.newWindow(width, height);
    BitmapFactory factory;
    scenes::Config config;
    config.n = n, config.width = width, config.height = height;
    const std::vector<scenes::Mover> movers = scenes::generate(config);
    std::vector<size_t> order(movers.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return movers[a].prio < movers[b].prio; });

    OffscreenBitmap* frame = factory.newBlankBitmap(int16_t(width), int16_t(height), 32);
    OffscreenBitmap* backdrop = factory.newBlankBitmap(int16_t(width), int16_t(height), 32);
    OffscreenBitmap* sprites[3];
    for (int v = 0; v < 3; ++v) {
        HostRef p = h.newPicture(scenes::kSprite, scenes::kSprite, 0xFFFFFF);
        uint32_t* q = h.pictureBits(p);
        for (int y = 0; y < scenes::kSprite; ++y)
            for (int x = 0; x < scenes::kSprite; ++x)
                if (scenes::opaque(v, x, y)) q[y * scenes::kSprite + x] = scenes::kSpriteColours[v];
        sprites[v] = factory.newBitmapFromPicture(p, 32, 1);
        h.unlock(p);
    }
    auto best = [](int runs, auto&& prepare, auto&& body) {
        double b = 1e18;
        for (int r = 0; r < runs; ++r) {
            prepare();
            GdiFlush();
            const auto start = Clock::now();
            body();
            GdiFlush();
            b = std::min(b, seconds(Clock::now() - start) * 1e6);
        }
        return b;
    };
    auto restoreFrame = [&] { factory.maskedBlit(backdrop, 0, 0, width, height, frame, 0, 0); };  // no mask: a copy
    // First, while no context of this program holds the bitmaps (a bitmap is selected into
    // one context at a time).
    const double moduleUs = best(200, restoreFrame, [&] {
        for (size_t i : order)
            factory.maskedBlit(sprites[i % 3], 0, 0, 32, 32, frame, movers[i].x, movers[i].y);
    });
    // The module's contexts let its bitmaps go to this program's.
    frame->releaseContexts();
    backdrop->releaseContexts();
    for (OffscreenBitmap* sprite : sprites) sprite->releaseContexts();
    HDC frameDC = CreateCompatibleDC(nullptr);
    HGDIOBJ framePrevious = SelectObject(frameDC, frame->colourBitmap);
    HDC backdropDC = CreateCompatibleDC(nullptr);
    HGDIOBJ backdropPrevious = SelectObject(backdropDC, backdrop->colourBitmap);
    HDC maskDC[3], colourDC[3];
    for (int v = 0; v < 3; ++v) {
        maskDC[v] = CreateCompatibleDC(nullptr);
        SelectObject(maskDC[v], sprites[v]->maskBitmap);
        colourDC[v] = CreateCompatibleDC(nullptr);
        SelectObject(colourDC[v], sprites[v]->colourBitmap);
    }
    const double platformUs = best(
        200, [&] { BitBlt(frameDC, 0, 0, width, height, backdropDC, 0, 0, SRCCOPY); },
        [&] {
            for (size_t i : order) {
                BitBlt(frameDC, movers[i].x, movers[i].y, 32, 32, maskDC[i % 3], 0, 0, SRCAND);
                BitBlt(frameDC, movers[i].x, movers[i].y, 32, 32, colourDC[i % 3], 0, 0, SRCPAINT);
            }
        });
    const double copyUs =
        best(3000, [] {}, [&] { BitBlt(window.dc(), 0, 0, width, height, frameDC, 0, 0, SRCCOPY); });
    std::vector<uint32_t> a(size_t(width) * height, 1), b(size_t(width) * height, 2);
    volatile uint32_t sink = 0;
    const double memcpyUs = best(3000, [] {}, [&] {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        sink = sink + b[size_t(sink) % b.size()];
    });
    for (int v = 0; v < 3; ++v) DeleteDC(maskDC[v]), DeleteDC(colourDC[v]), delete sprites[v];
    SelectObject(backdropDC, backdropPrevious);
    DeleteDC(backdropDC);
    SelectObject(frameDC, framePrevious);
    DeleteDC(frameDC);
    delete backdrop;
    delete frame;
    std::printf("{\"peer\": \"ours-maskedblit-platform\", \"w\": %d, \"h\": %d, \"depth\": 32, \"n\": %d, "
                "\"best_us\": %.2f, \"ns_per_sprite\": %.1f}\n",
                width, height, n, platformUs, 1000 * platformUs / n);
    std::printf("{\"peer\": \"ours-maskedblit-module\", \"w\": %d, \"h\": %d, \"depth\": 32, \"n\": %d, "
                "\"best_us\": %.2f, \"ns_per_sprite\": %.1f}\n",
                width, height, n, moduleUs, 1000 * moduleUs / n);
    std::printf("{\"peer\": \"ours-present\", \"w\": %d, \"h\": %d, \"depth\": 32, \"best_us\": %.2f}\n",
                width, height, copyUs);
    std::printf("{\"peer\": \"ours-memcpy\", \"w\": %d, \"h\": %d, \"depth\": 32, \"best_us\": %.2f}\n", width,
                height, memcpyUs);
}

int usage() {
    std::fprintf(stderr,
                 "usage: ss_scenes --scene S1|S1b|S2|S3 [--n N] [--groups G] [--w W] [--h H] [--depth D]\n"
                 "                 [--frames F] [--warmup U] [--linked] [--plain-redraw]\n"
                 "                 [--erase each|union|adaptive]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    scenes::Config config;
    int frames = 320, warmup = 20;
    bool linked = false, plain = false;
    EraseMode erase = EraseMode::Adaptive;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--limits") {
            printLimits(config.width, config.height, config.n == 100 ? 5000 : config.n);
            return 0;
        }
        if (a == "--linked") linked = true;
        else if (a == "--plain-redraw") plain = linked = true;
        else if ((v = value()) == nullptr) return usage();
        else if (a == "--scene") {
            if (!scenes::parseKind(v, config.kind)) return usage();
        } else if (a == "--erase") {
            const std::string way = v;
            if (way == "each") erase = EraseMode::EachRect;
            else if (way == "union") erase = EraseMode::Union;
            else if (way != "adaptive") return usage();
            linked = true;
        } else if (a == "--n") config.n = std::atoi(v);
        else if (a == "--groups") config.groups = std::atoi(v);
        else if (a == "--w") config.width = std::atoi(v);
        else if (a == "--h") config.height = std::atoi(v);
        else if (a == "--depth") config.depth = std::atoi(v);
        else if (a == "--frames") frames = std::atoi(v);
        else if (a == "--warmup") warmup = std::atoi(v);
        else return usage();
    }
    if (config.n < 0 || config.width < 64 || config.height < 64 || frames < 1 || warmup < 0 || warmup >= frames ||
        config.groups < 1) {
        return usage();
    }

    host::HostOptions options;
    if (linked) options.linkedEntry = &MIRQPluginMain;
    const PathSwitch redraw(plain ? RedrawMode::Plain : RedrawMode::Indexed);
    const PathSwitch erasing(erase);
    host::Host h(options);
    if (!h.loaded()) {
        std::fprintf(stderr, "ss_scenes: module not loaded: %s\n", h.loadError().c_str());
        return 1;
    }
    const scenes::Crc32 crc;
    std::vector<long> pairs(size_t(frames) + 1, 0);
    uint32_t crc5 = 0, crcLast = 0;
    Clock::duration measured{}, moving{}, updating{};
    double presentUs = 0, cpu = 0;
    {
        scenes::Run run(h, config);
        run.setup();
        Clock::time_point t0{};
        for (int f = 1; f <= frames; ++f) {
            if (f == warmup + 1) t0 = Clock::now(), cpu = processCpuSeconds(), moving = updating = {};
            run.frame(f, &moving, &updating);
            pairs[size_t(f)] = run.pairs();
            if (f == 5 && config.depth == 32) crc5 = run.crc(crc);
        }
        measured = Clock::now() - t0;
        cpu = processCpuSeconds() - cpu;
        if (config.depth == 32) crcLast = run.crc(crc);
        presentUs = fullFrameCopyMicroseconds(run.window(), config.width, config.height, config.depth);
    }
    const double el = seconds(measured);
    const int meas = frames - warmup;
    std::printf("{\"peer\": \"%s\", \"scene\": \"%s\", \"n\": %d, \"groups\": ", plain ? "ours-cpp-plain" : "ours-cpp",
                scenes::kindName(config.kind), config.n);
    if (config.kind == scenes::Kind::S2) std::printf("%d", config.groups);
    else std::printf("null");
    std::printf(", \"w\": %d, \"h\": %d, \"depth\": %d, \"frames\": %d, \"warmup\": %d, \"measured\": %d, "
                "\"fps\": %.3f, \"ms_per_frame\": %.5f, \"rss_mib\": %.2f, \"move_ms\": %.5f, \"update_ms\": %.5f, "
                "\"present_us\": %.2f, \"cpu_ms_per_frame\": %.5f",
                config.width, config.height, config.depth, frames, warmup, meas, meas / el, 1000.0 * el / meas,
                peakRssMiB(), 1000.0 * seconds(moving) / meas, 1000.0 * seconds(updating) / meas, presentUs,
                1000.0 * cpu / meas);
    if (config.depth == 32) std::printf(", \"crc\": \"%08x\", \"crc5\": \"%08x\"", crcLast, crc5);
    else std::printf(", \"crc\": null, \"crc5\": null");
    if (config.kind == scenes::Kind::S2) {
        long s40 = 0, sF = 0;
        std::printf(", \"coll_first10\": [");
        for (int f = 1; f <= 10 && f <= frames; ++f) std::printf("%s%ld", f > 1 ? ", " : "", pairs[size_t(f)]);
        for (int f = 1; f <= frames; ++f) sF += pairs[size_t(f)], s40 += f <= 40 ? pairs[size_t(f)] : 0;
        std::printf("], \"coll_sum40\": %ld, \"coll_sumF\": %ld", s40, sF);
    }
    std::printf("}\n");
    return 0;
}
