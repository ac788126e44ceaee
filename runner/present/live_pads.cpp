// SDL game controllers as the scene's pads.
#include "runner/present/live_pads.h"

#include <algorithm>

namespace runner {

// The names of pads.h follow SDL's order of buttons and axes.
static_assert(SDL_CONTROLLER_BUTTON_A == 0 && SDL_CONTROLLER_BUTTON_DPAD_RIGHT == kPadButtons - 1);
// open casts its counter to SDL's axis enum and handle indexes axes with SDL's number, so both
// orders must agree.
static_assert(SDL_CONTROLLER_AXIS_LEFTX == 0 && SDL_CONTROLLER_AXIS_TRIGGERRIGHT == kPadAxes - 1);
static_assert(kMaxPads == 4, "ids_ starts with one -1 per place");

namespace {

// SDL gives axes as -32768..32767, triggers as 0..32767.
float axisValue(Sint16 v) { return std::clamp(static_cast<float>(v) / 32767.0f, -1.0f, 1.0f); }

}  // namespace

// Controllers are closed while their subsystem still runs, and it is quit only if start succeeded,
// to match the one init.
LivePads::~LivePads() {
    for (SDL_GameController* c : controllers_) {
        if (c != nullptr) SDL_GameControllerClose(c);
    }
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool LivePads::start() {
    // Pads are read while the window is behind another, as the keyboard is not.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return started_;
}

int LivePads::placeOf(SDL_JoystickID id) const {
    for (int p = 0; p < kMaxPads; ++p) {
        // The null test keeps a free place, whose id is -1, from matching an id of -1.
        if (controllers_[p] != nullptr && ids_[p] == id) return p;
    }
    return -1;
}

// Takes a device index, which is what an added event carries; the later events carry the instance
// id, so that is kept in ids_ for placeOf.
void LivePads::open(int deviceIndex) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0 || placeOf(id) >= 0) return;  // SDL reports pads present at start once more
    const auto free = std::find(controllers_.begin(), controllers_.end(), nullptr);
    // With every place taken the controller stays unopened, and its events find no place.
    if (free == controllers_.end()) return;
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (c == nullptr) return;
    const auto p = static_cast<size_t>(free - controllers_.begin());
    controllers_[p] = c;
    ids_[p] = id;
    PadState& s = states_[p];
    s = PadState{};
    s.connected = true;
    // Buttons already down are taken over as held without counting as presses.
    for (int b = 0; b < kPadButtons; ++b) s.buttons[b] = SDL_GameControllerGetButton(c, SDL_GameControllerButton(b)) != 0;
    for (int a = 0; a < kPadAxes; ++a) s.axes[a] = axisValue(SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a)));
}

// The other pads keep their places: if the first of two goes, the second stays second and the next
// one opened becomes first. Presses already counted remain until takePresses.
void LivePads::close(SDL_JoystickID id) {
    const int p = placeOf(id);
    if (p < 0) return;
    SDL_GameControllerClose(controllers_[p]);
    controllers_[p] = nullptr;
    ids_[p] = -1;
    states_[p] = PadState{};
}

void LivePads::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int p = placeOf(e.cbutton.which);
            // Buttons past DPAD_RIGHT have no slot in PadState.
            if (p < 0 || e.cbutton.button >= kPadButtons) break;
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            bool& held = states_[p].buttons[e.cbutton.button];
            // Only a change from up to down counts, and the count stops at its maximum instead of
            // wrapping to 0.
            if (down && !held && presses_[p][e.cbutton.button] < UINT16_MAX) ++presses_[p][e.cbutton.button];
            held = down;
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int p = placeOf(e.caxis.which);
            if (p >= 0 && e.caxis.axis < kPadAxes) states_[p].axes[e.caxis.axis] = axisValue(e.caxis.value);
            break;
        }
        default:
            break;
    }
}

void LivePads::takePresses(PadPresses& presses) {
    for (int p = 0; p < kMaxPads; ++p) {
        for (int b = 0; b < kPadButtons; ++b) {
            // The sum is made in int before it is capped: 65000 + 1000 gives 65535, not 464.
            presses[p][b] = static_cast<uint16_t>(std::min<int>(UINT16_MAX, presses[p][b] + presses_[p][b]));
        }
    }
    // Cleared so that the next take adds only newer presses.
    presses_ = {};
}

}  // namespace runner
