// Measures the real system's limits of bitmap creation, GetObjectA and RegisterClassA.
//
// The limits of bitmap creation, GetObjectA's buffer rule and RegisterClassA's refusals;
// its tables are the source of platform/gdi-limits.md. Windows only (i686 MinGW, run under
// Wine):
//   i686-w64-mingw32-g++-posix -O2 -static -o /tmp/limits_probe.exe limits_probe.cpp -lgdi32 -luser32
//   WINEDEBUG=-all wine /tmp/limits_probe.exe [planes|rows|sizes|getobject|classes]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The whole is 124 + 1024 = 1148 bytes. The colour table starts at byte biSize, so even after the
// longest header dib() accepts, all 256 entries fit.
struct Info {
    BITMAPINFOHEADER header;
    unsigned char rest[124 - 40 + 256 * 4];  // room for a longer header and a full table
};

// A DIB section; its 8-bit table (after biSize bytes) is entry i = (i, i/2, 9).
HBITMAP dib(BITMAPINFOHEADER h, void** bits) {
    Info info;
    std::memset(&info, 0, sizeof info);
    // Keeps the table inside Info. A refused size returns before *bits is set.
    if (h.biSize < 40 || h.biSize > 124) return nullptr;
    // Copies just the 40 bytes of the basic header; with a larger biSize the fields after them
    // stay zero.
    std::memcpy(&info, &h, sizeof h);
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<unsigned char*>(&info) + h.biSize);
    // RGBQUAD is ordered blue, green, red, so entry 2 is red 2, green 1, blue 9.
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{9, BYTE(i / 2), BYTE(i), 0};
    *bits = reinterpret_cast<void*>(1);
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

// A positive height means bottom-up rows, a negative one top-down. Fields not set here stay zero,
// which makes the compression BI_RGB.
BITMAPINFOHEADER header(LONG width, LONG height, int bitCount, int planes = 1) {
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof h);
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = WORD(planes);
    h.biBitCount = WORD(bitCount);
    return h;
}

void planes() {
    std::printf("## CreateDIBSection 5x3: the planes accepted (top-down and bottom-up alike)\n");
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        std::printf("  %2d bits:", bits);
        for (int p : {0, 1, 2, 3, 4, 5, 8, 16, 17, 255, 0xFFFF}) {
            // Each planes value is tried in both row orders, and "mixed" is printed if just one of
            // them is accepted.
            bool made[2];
            for (int down = 0; down < 2; ++down) {
                void* b;
                HBITMAP h = dib(header(5, down ? -3 : 3, bits, p), &b);
                made[down] = h != nullptr;
                DeleteObject(h);
            }
            std::printf(" %d:%s", p, made[0] && made[1] ? "ok" : !made[0] && !made[1] ? "-" : "mixed");
        }
        std::printf("\n");
    }
    std::printf("## CreateBitmap 5x3: planes and bits per pixel accepted\n");
    for (int p : {0, 1, 2}) {
        std::printf("  planes %d:", p);
        for (int bits : {0, 1, 2, 4, 8, 16, 24, 32, 33}) {
            HBITMAP h = CreateBitmap(5, 3, p, bits, nullptr);
            BITMAP bm{};
            // The depth is read back because a bitmap can be made with another depth than the one
            // asked for: a request for 2 that reads back as 4 prints "ok as more".
            if (h) GetObjectA(h, sizeof bm, &bm);
            std::printf(" %d:%s", bits, h ? (bm.bmBitsPixel == bits ? "ok" : "ok as more") : "-");
            DeleteObject(h);
        }
        std::printf("\n");
    }
}

void bitmapCase(LONG w, LONG h) {
    // A successful call need not touch the last error, so it is cleared to keep an older code out
    // of the line.
    SetLastError(0);
    HBITMAP b = CreateBitmap(w, h, 1, 1, nullptr);
    std::printf("  CreateBitmap(%ld, %ld): %s (error %lu)\n", long(w), long(h), b ? "made" : "NULL", GetLastError());
    DeleteObject(b);
}

