// The error screen's line breaking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/present/error_screen.h"

namespace {

using Lines = std::vector<std::string>;

// A line too narrow for any character takes one whole character, however many bytes it
// has in UTF-8; a wide one takes the text as it is, tabs as two spaces.
TEST(ErrorScreenWrap, EveryLineHoldsWholeCharactersAndTheTextEnds) {
    runner::Fonts fonts;
    struct Case {
        const char* text;
        int width;
        Lines lines;
    };
    const Case cases[] = {
        {"abc", 1, {"a", "b", "c"}},
        {"\xC3\xA9\xE2\x82\xAC!", 1, {"\xC3\xA9", "\xE2\x82\xAC", "!"}},  // é, €, !
        {"a\tb", 10000, {"a  b"}},
        {"", 10, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runner::wrapText(c.text, 16, c.width, fonts), c.lines) << c.text << " in " << c.width << " px";
    }
}

}  // namespace
