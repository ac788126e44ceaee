// Tests of setting text: the glyphs' one-bit ink as FreeType renders it, and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "runner/draw/text.h"

namespace {

runner::SetText set(const std::string& text, int size = 32) {
    runner::Fonts fonts;
    runner::SetText out;
    std::string error;
    EXPECT_TRUE(fonts.set(runner::Fonts::defaultFile(), size, text, out, error)) << error;
    return out;
}

// The full block (U+2588) covers its whole box: every bit of every row of the glyph's
// bitmap is read, whichever byte and bit it sits in.
TEST(Text, AFullBlockIsInkEverywhereInItsBox) {
    for (int size : {16, 32, 61}) {
        SCOPED_TRACE(size);
        const runner::SetText block = set("\xE2\x96\x88", size);
        ASSERT_GT(block.width, 8) << "wide enough to span bytes of the bitmap";
        ASSERT_GT(block.height, 0);
        int holes = 0;
        for (uint8_t ink : block.ink) holes += ink == 0;
        EXPECT_EQ(holes, 0);
    }
}

// Two-, three- and four-byte sequences are one character each; malformed bytes read as
// U+FFFD, one each.
TEST(Text, UtfEightSequencesAreOneCharacterEach) {
    const runner::SetText e = set("e"), acute = set("\xC3\xA9"), replacement = set("\xEF\xBF\xBD");
    EXPECT_EQ(acute.advance, e.advance) << "é is as wide as e";
    EXPECT_GT(acute.height, e.height) << "and carries its accent";
    EXPECT_NE(acute.ink, replacement.ink);
    const runner::SetText euro = set("\xE2\x82\xAC");
    EXPECT_NE(euro.ink, replacement.ink);
    EXPECT_EQ(set("\xE2\x82\xAC\xE2\x82\xAC").advance, 2 * euro.advance);
    // A lone continuation byte and a cut sequence: one replacement each.
    EXPECT_EQ(set("\xA9").advance, replacement.advance);
    EXPECT_EQ(set("\xC3").advance, replacement.advance);
    EXPECT_EQ(set("\xF0\x9F\x98").advance, 3 * replacement.advance);
}

}  // namespace
