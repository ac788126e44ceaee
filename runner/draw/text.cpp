// Fonts: FreeType faces opened once per file, glyphs kept, lines of UTF-8 set into a mask.
//
// Glyphs are rendered one bit per pixel, and a line is set into one ink mask.
#include "runner/draw/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace runner {

namespace {

// Turns UTF-8 text into a one-byte-per-pixel ink mask. Fonts::set starts FreeType on first use,
// finds or opens the face, sets its size, then walks the text code point by code point, placing
// glyphs from a cache along a pen and a baseline. Once the bounds of all the ink are known, a
// second pass merges the glyph bitmaps into a mask of just that size. Faces and glyphs stay in
// Impl until the Fonts object goes, so later calls reuse them.
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The next code point of UTF-8 text; malformed bytes read as U+FFFD, one byte at a time.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    // The lead byte's high bits give the length; a stray continuation byte gives 0. For C3 A9 the
    // length is 2, the mask 0x7F >> 2 keeps 3 from C3, and 3 << 6 | 0x29 makes U+00E9.
    int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Steps over the lead byte alone, so the byte that broke the sequence is read again as
            // a start of its own.
            ++i;
            return 0xFFFD;
        }
        c = c << 6 | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

// A space has an advance but no ink. A glyph that fails to load stays all zeros, so it draws
// nothing and does not move the pen.
struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0;  // bitmap placement from the pen on the baseline
    int advance = 0;
    std::vector<uint8_t> ink;  // width x rows, 1 = covered
};

}  // namespace

// Owns the FreeType library and all that hangs on it. set keeps pointers to cached glyphs while it
// adds more, which works because an unordered_map does not move its elements when it grows;
// another container might.
struct Fonts::Impl {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> faces;
    // Rendered glyphs by face, size and code point.
    std::unordered_map<uint64_t, Glyph> glyphs;
    std::map<FT_Face, uint64_t> faceNumbers;

    ~Impl() {
        // Faces go before the library, because FT_Done_FreeType frees the faces still open and
        // would leave these pointers dangling.
        for (auto& [file, face] : faces) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    bool open(std::string& error) {
        if (library != nullptr) return true;
        if (FT_Init_FreeType(&library) != 0) {
            // Kept null so that the next call tries again and the destructor skips it.
            library = nullptr;
            error = "cannot start FreeType";
            return false;
        }
        // Fixed here, whatever FREETYPE_PROPERTIES says: hinting is part of the pixels.
        FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
        FT_Property_Set(library, "truetype", "interpreter-version", &interpreter);
        return true;
    }

    FT_Face face(const std::string& file, std::string& error) {
        if (auto it = faces.find(file); it != faces.end()) return it->second;
        FT_Face f = nullptr;
        const FT_Error e = FT_New_Face(library, file.c_str(), 0, &f);
        std::error_code ec;
        if (e != 0 && !std::filesystem::is_regular_file(file, ec)) {
            error = file + ": no such font file";
            return nullptr;
        }
        // A face with bitmaps alone opens without error but cannot take any size, so it is closed
        // and refused. Failures are not remembered: the next call tries the file again.
        if (e != 0 || !FT_IS_SCALABLE(f)) {
            if (e == 0) FT_Done_Face(f);
            error = file + ": not a font FreeType can scale (TrueType or OpenType)";
            return nullptr;
        }
        // The right side is evaluated first (since C++17), so the numbers run 0, 1, 2 in order of
        // opening.
        faceNumbers[f] = faceNumbers.size();
        faces[file] = f;
        return f;
    }

    const Glyph& glyph(FT_Face f, int size, char32_t c) {
        // Code points from nextCodePoint have at most 21 bits, so they stay below the size at bit
        // 22, and the size below the face number at bit 44. The face must already be set to this
        // size: the size here only names the cache entry.
        const uint64_t key = faceNumbers[f] << 44 | uint64_t(size) << 22 | c;
        auto [it, fresh] = glyphs.try_emplace(key);
        Glyph& g = it->second;
        if (!fresh) return g;
        if (FT_Load_Char(f, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT) != 0) return g;
        const FT_GlyphSlot slot = f->glyph;
        const FT_Bitmap& b = slot->bitmap;
        // FreeType advances are in 64ths of a pixel; adding 32 rounds to the nearest, so 608 (9.5
        // pixels) gives 10.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(b.width);
        g.rows = static_cast<int>(b.rows);
        g.ink.assign(static_cast<size_t>(g.width) * g.rows, 0);
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
            for (int x = 0; x < g.width; ++x) {
                // One-bit rows keep the leftmost pixel in the highest bit: x = 10 is bit 5 of byte
                // 1. In other modes a value from 128 up counts as ink.
                const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
                g.ink[static_cast<size_t>(y) * g.width + x] = on ? 1 : 0;
            }
        }
        return g;
    }
};

Fonts::Fonts() : impl_(std::make_unique<Impl>()) {}
Fonts::~Fonts() = default;

const char* Fonts::defaultFile() { return kDefaultFont; }

bool Fonts::set(const std::string& file, int sizePx, std::string_view text, SetText& out, std::string& error) {
    out = SetText{};
    if (!impl_->open(error)) return false;
    FT_Face f = impl_->face(file, error);
    if (f == nullptr) return false;
    // Needed on each call, since one face serves all sizes and glyph renders at whatever size it
    // was last given.
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(sizePx)) != 0) {
        error = file + ": cannot be set at " + std::to_string(sizePx) + " pixels";
        return false;
    }
    // The ascender is rounded up, 912 / 64 = 14.25 giving 15, while the line height goes to the
    // nearest pixel.
    const int ascender = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
    const int lineHeight = static_cast<int>((f->size->metrics.height + 32) >> 6);

    struct Placed {
        const Glyph* glyph;
        int x, y;  // the glyph bitmap's top-left, from the text's top-left
    };
    std::vector<Placed> placed;
    int pen = 0, baseline = ascender;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (c == U'\n') {
            pen = 0;
            baseline += lineHeight;
            continue;
        }
        const Glyph& g = impl_->glyph(f, sizePx, c);
        if (g.width > 0 && g.rows > 0) {
            const Placed p{&g, pen + g.left, baseline - g.top};
            placed.push_back(p);
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x + g.width);
            bottom = std::max(bottom, p.y + g.rows);
        }
        pen += g.advance;
        out.advance = std::max(out.advance, pen);
    }
    // Empty or blank text succeeds without ink, but advance still holds the width of its spaces.
    if (placed.empty()) return true;
    out.left = left;
    out.top = top;
    out.width = right - left;
    out.height = bottom - top;
    out.ink.assign(static_cast<size_t>(out.width) * out.height, 0);
    for (const Placed& p : placed) {
        for (int y = 0; y < p.glyph->rows; ++y) {
            const uint8_t* from = p.glyph->ink.data() + static_cast<size_t>(y) * p.glyph->width;
            uint8_t* to = out.ink.data() + static_cast<size_t>(p.y - top + y) * out.width + (p.x - left);
            // Neighbouring glyph boxes may overlap, so ink is merged; a plain copy would let one
            // box's blanks erase the other's ink.
            for (int x = 0; x < p.glyph->width; ++x) to[x] |= from[x];
        }
    }
    return true;
}

}  // namespace runner
