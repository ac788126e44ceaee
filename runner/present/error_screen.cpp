// The error screen of --watch, set with the runner's text renderer.
#include "runner/present/error_screen.h"

#include "runner/draw/canvas.h"

namespace runner {

namespace {

// Turns an error text into a full frame of pixels. errorScreen splits the text at its first
// newline, has wrapText break both parts to the width, and moves y down by what drawLine returns
// for each line. Measuring and drawing set the text through the same Fonts, so a line fits only if
// both are given the same size.
constexpr int kMargin = 8;
constexpr int kMessageSize = 16, kDetailSize = 12;

// Text that cannot be set measures 0, so wrapText takes it as fitting and the loop there still
// ends.
int widthOf(const std::string& text, int sizePx, Fonts& fonts) {
    SetText set;
    std::string error;
    return fonts.set(Fonts::defaultFile(), sizePx, text, set, error) ? set.advance : 0;
}

// Draws one line at y; the pixels it took downwards.
int drawLine(Canvas& c, const std::string& line, int sizePx, int y, uint32_t colour, Fonts& fonts) {
    SetText set;
    std::string error;
    if (fonts.set(Fonts::defaultFile(), sizePx, line, set, error)) {
        c.fillMask(set.ink.data(), set.width, set.height, kMargin + set.left, y + set.top, colour);
    }
    // Returned even when the text could not be set, so later lines keep their places: 20 pixels
    // for size 16, 15 for size 12.
    return sizePx * 5 / 4;
}

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the longest UTF-8 prefix of s (whole characters) that fits the width.
size_t fittingPrefix(const std::string& s, int sizePx, int width, Fonts& fonts) {
    size_t best = 0;
    for (size_t end = 1; end <= s.size(); ++end) {
        // A prefix may end only where the next byte starts a character, so a two-byte letter is
        // measured whole.
        if (end < s.size() && isContinuation(s[end])) continue;
        if (widthOf(s.substr(0, end), sizePx, fonts) > width) break;
        best = end;
    }
    return best;
}

// The length in bytes of s's first UTF-8 character.
size_t endOfFirstCharacter(const std::string& s) {
    size_t end = 1;
    while (end < s.size() && isContinuation(s[end])) ++end;
    return end;
}

}  // namespace

std::vector<std::string> wrapText(const std::string& text, int sizePx, int width, Fonts& fonts) {
    std::string rest;
    for (char ch : text) rest += ch == '\t' ? std::string("  ") : std::string(1, ch);
    std::vector<std::string> lines;
    while (!rest.empty()) {
        if (widthOf(rest, sizePx, fonts) <= width) {
            lines.push_back(rest);
            break;
        }
        size_t cut = fittingPrefix(rest, sizePx, width, fonts);
        // The search includes cut itself, so a space just after the fitting prefix counts: "ab cd"
        // with a cut of 2 breaks at 2 and keeps "ab" whole.
        const size_t space = rest.rfind(' ', cut);
        if (space != std::string::npos && space > 0 && cut < rest.size()) cut = space;
        if (cut == 0) cut = endOfFirstCharacter(rest);  // not even one character fits: one a line
        lines.push_back(rest.substr(0, cut));
        // cut is at least 1 here, so rest shrinks each round.
        rest.erase(0, cut);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    return lines;
}

std::vector<uint32_t> errorScreen(const std::string& error, const std::string& file, int width, int height, Fonts& fonts) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kErrorGround);
    Canvas c(pixels.data(), width, height);
    const int textWidth = width - 2 * kMargin;
    int y = kMargin;
    const size_t newline = error.find('\n');
    const std::string message = error.substr(0, newline);
    for (const std::string& line : wrapText(message, kMessageSize, textWidth, fonts)) {
        y += drawLine(c, line, kMessageSize, y, kErrorMessageColour, fonts);
    }
    y += kDetailSize / 2;
    const int footer = height - kMargin - kDetailSize * 5 / 4;
    // Without a newline, message is the whole text and this start skips the detail loop.
    size_t at = newline == std::string::npos ? error.size() : newline + 1;
    while (at < error.size()) {
        const size_t end = std::min(error.find('\n', at), error.size());
        for (const std::string& line : wrapText(error.substr(at, end - at), kDetailSize, textWidth, fonts)) {
            // This leaves only the inner loop, but y no longer moves, so later detail lines stop
            // here too and the footer stays clear.
            if (y + kDetailSize * 5 / 4 > footer) break;
            y += drawLine(c, line, kDetailSize, y, kErrorDetailColour, fonts);
        }
        at = end + 1;
    }
    drawLine(c, "waiting for a change to " + file, kDetailSize, footer, kErrorDetailColour, fonts);
    return pixels;
}

}  // namespace runner