void dibCase(LONG w, LONG h, int bits) {
    void* p;
    HBITMAP b = dib(header(w, h, bits), &p);
    // The sum behind the row size, which is rounded up to 32 bits, is printed in 64 bits so that
    // it stays right where 32 bits would overflow.
    std::printf("  CreateDIBSection(%ld, %ld, %d bits): %s; width * bits + 31 = %lld\n", long(w), long(h), bits,
                b ? "made" : "NULL", (long long)w * bits + 31);
    DeleteObject(b);
}

void rows() {
    std::printf("## side and row limits (allocations up to 256 MB)\n");
    // The first two widths lie on either side of 2^27. The last two do the same for the rounding:
    // 0x7FFFFFE0 + 31 is 0x7FFFFFFF, while 0x7FFFFFE1 + 31 is 0x80000000.
    for (LONG w : {0x7FFFFFFL, 0x8000000L, 0x7FFFFFFFL, -0x8000000L, -0x40000000L, -0x7FFFFFE0L, -0x7FFFFFE1L})
        bitmapCase(w, 1);
    for (LONG h : {0x7FFFFFFL, 0x8000000L, -0x8000000L}) bitmapCase(1, h);
    // Combines a zero height with a width of 2^27, to see which of the two decides the answer.
    bitmapCase(0x8000000, 0);
    // Each side is just below 2^27, but together they ask for about 2^54 bits, so this tries the
    // total and not the side.
    bitmapCase(0x7FFFFFF, 0x7FFFFFF);
    // Each widest value gives width * bits + 31 = 2147483647, the largest signed 32-bit number:
    // 67108863 * 32 + 31, for example. One pixel more passes it.
    struct Edge {
        int bits;
        LONG widest;
    } edges[] = {{8, 268435452}, {16, 134217726}, {24, 89478484}, {32, 67108863}};
    for (const Edge& e : edges) {
        dibCase(e.widest, -1, e.bits);
        dibCase(e.widest + 1, -1, e.bits);
    }
    // A row one pixel wide takes 4 bytes at 8 and at 32 bits, so both calls ask for 512 MB, once
    // bottom-up and once top-down.
    dibCase(1, 0x8000000, 8);
    dibCase(1, -0x8000000, 32);
}

void sizes() {
    std::printf("## total sizes: where memory, not a rule, ends it\n");
    // A row is 65536 bytes, so the heights ask for 256, 512, 562.5 and 750 MB.
    for (LONG h : {4096L, 8192L, 9000L, 12000L}) dibCase(16384, h, 32);
    void *a, *b;
    // Both sections are made before either is deleted, so they need their memory at the same time.
    HBITMAP first = dib(header(16384, 8192, 32), &a), second = dib(header(16384, 8192, 32), &b);
    std::printf("  two 512 MB sections at once: %s, %s\n", first ? "made" : "NULL", second ? "made" : "NULL");
    DeleteObject(first);
    DeleteObject(second);
    // Rows of 8192 bytes: 256 MB, just over 512 MB, and 1 GB. Counted in bits, 0x8000 rows make
    // 2^31 and 0x10001 rows pass 2^32.
    for (LONG h : {0x8000L, 0x10001L, 0x20000L}) bitmapCase(0x10000, h);
    // Rows of 8 MB: 256 of them make 2^31 bytes, and the 512 of the next call make 2^32, which is
    // 0 in 32-bit arithmetic.
    bitmapCase(0x4000000, 256);
    bitmapCase(0x4000000, 512);
}

