// Input events: what a live window turns its system's events into, and what a replay
// holds. Each changes what the scene reads at its next frame: the keyboard state
// (KeyTest, host.pressed), the left button (ClickToStop), host.mouse and host.pad.
//
// LiveInput::apply is the one place where an event becomes that state, live and in a
// replay alike; the live window hands every event it applies to its recorder too, so a
// replay holds exactly what the scene was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/present/pads.h"
#include "runner/present/presenter.h"

namespace runner::replay {

struct InputEvent {
    enum class Kind : uint8_t { Key, MouseMove, MouseButton, PadConnect, PadButton, PadAxis };
    Kind kind = Kind::Key;
    bool down = false;  // Key, MouseButton, PadButton; PadConnect: connected
    int code = 0;       // Key: the virtual key; MouseButton: 1 left, 2 right, 3 middle; pad controls: their index
    int pad = 0;        // pad controls: 0 to kMaxPads - 1
    int x = 0, y = 0;   // MouseMove, MouseButton: the window's own pixels
    float value = 0;    // PadAxis

    static InputEvent key(int virtualKey, bool down);
    static InputEvent mouseMove(int x, int y);
    static InputEvent mouseButton(int button, bool down, int x, int y);
    static InputEvent padConnect(int pad, bool connected);
    static InputEvent padButton(int pad, int button, bool down);
    static InputEvent padAxis(int pad, int axis, float value);
};

// The event as the words of a replay line after its frame number ("key Right down",
// "mouse 10 20", "button left down 10 20", "pad 1 connected", "pad 1 a down",
// "axis 1 leftx -0.5"); pads are numbered from 1 there, as host.pad numbers them.
std::string eventText(const InputEvent& e);
// The reverse; false with a reason for words that are no event.
bool parseEvent(const std::string& words, InputEvent& e, std::string& error);

// The input a window's events made, beside the keyboard state that the host keeps.
struct LiveInput {
    MouseState mouse;
    PadStates pads;
    PadPresses padPresses{};
    // Every press and release of a mouse button since the last take, with its place,
    // however short the click; bounded, should no frame come to take them.
    static constexpr size_t kMaxMouseEdges = 4096;
    std::vector<MouseEdge> mouseEdges;

    // Keys and the left button go to the host's input (setKey, setLeftButton); the mouse
    // and the pads are kept here, with every press of a pad's button counted.
    void apply(const InputEvent& e);
    // Adds the presses since the last take to `presses`.
    void takePadPresses(PadPresses& presses);
    // Appends the mouse buttons' edges since the last take to `edges`.
    void takeMouseEdges(std::vector<MouseEdge>& edges);
};

}  // namespace runner::replay
