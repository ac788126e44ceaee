// A scene: one Lua 5.4 script run against the host, with everything the module registers
// bound from its registration records.
//
// Script errors never unwind through the module: every call from the module into Lua
// (event handlers) is a protected call. An error there is recorded, every control's loop
// is stopped through its Stop method, and the error is raised again in the script once
// the module's routine has returned, so it ends the scene with its traceback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "runner/media/mixer.h"
#include "runner/present/presenter.h"

struct lua_State;

namespace runner {

struct SceneOptions {
    std::string script;              // path of the scene
    std::vector<std::string> args;   // host.args
    long frameLimit = 0;             // stop after this many frames; 0: no limit
    bool headless = true;            // manual clock, 1 ms per poll of the tick counter
    bool replaying = false;          // the input comes from a replay (host.replaying)
    uint32_t seed = 1;               // math.randomseed, so runs repeat exactly
    bool progress = false;           // progress line on stderr
    // Polled a few times a second as the scene runs, with the files it loaded so far (see
    // SceneResult::files): true ends the scene as a signal would (--watch: a file changed),
    // and run() reports it as restarted.
    std::function<bool(const std::vector<std::string>& files)> restartWhen;
    // Headless: the tick the manual clock moves to at a poll, from the tick it shows now
    // (unset: one more). A replay sets it so that frames begin at their recorded times.
    std::function<uint32_t(uint32_t now)> headlessTick;
};

struct SceneResult {
    int exitCode = 0;
    std::string error;   // "scene.lua:LINE: message" and traceback, or a runner failure
    long frames = 0;     // frames presented (NextFrame events)
    long collisions = 0; // Collision events raised
    double seconds = 0;  // wall-clock time from the first frame to the end
    bool limitReached = false;  // the frame limit ended the scene
    int interrupted = 0;        // the signal that ended it (SIGINT, SIGTERM), or 0
    bool restarted = false;     // restartWhen ended it
    bool windowClosed = false;  // the live window was closed
    int width = 0, height = 0;  // of the frames presented; 0 when there was none
    std::vector<std::string> written;  // what each presenter wrote
    // The scene's file and every file it loaded (require, Picture.load, Sound.load,
    // Music.load), as paths that name them from here; also those of a run that failed.
    std::vector<std::string> files;
};

class Scene {
public:
    Scene(host::Host& host, SceneOptions options);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Presenters may outlive the scene (a live window shown by one run after another).
    void addPresenter(std::shared_ptr<Presenter> presenter);
    // The mixer of the scene's sound, whose time 0 is the scene's start (tick
    // State::kStartMs): file outputs take their sound from it (media::AudioFeed).
    media::Mixer& mixer();
    static constexpr uint32_t kStartTick = 1000;
    // The scene's tick count as it runs, readable from any thread (a live sound device's).
    const std::atomic<uint32_t>& clock() const;
    // A signal (SIGINT, SIGTERM) for the running scene, or the next one; safe from a
    // signal handler or another thread (it stores the signal, and sets a Lua hook). The
    // first stops every loop as Stop would: the script's lines after its Run run, and the
    // next frame it drives ends it. A second cuts the script at its next instruction. The
    // outputs are finished either way, and run() reports the first signal.
    static void interrupt(int signal);
    // The first signal the process took (0: none), also between runs.
    static int pendingSignal();
    // Runs the script to its end, closes its controls and finishes every presenter.
    SceneResult run();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace runner