void getObject() {
    std::printf("## GetObjectA: answer and bytes written per buffer size (BITMAP %u, DIBSECTION %u bytes)\n",
                unsigned(sizeof(BITMAP)), unsigned(sizeof(DIBSECTION)));
    void* p;
    HBITMAP section = dib(header(5, -3, 8), &p), mono = CreateBitmap(5, 3, 1, 1, nullptr);
    for (HBITMAP b : {section, mono}) {
        std::printf("  %s: no buffer -> %d;", b == section ? "8-bit section" : "mono", GetObjectA(b, 100, nullptr));
        // In a 32-bit build BITMAP is 24 bytes and DIBSECTION 84, so the sizes fall just below, on
        // and above each, with 0 and a negative size as extremes.
        for (int size : {0, 23, 24, 83, 84, 100, -1}) {
            unsigned char buffer[256];
            // The fill makes writes visible: the count is the position of the last byte that
            // changed. A final byte written as 0xCC would not be counted.
            std::memset(buffer, 0xCC, sizeof buffer);
            const int answer = GetObjectA(b, size, buffer);
            int written = 0;
            for (int i = 0; i < int(sizeof buffer); ++i)
                if (buffer[i] != 0xCC) written = i + 1;
            std::printf(" %d: %d (%d written)", size, answer, written);
        }
        std::printf("\n");
    }
    DeleteObject(section);
    DeleteObject(mono);
    // The values are unusual on purpose, so the output shows which header fields come back as
    // given and which are replaced.
    struct Case {
        int bits, height, planes, headerSize, xPels, used, important;
    } cases[] = {{8, -3, 1, 40, 1111, 0, 3}, {8, 3, 2, 40, 0, 2, 0}, {8, -3, 1, 124, 0, 0, 0},
                 {16, 3, 1, 40, 0, 3, 1},    {24, -3, 1, 40, -5, 9, 2}, {32, 3, 1, 40, 100, 5, 7}};
    for (const Case& c : cases) {
        BITMAPINFOHEADER h = header(5, c.height, c.bits, c.planes);
        // Set before dib() runs, since dib() places the colour table by biSize.
        h.biSize = DWORD(c.headerSize);
        // Not the real size, which is 24 bytes for 5x3 at 8 bits, so the output tells whether the
        // field is recomputed.
        h.biSizeImage = 12345;
        h.biXPelsPerMeter = c.xPels;
        h.biYPelsPerMeter = 2 * c.xPels;
        h.biClrUsed = DWORD(c.used);
        h.biClrImportant = DWORD(c.important);
        HBITMAP b = dib(h, &p);
        DIBSECTION ds;
        // Fields that GetObjectA leaves alone print as 0xCC bytes; if the section was refused,
        // that is the whole structure.
        std::memset(&ds, 0xCC, sizeof ds);
        GetObjectA(b, sizeof ds, &ds);
        std::printf("  given %d bits h %d planes %d size %d pels %d/%d used %d important %d sizeImage 12345:\n", c.bits,
                    c.height, c.planes, c.headerSize, c.xPels, 2 * c.xPels, c.used, c.important);
        std::printf("    dsBm type %ld %ldx%ld widthBytes %ld planes %u bits %u bmBits %s\n", long(ds.dsBm.bmType),
                    long(ds.dsBm.bmWidth), long(ds.dsBm.bmHeight), long(ds.dsBm.bmWidthBytes), ds.dsBm.bmPlanes,
                    ds.dsBm.bmBitsPixel, ds.dsBm.bmBits == p ? "= bits" : "other");
        std::printf("    dsBmih size %lu %ldx%ld planes %u bits %u compression %lu sizeImage %lu pels %ld/%ld used %lu "
                    "important %lu; fields %lX %lX %lX; section %p offset %lu\n",
                    ds.dsBmih.biSize, long(ds.dsBmih.biWidth), long(ds.dsBmih.biHeight), ds.dsBmih.biPlanes,
                    ds.dsBmih.biBitCount, ds.dsBmih.biCompression, ds.dsBmih.biSizeImage,
                    long(ds.dsBmih.biXPelsPerMeter), long(ds.dsBmih.biYPelsPerMeter), ds.dsBmih.biClrUsed,
                    ds.dsBmih.biClrImportant, ds.dsBitfields[0], ds.dsBitfields[1], ds.dsBitfields[2], ds.dshSection,
                    ds.dsOffset);
        // The table is read through a DC that has the section selected. If it was taken over as
        // dib() wrote it, entry 1 is (1,0,9) and entry 2 is (2,1,9).
        if (c.bits == 8) {
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, b);
            RGBQUAD t[256];
            const UINT n = GetDIBColorTable(dc, 0, 256, t);
            std::printf("    table: %u entries, [1] = (%d,%d,%d), [2] = (%d,%d,%d)\n", n, t[1].rgbRed, t[1].rgbGreen,
                        t[1].rgbBlue, t[2].rgbRed, t[2].rgbGreen, t[2].rgbBlue);
            // The old bitmap goes back first, because a bitmap still selected into a DC cannot be
            // deleted.
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        DeleteObject(b);
    }
}

