// The names of the pads' buttons and axes, and the "pad1.a" form of a button.
#include "runner/present/pads.h"

#include <charconv>

namespace runner {

namespace {

// Two tables give the pads' buttons and axes their names by index, and the functions below hand
// them out as spans or search them. parsePadButton returns an index into the same button table, so
// its results fit PadState::buttons and PadPresses as they are.
constexpr const char* kButtons[kPadButtons] = {"a",         "b",          "x",           "y",
                                               "back",      "guide",      "start",       "leftstick",
                                               "rightstick", "leftshoulder", "rightshoulder", "up",
                                               "down",      "left",       "right"};
constexpr const char* kAxes[kPadAxes] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

}  // namespace

std::span<const char* const> padButtonNames() { return kButtons; }
std::span<const char* const> padAxisNames() { return kAxes; }

bool parsePadButton(std::string_view name, int& pad, int& button) {
    if (name.substr(0, 3) != "pad") return false;
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 3) return false;
    int n = 0;
    // from_chars stops at the first character that is no digit, so end must reach the dot:
    // "pad2.b" gives n = 2, hence pad 1 and button 1, while "pad2x.b" stops at the x and fails.
    const auto [end, ec] = std::from_chars(name.data() + 3, name.data() + dot, n);
    if (ec != std::errc() || end != name.data() + dot || n < 1 || n > kMaxPads) return false;
    const std::string_view rest = name.substr(dot + 1);
    for (int b = 0; b < kPadButtons; ++b) {
        if (rest == kButtons[b]) {
            pad = n - 1;
            button = b;
            return true;
        }
    }
    return false;
}

}  // namespace runner
