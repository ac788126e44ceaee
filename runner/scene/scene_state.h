// What a scene keeps while its script runs: the Lua state, the host objects it made, the
// frame count and the clock, its sound, what the overlay shows, and how the scene is
// ending. Every file of the binding reaches it from the lua_State (stateOf).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/host.h"
#include "runner/draw/text.h"
#include "runner/media/live_audio.h"
#include "runner/media/mixer.h"
#include "runner/present/overlay.h"
#include "runner/present/pads.h"
#include "runner/present/presenter.h"
#include "runner/present/window_blits.h"
#include "runner/scene/scene.h"

namespace runner {

// The names the runner itself relies on: the event raised once per frame (frames are
// counted and presented by it), the event whose raisings the summary counts and the
// overlay boxes, the method that ends a control's loop, and the sprite class with the
// properties that give a sprite's box on its control.
inline constexpr const char* kFrameEvent = "NextFrame";
inline constexpr const char* kCollisionEvent = "Collision";
inline constexpr const char* kStopMethod = "Stop";
inline constexpr const char* kSpriteType = "Sprite";
inline constexpr const char* kScreenXProperty = "ScreenX";
inline constexpr const char* kScreenYProperty = "ScreenY";
inline constexpr const char* kImageProperty = "Image";

// How a scene ends, from "still running" to "failed". An ending only ever moves down this
// list (endAs): a later cause never softens an earlier one.
enum class Ending : uint8_t {
    Running,
    // Every loop was stopped from outside the script, as Stop would (the live window
    // closed, a first signal): the script's code after its Run goes on, and the next frame
    // it drives ends it.
    Stopped,
    // The script ends at its next module call: a frame asked for after a stop, a handler
    // that met the end, a window closed while the script drove frames itself.
    Done,
    // The script ends at its next Lua instruction on every thread: the restart condition
    // held (--watch), or a second signal came.
    Restarting,
    Cut,
    // An error ends the scene; errorText holds it (the first one wins).
    Failed,
};

struct Scene::State {
    host::Host& host;
    SceneOptions options;
    lua_State* L = nullptr;
    // Sound: one mixer on the scene's clock (headless: the manual clock's time since the
    // start; live: what the device has played). File outputs feed on it through sinks they
    // remove when they are destroyed, so it is made before the presenters and outlives them.
    media::Mixer mixer;
    std::vector<std::shared_ptr<Presenter>> presenters;
    std::vector<const Presenter*> failedPresenters;  // a frame failed: what they wrote is not whole
    std::vector<host::Window*> windows;  // the first one is presented
    std::vector<HostRef> controls;
    long frames = 0, collisions = 0;
    bool collisionPairsMade = false;  // some control was given a table of the pairs that collide
    int moduleDepth = 0;  // module routines under way, called from the script
    // How the scene ends (see Ending), and the facts beside it that do not follow from it.
    Ending ending = Ending::Running;
    int signal = 0;             // the first signal that came (SIGINT, SIGTERM), or 0
    bool windowClosed = false;  // the user closed the live window: the program ends after this run
    // The stop was taken inside a module routine the script called (a Run loop): frames
    // that routine still raises are passed over, not taken as the script driving a new
    // one. Cleared when the routine returns.
    bool stopSeenInCall = false;
    // The script has returned. Lua code that runs after it (finalizers, which closing the
    // Lua state runs, every one left) calls no module routine and gets no new object:
    // the outputs are finished, and an object made then would never be collected.
    bool ended = false;
    std::string errorText;
    bool framePending = false;
    uint32_t frameTick = 0;
    static constexpr uint32_t kStartMs = Scene::kStartTick;  // clockMs as the scene starts
    uint32_t clockMs = kStartMs;                // the manual clock, as the hook moves it
    uint32_t polledMs = kStartMs;               // what the tick counter answered at the latest poll
    std::atomic<uint32_t> sharedClockMs{kStartMs};  // clockMs, for the live sound device's thread
    uint32_t previousFrameTick = 0;             // frameTick of the frame before; 0: none yet
    // The presses of each virtual key between the frame before and this one (host.pressed).
    std::array<uint16_t, 256> framePresses{};
    // The same for the pads' buttons; scriptPadPresses are host.press's, counted until the
    // next frame takes them.
    PadPresses framePadPresses{}, scriptPadPresses{};
    // The mouse buttons' edges between the frame before and this one, in order (host.pressed,
    // host.mouse.presses and releases); scriptMouseEdges are host.press's, until a frame.
    std::vector<MouseEdge> frameMouseEdges, scriptMouseEdges;
    static constexpr size_t kMaxScriptEdges = 4096;
    std::unique_ptr<Fonts> fonts;  // made at the first g:text or overlay
    std::chrono::steady_clock::time_point firstFrame, lastProgress, frameBegan, lastRestartCheck;
    // Live: the real time clockMs stands for. The clock stands still until the first frame
    // has been shown (opening the window is no part of the scene's time), then follows real
    // time, a step of at most kMaxClockStepMs between two reads of it.
    std::chrono::steady_clock::time_point clockReal;
    bool firstShown = false;
    static constexpr uint32_t kMaxClockStepMs = 100;
    bool sawFrame = false;
    bool progressShown = false;

