// Gamepads as a scene sees them: host.pad(n) holds each button (a boolean) and axis (a
// number) by name, and host.pressed takes a button as "pad<n>.<button>" ("pad1.a"), as it
// takes a key code. Buttons and axes are those of SDL's game-controller layout, in its
// order: a pad of any make reads as the same named controls.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace runner {

inline constexpr int kMaxPads = 4;  // host.pad(1) to host.pad(4)
inline constexpr int kPadButtons = 15;
inline constexpr int kPadAxes = 6;

// a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, rightshoulder, up,
// down, left, right (the directional pad).
std::span<const char* const> padButtonNames();
// leftx, lefty, rightx, righty (-1 to 1; right and down are positive), lefttrigger,
// righttrigger (0 to 1).
std::span<const char* const> padAxisNames();

struct PadState {
    bool connected = false;
    std::array<bool, kPadButtons> buttons{};
    std::array<float, kPadAxes> axes{};
};
using PadStates = std::array<PadState, kMaxPads>;
// The presses of each button of each pad between two frames.
using PadPresses = std::array<std::array<uint16_t, kPadButtons>, kMaxPads>;

// "pad<n>.<button>" with 1 <= n <= kMaxPads: the pad's index (n - 1) and the button's.
// False for any other text.
bool parsePadButton(std::string_view name, int& pad, int& button);

}  // namespace runner