// Leaves everything to the default procedure, which also accepts the creation messages, so a
// window of the class can come into being.
LRESULT CALLBACK procedure(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Registers a class and, if that worked, creates a window by its atom, to show that the class is
// usable and not merely accepted. The class is not unregistered, so later calls meet the earlier
// names.
ATOM registerClass(const char* what, WNDPROC proc, LPCSTR name, int classExtra = 0, int windowExtra = 0) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.cbClsExtra = classExtra;
    wc.cbWndExtra = windowExtra;
    SetLastError(0);
    const ATOM atom = RegisterClassA(&wc);
    std::printf("  %-40s -> %04X (error %lu)", what, atom, GetLastError());
    if (atom) {
        // HWND_MESSAGE makes a message-only window, so nothing appears on the screen.
        HWND w = CreateWindowExA(0, MAKEINTATOM(atom), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        std::printf("; a window of it: %s", w ? "made" : "NULL");
        DestroyWindow(w);
    }
    std::printf("\n");
    return atom;
}

void classes() {
    std::printf("## RegisterClassA\n");
    registerClass("a name", procedure, "ProbeClass");
    // Class names ignore case, so this asks for a name the call before has already taken.
    registerClass("the name in capitals", procedure, "PROBECLASS");
    registerClass("no window procedure", nullptr, "ProbeNoProcedure");
    registerClass("no name", procedure, nullptr);
    registerClass("an empty name", procedure, "");
    // MAKEINTATOM puts a 16-bit number where the name pointer goes. Atoms of strings start at
    // 0xC000, so 0xBFFF below is the last integer atom.
    registerClass("integer atom 0x1234", procedure, MAKEINTATOM(0x1234));
    registerClass("integer atom 0x1234 again", procedure, MAKEINTATOM(0x1234));
    registerClass("integer atom 0xBFFF", procedure, MAKEINTATOM(0xBFFF));
    const ATOM named = registerClass("\"ProbeNamed\"", procedure, "ProbeNamed");
    // Names the class by the atom its own registration returned, so this is a second registration
    // of it under another form of name.
    registerClass("the atom of \"ProbeNamed\"", procedure, MAKEINTATOM(named));
    registerClass("an atom of no string (0xFFFF)", procedure, MAKEINTATOM(0xFFFF));
    registerClass("4096 extra bytes each", procedure, "ProbeExtra", 4096, 4096);
    // Class and window bytes go over 4096 separately, so the output shows which of the two is
    // limited.
    registerClass("4097 class extra bytes", procedure, "ProbeExtraC", 4097, 0);
    registerClass("4097 window extra bytes", procedure, "ProbeExtraW", 0, 4097);
    registerClass("-1 class extra bytes", procedure, "ProbeMinusC", -1, 0);
    registerClass("-1 window extra bytes", procedure, "ProbeMinusW", 0, -1);
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so the lines already printed survive if a later probe crashes the process.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const char* part = argc > 1 ? argv[1] : "";
    // Without an argument every part runs. A name that matches none runs nothing, and the exit
    // code is still 0.
    auto wanted = [&](const char* name) { return !*part || std::strcmp(part, name) == 0; };
    if (wanted("planes")) planes();
    if (wanted("rows")) rows();
    if (wanted("sizes")) sizes();
    if (wanted("getobject")) getObject();
    if (wanted("classes")) classes();
    return 0;
}
