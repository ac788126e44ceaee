// What a scene keeps while its script runs: the Lua state, the host objects it made, the
// frame count and the clock, and how the scene is ending. Every file of the binding reaches
// it from the lua_State (stateOf).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/host.h"
#include "runner/presenter.h"
#include "runner/scene.h"
#include "runner/text.h"

namespace runner {

// The names the runner itself relies on: the event raised once per frame (frames are
// counted and presented by it), the event whose raisings the summary counts, and the
// method that ends a control's loop.
inline constexpr const char* kFrameEvent = "NextFrame";
inline constexpr const char* kCollisionEvent = "Collision";
inline constexpr const char* kStopMethod = "Stop";

struct Scene::State {
    host::Host& host;
    SceneOptions options;
    lua_State* L = nullptr;
    std::vector<std::unique_ptr<Presenter>> presenters;
    std::vector<host::Window*> windows;  // the first one is presented
    std::vector<HostRef> controls;
    long frames = 0, collisions = 0;
    int moduleDepth = 0;  // module routines under way, called from the script
    bool failed = false;  // errorText holds the error that ends the scene
    bool done = false;    // the frame limit (or a signal) ended the scene inside a handler
    bool quit = false;    // the live window was closed: the script ends at its next module call
    // The live window was closed: the loop that runs returns, and the script goes on until
    // it drives a frame again.
    bool windowClosed = false;
    // The close was seen inside a module routine the script called (a Run loop): frames
    // that routine still raises are passed over, not taken as the script driving a new one.
    bool closeSeenInCall = false;
    int interrupted = 0;  // the signal that ended the scene (SIGINT, SIGTERM), or 0
    std::string errorText;
    bool framePending = false;
    uint32_t frameTick = 0;
    static constexpr uint32_t kStartMs = 1000;  // clockMs as the scene starts
    uint32_t clockMs = kStartMs;                // the manual clock, as the hook moves it
    uint32_t previousFrameTick = 0;             // frameTick of the frame before; 0: none yet
    // The presses of each virtual key between the frame before and this one (host.pressed).
    std::array<uint16_t, 256> framePresses{};
    std::unique_ptr<Fonts> fonts;  // made at the first g:text
    std::chrono::steady_clock::time_point realStart, firstFrame, lastProgress;
    bool sawFrame = false;
    bool progressShown = false;

    State(host::Host& h, SceneOptions o) : host(h), options(std::move(o)) {}

    bool limitReached() const { return options.frameLimit > 0 && frames >= options.frameLimit; }
    // Stops every control's loop (through its Stop method); closes every control.
    void stopAll();
    void closeAll();
    // Records the error that ends the scene (the first one wins) and stops every loop.
    void fail(const std::string& text);
    // Hands the frame composed since the last frame event to every presenter.
    void capturePending();
    // Takes the progress line away before the script prints or the run ends.
    void clearProgress();
    // The scene's part in every event the module raises, before and after the script's
    // handler: frames are counted, limited and handed to the presenters here. False: the
    // scene is ending, and the handler is not called.
    bool eventBegins(const std::string& event);
    void eventEnded(const std::string& event);
    // True once a signal asked the scene to end; the first time, ends it.
    bool interruptedNow();
    // Every poll of the tick counter: a pass of a frame loop.
    void tick();
    static void onTick(void* self) { static_cast<State*>(self)->tick(); }
};

// The scene keeps a pointer to its state in the Lua state's extra space.
inline Scene::State& stateOf(lua_State* L) { return **static_cast<Scene::State**>(lua_getextraspace(L)); }

}  // namespace runner
