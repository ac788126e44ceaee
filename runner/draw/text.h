// Text for the script's g:text: lines of UTF-8 set in a TrueType font by FreeType, as a
// mask of the pixels the glyphs cover.
//
// The output depends on the font file and FreeType alone: glyphs are rendered one bit per
// pixel (no antialiasing, so a glyph is exactly the colour asked for, which sprite masks
// and 8-bit depths keep), hinted by the font's own instructions with the interpreter
// version fixed here, so no environment (FREETYPE_PROPERTIES) or font configuration of the
// machine changes a pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// One run of text set at a size: ink is width x height bytes, row-major, 1 where a glyph
// covers the pixel; its top-left pixel lies at (left, top) from the point the text is
// drawn at (the top-left corner of its first line). advance is the width of the widest
// line, the pen's travel; ink may reach a little past it (italics, overhangs).
struct SetText {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> ink;
    int advance = 0;
};

class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The font used when the script names none (Debian package fonts-dejavu-core).
    static const char* defaultFile();

    // Sets text ('\n' starts a new line) in the font of this file at sizePx pixels to
    // the em. False with a reason that names the file when it cannot be read as a font.
    bool set(const std::string& file, int sizePx, std::string_view text, SetText& out, std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace runner
