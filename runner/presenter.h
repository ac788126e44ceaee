// Where the frames of a scene go: files written headless, a live window, or both. Each
// composed frame of the scene's main window is handed to every presenter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace runner {

class Presenter {
public:
    virtual ~Presenter() = default;
    // A composed frame; tickMs is the tick count at which the frame started.
    virtual bool frame(const uint32_t* pixels, int width, int height, uint32_t tickMs, std::string& error) = 0;
    // Polled while the scene runs (live input); true once the user asked to quit.
    virtual bool poll() { return false; }
    // After the last frame: finishes files. False with a reason when something failed.
    virtual bool finish(std::string& error) { return true; }
    // What was written, for the summary ("out/demo.gif (300 frames, 640 x 480)"); empty
    // for presenters that write nothing.
    virtual std::string written() const { return {}; }
};

// --out PATH: "x.gif" an animated GIF, "dir/" numbered PNGs, anything else one PNG of
// the last frame. Null with a reason for a path it cannot take.
std::unique_ptr<Presenter> makeFileOutput(const std::string& path, std::string& error);

// --window: an SDL2 window showing the frames magnified by scale, feeding the keyboard
// and the left mouse button into the host's input. Null with a reason if SDL fails.
std::unique_ptr<Presenter> makeLiveWindow(int scale, const std::string& title, std::string& error);

}  // namespace runner
