// spritehost: runs a Lua scene against the host with the SpriteSurface module loaded.
//   spritehost SCENE.lua [--frames N] [--out demo.gif | frame.png | dir/] [--window [--fullscreen]]
//              [--scale K] [--seed N] [--quiet] [-- scene arguments...]
//   spritehost --api | --api-md
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "runner/api_doc.h"
#include "runner/api_text.h"
#include "runner/presenter.h"
#include "runner/scene.h"

namespace {

// A headless run that never stops ends here, unless --frames says otherwise.
constexpr long kHeadlessFrameLimit = 3600;

// sigaction hands the handler nothing but the signal number, so the request goes through a static
// function of Scene rather than through an object.
void onSignal(int signal) { runner::Scene::interrupt(signal); }

// SIGINT and SIGTERM end the scene as the frame limit would; a second one ends the
// process at once (the handler is reset by the first).
void catchSignals() {
    struct sigaction action;
    // Clears the fields not set below, which would otherwise hold whatever was on the stack.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    // SA_RESTART is left out, so a system call that is blocking when the signal arrives can return
    // early with EINTR instead of resuming.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything after "--" belongs to the scene (host.args).
    std::vector<std::string> sceneArgs;
    int ownArgc = argc;
    // Only the first "--" splits the line; a later one is passed on to the scene. For "spritehost
    // a.lua --frames 10 -- 500", argc is 6 and the separator is argv[4], so ownArgc becomes 4 and
    // sceneArgs holds "500".
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            ownArgc = i;
            for (int j = i + 1; j < argc; ++j) sceneArgs.emplace_back(argv[j]);
            break;
        }
    }

    CLI::App app{"spritehost: runs a Lua scene against the SpriteSurface module.\n"
                 "Scene arguments follow --:  spritehost examples/stress.lua -- 500", "spritehost"};
    std::string script, out;
    // -1 stands for "not given". The option's check refuses negative numbers, so a user cannot
    // enter it, and it stays distinct from 0, which means no limit.
    long frames = -1;
    bool window = false, fullscreen = false, api = false, apiDoc = false, quiet = false;
    int scale = 1;
    uint32_t seed = 1;
    app.add_option("scene", script, "the scene script (Lua 5.4)");
    app.add_option("--frames", frames, "end the run after N frames (0: no limit; headless, the default is 3600)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--out", out, "write the frames: NAME.gif (animated), NAME.png (last frame), DIR/ (numbered PNGs)");
    app.add_flag("--window", window, "show the scene live in a window (keyboard and mouse work)");
    app.add_flag("--fullscreen", fullscreen, "with --window: fill the screen (the frame keeps its proportions)");
    app.add_option("--scale", scale, "magnify the live window's pixels K times")->check(CLI::Range(1, 8));
    app.add_option("--seed", seed, "seed of math.random (default 1)");
    app.add_flag("--quiet", quiet, "no progress line and no summary");
    app.add_flag("--api", api, "print the scene API from the module's registration records");
    app.add_flag("--api-md", apiDoc, "print the API reference as Markdown (docs/API.md)");
    try {
        app.parse(ownArgc, argv);
        // The scene is not marked as required in CLI11 because --api and --api-md run without one,
        // so its absence is tested by hand. Throwing CLI11's own error types sends both tests
        // through the usage message below.
        if (!api && !apiDoc && script.empty()) throw CLI::RequiredError("scene");
        if (fullscreen && !window) throw CLI::ValidationError("--fullscreen", "takes --window with it");
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
        // would be reported as an error with status 2.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "spritehost: %s\n\n%s", e.what(), app.help().c_str());
        return 2;
    }

    // Loaded only after parsing, so help and usage errors do not depend on the module. The API
    // listings do, as they are built from the host.
    host::Host h;
    if (!h.loaded()) {
        std::fprintf(stderr, "spritehost: cannot load the SpriteSurface module: %s\n", h.loadError().c_str());
        return 1;
    }
    if (api || apiDoc) {
        std::fputs((api ? runner::apiText(h) : runner::apiDoc(h)).c_str(), stdout);
        return 0;
    }
    std::error_code ec;
    // The overload taking an error_code does not throw; a path that cannot be examined is reported
    // like one that is missing.
    if (!std::filesystem::is_regular_file(script, ec)) {
        std::fprintf(stderr, "spritehost: %s: no such scene file\n", script.c_str());
        return 1;
    }

    runner::SceneOptions options;
    options.script = script;
    options.args = sceneArgs;
    const bool defaultLimit = frames < 0 && !window;
    // Without --frames the limit is 3600 headless and 0 (none) with a window. A given value is
    // used as it is in both cases: --frames 0 gives 0, --frames 10 gives 10.
    options.frameLimit = defaultLimit ? kHeadlessFrameLimit : frames < 0 ? 0 : frames;
    options.headless = !window;
    options.seed = seed;
    // Progress goes only to a terminal, which keeps it out of a redirected stderr.
    options.progress = !quiet && isatty(STDERR_FILENO);
    // h is declared earlier and therefore destroyed after the scene that was built on it.
    runner::Scene scene(h, options);
    if (!out.empty()) {
        std::string error;
        auto output = runner::makeFileOutput(out, error);
        if (!output) {
            std::fprintf(stderr, "spritehost: %s\n", error.c_str());
            return 2;
        }
        scene.addPresenter(std::move(output));
    }
    if (window) {
        std::string error;
        runner::LiveWindowOptions liveOptions;
        liveOptions.scale = scale;
        liveOptions.fullscreen = fullscreen;
        liveOptions.title = "spritehost - " + std::filesystem::path(script).filename().string();
        auto live = runner::makeLiveWindow(liveOptions, error);
        if (!live) {
            std::fprintf(stderr, "spritehost: %s\n", error.c_str());
            return 1;
        }
        scene.addPresenter(std::move(live));
    }

    // Installed once all setup is done; until here the two signals keep the disposition the
    // process started with.
    catchSignals();
    const runner::SceneResult r = scene.run();
    // A failing scene ends here with its own status. An interrupted one goes on, whatever its
    // exitCode, so that its frame count and written files are still reported.
    if (r.exitCode != 0 && r.interrupted == 0) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return r.exitCode;
    }
    if (r.interrupted != 0) {
        if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
        std::printf("spritehost: stopped by %s after %ld frames\n", r.interrupted == SIGINT ? "SIGINT" : "SIGTERM",
                    r.frames);
    } else if (defaultLimit && r.limitReached) {
        std::printf("spritehost: stopped after %ld frames, the limit of a headless run (--frames N sets another, "
                    "0 none)\n", r.frames);
    }
    if (!quiet || r.interrupted != 0) {
        std::printf("spritehost: %ld frames in %.2f s (%.1f fps), %ld collisions raised\n", r.frames, r.seconds,
                    r.seconds > 0 ? r.frames / r.seconds : 0.0, r.collisions);
        for (const std::string& w : r.written) std::printf("spritehost: wrote %s\n", w.c_str());
    }
    // Follows the shell convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM
    // (15) gives 143.
    return r.interrupted != 0 ? 128 + r.interrupted : 0;
}
