// Where the frames of a scene go: files written headless, a live window, or both. Each
// composed frame of the scene's main window is handed to every presenter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/present/pads.h"

namespace runner::media {
struct AudioFeed;
}
namespace runner::replay {
struct InputEvent;
}

namespace runner {

// The mouse over the presented window: the window's own pixels, whatever the magnification.
struct MouseState {
    int x = 0, y = 0;
    bool left = false, right = false;
};

// A mouse button went down or up, where the mouse was then (the window's own pixels). The
// buttons are numbered as the script names them: 1 left ("mouse1"), 2 right, 3 middle.
inline constexpr int kMouseButtons = 3;
struct MouseEdge {
    int button = 1;
    bool down = true;
    int x = 0, y = 0;
};
// "mouse1" to "mouse3": the button's number; 0 for any other text.
inline int mouseButtonOf(std::string_view name) {
    if (name.size() != 6 || name.substr(0, 5) != "mouse" || name[5] < '1' || name[5] > '0' + kMouseButtons) return 0;
    return name[5] - '0';
}

class Presenter {
public:
    virtual ~Presenter() = default;
    // A composed frame; tickMs is the tick count at which the frame started.
    virtual bool frame(const uint32_t* pixels, int width, int height, uint32_t tickMs, std::string& error) = 0;
    // Frame `frame` (from 1) begins at tickMs, before its input is read; polledMs is what
    // the tick counter answered at the latest poll (a frame loop's deadline is reckoned from
    // it; tickMs is where the poll then moved the clock).
    virtual void frameBegins(long frame, uint32_t tickMs, uint32_t polledMs) {}
    // Polled while the scene runs (live input); true at the one poll that finds the user
    // asked to quit (closed the window), false before and after.
    virtual bool poll() { return false; }
    // The mouse as the presenter last saw it; false for presenters that have none.
    virtual bool mouse(MouseState&) const { return false; }
    // The gamepads as the presenter last saw them; false for presenters that have none.
    virtual bool pads(PadStates&) const { return false; }
    // Adds the presses of the pads' buttons since the last take to `presses`.
    virtual void takePadPresses(PadPresses& presses) {}
    // Appends the mouse buttons' edges since the last take, in the order they came.
    virtual void takeMouseEdges(std::vector<MouseEdge>& edges) {}
    // The title to show for the presented window (called before frames, when it changes).
    virtual void setTitle(const std::string&) {}
    // After the last frame: finishes files. False with a reason when something failed.
    virtual bool finish(std::string& error) { return true; }
    // What was written, for the summary ("out/demo.gif (300 frames, 640 x 480)"); empty
    // for presenters that write nothing.
    virtual std::string written() const { return {}; }

    // Whether frames reach this presenter with the engine's overlay drawn over them
    // (--overlay; a live window's F1 turns it over).
    bool overlay() const { return overlay_; }
    void setOverlay(bool on) { overlay_ = on; }

protected:
    bool overlay_ = false;
};

// The size part of a summary line: "(300 frames, 640 x 480)".
inline std::string sizeText(int frames, int w, int h) {
    return "(" + std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ") + std::to_string(w) + " x " +
           std::to_string(h) + ")";
}

// Whether a path (or any text) ends with `tail`, as the outputs are chosen by it.
inline bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// --out PATH: "x.gif" an animated GIF, "x.mp4" a video (with the sound of `audio`'s mixer
// when it has one), "x.png" one PNG of the last frame, "dir/" numbered PNGs. Null with a
// reason for a path it cannot take.
std::unique_ptr<Presenter> makeFileOutput(const std::string& path, const media::AudioFeed& audio, std::string& error);

// --window: an SDL2 window showing the frames magnified by scale (fullscreen: on the whole
// screen), letterboxed when resized, feeding the keyboard and the left mouse button into
// the host's input and reading SDL's game controllers as pads; frames of a new size
// resize it. Null with a reason if SDL fails or there is no display to show it on.
struct LiveWindowOptions {
    int scale = 1;
    bool fullscreen = false;
    std::string title;  // until the scene gives one
    bool overlay = false;  // --overlay: shown from the start (F1 turns it over)
    // --record: every input event the window applies, as it applies it.
    std::function<void(const replay::InputEvent&)> onInput;
};
std::unique_ptr<Presenter> makeLiveWindow(const LiveWindowOptions& options, std::string& error);

}  // namespace runner