    // The live sound device, opened once the scene makes a sound; it plays the mixer.
    std::unique_ptr<media::LiveAudio> liveAudio;
    bool liveAudioTried = false;
    const media::Sound* music = nullptr;  // the track Music:play started last
    // The scene's file and every file it loaded (require, Picture.load, Sound.load,
    // Music.load), resolved, each once: what --watch watches.
    std::vector<std::string> files;

    // The overlay's record of the frame being made.
    WindowBlits blits;
    std::vector<std::pair<Box, Box>> collisionBoxes;
    std::deque<uint32_t> recentTicks;  // frame ticks of the last second
    std::vector<uint32_t> overlaid;    // the frame with the overlay drawn, for presenters that show it

    State(host::Host& h, SceneOptions o) : host(h), options(std::move(o)) {}

    bool limitReached() const { return options.frameLimit > 0 && frames >= options.frameLimit; }
    // Stops every control's loop (through its Stop method); closes every control.
    void stopAll();
    void closeAll();
    // Records the error that ends the scene (the first one wins) and stops every loop.
    void fail(const std::string& text);
    // Moves the ending to `how` unless it is that far already; every loop is stopped, and a
    // cut sets the hook that ends the script at its next instruction.
    void endAs(Ending how);
    // A stop from outside the script (the window closed, a first signal), taken now.
    void takeStop();
    bool stopping() const { return ending != Ending::Running; }
    // The script is to end at its next module call (or sooner).
    bool endingScript() const { return ending >= Ending::Done; }
    // Hands the frame composed since the last frame event to every presenter.
    void capturePending();
    // Takes the progress line away before the script prints or the run ends.
    void clearProgress();
    // The scene's part in every event the module raises, before and after the script's
    // handler: frames are counted, limited and handed to the presenters here, collisions
    // counted and boxed. False: the scene is ending, and the handler is not called.
    bool eventBegins(const std::string& event, HostRef control, const std::vector<host::Value>& args);
    void eventEnded(const std::string& event);
    // Takes the signals that came since the last look: the first stops the scene, a
    // second cuts it.
    void takeSignals();
    // Every poll of the tick counter: a pass of a frame loop.
    void tick();
    // --watch: asks options.restartWhen, at most every 50 ms; when it holds, the scene
    // ends as restarting.
    void checkRestart();
    static void onTick(void* self) { static_cast<State*>(self)->tick(); }

    // The mixer's time for a sound played now: headless, the manual clock's; live, 0
    // ("as soon as the device can").
    int64_t soundTime() const { return options.headless ? int64_t{clockMs} - kStartMs : 0; }
    // Live: opens the sound device the first time a scene makes a sound; without one the
    // scene goes on silent, with a line on stderr.
    void startLiveAudio();
    // A file the script names: as given when it exists, else beside the scene if it is
    // there. Recorded for --watch.
    std::string loadPath(const std::string& path);
    void recordFile(const std::string& resolved);

private:
    bool overlayWanted() const;
    FrameWork takeFrameWork();
    void recordCollision(HostRef control, const std::vector<host::Value>& args);
    bool boxOf(HostRef control, HostRef sprite, Box& out);
};

// The scene keeps a pointer to its state in the Lua state's extra space.
inline Scene::State& stateOf(lua_State* L) { return **static_cast<Scene::State**>(lua_getextraspace(L)); }

}  // namespace runner
