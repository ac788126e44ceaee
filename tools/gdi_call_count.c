/* gdi_call_count: counts the platform's GDI calls that a native program makes (the
 * module's and the host's alike) and prints them at exit, one "name count" line each,
 * to the file named by GDI_CALL_COUNT_OUT (stderr without it). Preloaded, not linked:
 *
 *   cc -shared -fPIC -O2 -o build/gdi_call_count.so tools/gdi_call_count.c -ldl
 *   LD_PRELOAD=$PWD/build/gdi_call_count.so build/native/ss_scenes --scene S1 --n 1000
 *
 * Calls the platform library makes of itself are not seen (they do not go through the
 * dynamic linker); the module's and the host's all do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef void* H;
enum { kCreateCompatibleDC, kDeleteDC, kSelectObject, kBitBlt, kSetBkColor, kSetTextColor, kGetPixel,
       kCreateDIBSection, kCreateBitmap, kDeleteObject, kCount };
static const char* const kNames[kCount] = {"CreateCompatibleDC", "DeleteDC", "SelectObject", "BitBlt",
                                          "SetBkColor", "SetTextColor", "GetPixel", "CreateDIBSection",
                                          "CreateBitmap", "DeleteObject"};
static unsigned long long gCalls[kCount];

static void* next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        fprintf(stderr, "gdi_call_count: no %s\n", name);
        abort();
    }
    return f;
}

#define FORWARD(index, type, ...)          \
    static type (*real)(__VA_ARGS__);      \
    if (real == NULL) real = next(kNames[index]); \
    ++gCalls[index]

H CreateCompatibleDC(H dc) { FORWARD(kCreateCompatibleDC, H, H); return real(dc); }
int DeleteDC(H dc) { FORWARD(kDeleteDC, int, H); return real(dc); }
H SelectObject(H dc, H object) { FORWARD(kSelectObject, H, H, H); return real(dc, object); }
int BitBlt(H d, int x, int y, int w, int h, H s, int sx, int sy, unsigned rop) {
    FORWARD(kBitBlt, int, H, int, int, int, int, H, int, int, unsigned);
    return real(d, x, y, w, h, s, sx, sy, rop);
}
unsigned SetBkColor(H dc, unsigned c) { FORWARD(kSetBkColor, unsigned, H, unsigned); return real(dc, c); }
unsigned SetTextColor(H dc, unsigned c) { FORWARD(kSetTextColor, unsigned, H, unsigned); return real(dc, c); }
unsigned GetPixel(H dc, int x, int y) { FORWARD(kGetPixel, unsigned, H, int, int); return real(dc, x, y); }
H CreateDIBSection(H dc, const void* info, unsigned usage, void** bits, H section, unsigned offset) {
    FORWARD(kCreateDIBSection, H, H, const void*, unsigned, void**, H, unsigned);
    return real(dc, info, usage, bits, section, offset);
}
H CreateBitmap(int w, int h, unsigned planes, unsigned bits, const void* init) {
    FORWARD(kCreateBitmap, H, int, int, unsigned, unsigned, const void*);
    return real(w, h, planes, bits, init);
}
int DeleteObject(H object) { FORWARD(kDeleteObject, int, H); return real(object); }

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("GDI_CALL_COUNT_OUT");
    FILE* out = path != NULL ? fopen(path, "w") : stderr;
    if (out == NULL) return;
    for (int i = 0; i < kCount; ++i) fprintf(out, "%s %llu\n", kNames[i], gCalls[i]);
    if (out != stderr) fclose(out);
}
