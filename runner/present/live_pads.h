// Gamepads read live through SDL2's game-controller API: pads are opened as SDL reports
// them, each in the lowest free place (host.pad(1) first), and their buttons and axes are
// kept from SDL's events, with every press counted so a tap between two frames is seen.
#pragma once

#include <SDL.h>

#include <array>

#include "runner/present/pads.h"

namespace runner {

class LivePads {
public:
    LivePads() = default;
    ~LivePads();
    LivePads(const LivePads&) = delete;
    LivePads& operator=(const LivePads&) = delete;

    // Starts SDL's game-controller subsystem; false (and no pads) if SDL cannot.
    bool start();
    // Every SDL event goes through here; those of controllers change the pads.
    void handle(const SDL_Event& e);
    const PadStates& states() const { return states_; }
    // Adds the presses since the last take to `presses`.
    void takePresses(PadPresses& presses);

private:
    int placeOf(SDL_JoystickID id) const;  // -1 for a controller not opened here
    void open(int deviceIndex);
    void close(SDL_JoystickID id);

    bool started_ = false;
    std::array<SDL_GameController*, kMaxPads> controllers_{};
    std::array<SDL_JoystickID, kMaxPads> ids_{-1, -1, -1, -1};
    PadStates states_;
    PadPresses presses_{};
};

}  // namespace runner
