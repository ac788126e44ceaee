// spritehost: runs a Lua scene against the host with the SpriteSurface module loaded.
//
//   spritehost SCENE.lua [--frames N] [--out demo.gif | demo.mp4 | frame.png | dir/]...
//              [--audio NAME.wav] [--overlay] [--window [--fullscreen] [--watch]]
//              [--scale K] [--seed N] [--quiet] [-- scene arguments...]
//              [--record NAME.replay (with --window) | --replay NAME.replay] [--write-crcs NAME.crc]
//   spritehost --check SCENE.lua --replay NAME.replay --expect NAME.crc [--diff DIR]
//   spritehost --api | --api-md
#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "host/host.h"
#include "runner/doc/api_doc.h"
#include "runner/doc/api_text.h"
#include "runner/media/media_output.h"
#include "runner/present/error_screen.h"
#include "runner/media/unfinished_files.h"
#include "runner/present/presenter.h"
#include "runner/replay/replay_presenters.h"
#include "runner/scene/file_watch.h"
#include "runner/scene/scene.h"

namespace {

// A headless run that never stops ends here, unless --frames says otherwise.
constexpr long kHeadlessFrameLimit = 3600;
// The size of the error screen when no frame was shown yet.
constexpr int kErrorWidth = 640, kErrorHeight = 480;

// How long the files get to be finished after a second signal.
constexpr int kFinishSeconds = 2;

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The one thread that takes SIGINT and SIGTERM. The first stops the scene as Stop would
// (the script's lines after its Run still run), the second cuts the script; the outputs
// are finished either way. If they are not finished within kFinishSeconds of the second
// signal (or a third comes), the process ends at once, deleting and naming every file not
// yet whole.
void takeSignals() {
    const sigset_t set = endSignals();
    int first = 0, count = 0;
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (first == 0) first = signal;
        runner::Scene::interrupt(signal);
        if (++count < 2) continue;
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += kFinishSeconds;
        for (;;) {
            timespec now, left;
            clock_gettime(CLOCK_MONOTONIC, &now);
            left.tv_sec = deadline.tv_sec - now.tv_sec;
            left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
            if (left.tv_nsec < 0) {
                left.tv_nsec += 1000000000L;
                left.tv_sec -= 1;
            }
            if (left.tv_sec < 0) break;
            if (sigtimedwait(&set, nullptr, &left) >= 0 || errno != EINTR) break;  // a third signal, or the time is up
        }
        runner::media::abandonUnfinished();
        _exit(128 + first);
    }
}

// Blocks SIGINT and SIGTERM in this thread, so in every thread started after it (the
// platform's workers, SDL's, the encoders'), and starts the thread that takes them. Called
// first thing, before anything starts a thread.
void catchSignals() {
    const sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread taker(takeSignals);
    pthread_setname_np(taker.native_handle(), "signals");
    taker.detach();
}

struct Command {
    std::string script, audio;
    std::vector<std::string> outs;
    long frames = -1;
    bool window = false, fullscreen = false, overlay = false, watch = false, quiet = false;
    int scale = 1;
    uint32_t seed = 1;
    std::vector<std::string> sceneArgs;
    // Replays: --record, --replay, --write-crcs, --check with --expect and --diff.
    std::string record, replay, writeCrcs, expect, diff = ".";
    bool check = false;
};

// The replay's presenters of a run, those the options ask for.
struct ReplayParts {
    std::shared_ptr<runner::replay::Recorder> recorder;
    std::shared_ptr<runner::replay::Player> player;
    std::shared_ptr<runner::replay::CrcWriter> crcs;
    std::shared_ptr<runner::replay::Checker> checker;
};

// NAME.replay's frame CRCs go to NAME.crc.
std::string crcPathFor(const std::string& replay) { return replay.substr(0, replay.size() - 7) + ".crc"; }

// The file outputs of one run, each on the scene's mixer where it takes sound (live, what
// the sound device renders, placed at the scene's clock). Empty with a reason on failure.
bool addOutputs(const Command& c, runner::Scene& scene, std::string& error) {
    const runner::media::AudioFeed audio{&scene.mixer(), runner::Scene::kStartTick, c.window ? &scene.clock() : nullptr};
    for (const std::string& out : c.outs) {
        auto output = runner::makeFileOutput(out, audio, error);
        if (!output) return false;
        output->setOverlay(c.overlay);
        scene.addPresenter(std::move(output));
    }
    if (!c.audio.empty()) {
        auto wav = runner::media::makeWavOutput(c.audio, audio, error);
        if (!wav) return false;
        scene.addPresenter(std::move(wav));
    }
    return true;
}

void printSummary(const Command& c, const runner::SceneResult& r, bool defaultLimit) {
    if (r.interrupted != 0) {
        if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
        std::printf("spritehost: stopped by %s after %ld frames\n", r.interrupted == SIGINT ? "SIGINT" : "SIGTERM",
                    r.frames);
    } else if (defaultLimit && r.limitReached) {
        std::printf("spritehost: stopped after %ld frames, the limit of a headless run (--frames N sets another, "
                    "0 none)\n", r.frames);
    }
    if (!c.quiet || r.interrupted != 0) {
        std::printf("spritehost: %ld frames in %.2f s (%.1f fps), %ld collisions raised\n", r.frames, r.seconds,
                    r.seconds > 0 ? r.frames / r.seconds : 0.0, r.collisions);
        for (const std::string& w : r.written) std::printf("spritehost: wrote %s\n", w.c_str());
    }
    std::fflush(stdout);
}

runner::SceneOptions sceneOptions(const Command& c) {
    runner::SceneOptions options;
    options.script = c.script;
    options.args = c.sceneArgs;
    const bool defaultLimit = c.frames < 0 && !c.window;
    options.frameLimit = defaultLimit ? kHeadlessFrameLimit : c.frames < 0 ? 0 : c.frames;
    options.headless = !c.window;
    options.seed = c.seed;
    options.progress = !c.quiet && isatty(STDERR_FILENO);
    return options;
}

// One run of the scene on a host of its own; exit status as spritehost returns it.
int runOnce(const Command& c, host::Host& h, const std::shared_ptr<runner::Presenter>& live, const ReplayParts& replay = {}) {
    runner::SceneOptions options = sceneOptions(c);
    if (replay.player) {
        options.headlessTick = [player = replay.player](uint32_t now) { return player->nextTick(now); };
        options.replaying = true;
    }
    runner::Scene scene(h, options);
    if (replay.player) scene.addPresenter(replay.player);
    if (replay.recorder) scene.addPresenter(replay.recorder);
    if (replay.crcs) scene.addPresenter(replay.crcs);
    if (replay.checker) scene.addPresenter(replay.checker);
    std::string error;
    if (!addOutputs(c, scene, error)) {
        std::fprintf(stderr, "spritehost: %s\n", error.c_str());
        return 2;
    }
    if (live) scene.addPresenter(live);
    const runner::SceneResult r = scene.run();
    if (r.exitCode != 0 && r.interrupted == 0) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        // The files that were finished are whole, and said so.
        for (const std::string& w : r.written) std::printf("spritehost: wrote %s\n", w.c_str());
        std::fflush(stdout);
        return r.exitCode;
    }
    printSummary(c, r, c.frames < 0 && !c.window);
    if (replay.checker && r.interrupted == 0 && !c.quiet) {
        std::printf("spritehost: check passed: %s\n", replay.checker->verdict().c_str());
        std::fflush(stdout);
    }
    return r.interrupted != 0 ? 128 + r.interrupted : 0;
}

// --watch: the scene runs, and starts again on a fresh host whenever its file or a file it
// loaded changes. After an error the window shows it and waits for the next change; the
// program ends when the window is closed or on a signal.
int runWatched(const Command& c, std::unique_ptr<host::Host> first, const std::shared_ptr<runner::Presenter>& live) {
    runner::FileWatch watch;
    std::string error;
    if (!watch.ok(error)) {
        std::fprintf(stderr, "spritehost: --watch: %s\n", error.c_str());
        return 1;
    }
    runner::Fonts fonts;
    int width = kErrorWidth, height = kErrorHeight;  // of the frames last shown
    const std::string name = std::filesystem::path(c.script).filename().string();
    watch.watch({c.script});
    std::unique_ptr<host::Host> h = std::move(first);
    for (;; h.reset(), h = std::make_unique<host::Host>()) {  // one host at a time
        runner::SceneResult r;
        std::error_code ec;
        if (!h->loaded()) {
            r.exitCode = 1;
            r.error = "spritehost: cannot load the SpriteSurface module: " + h->loadError();
        } else if (!std::filesystem::is_regular_file(c.script, ec)) {
            r.exitCode = 1;
            r.error = "spritehost: " + c.script + ": no such scene file";
        } else {
            runner::SceneOptions options = sceneOptions(c);
            size_t watched = 0;
            options.restartWhen = [&watch, &watched](const std::vector<std::string>& files) {
                if (files.size() != watched) watch.watch(files);  // what the run loaded, as it loads it
                watched = files.size();
                return watch.changed();
            };
            runner::Scene scene(*h, options);
            std::string outputError;
            if (!addOutputs(c, scene, outputError)) {
                r.exitCode = 1;
                r.error = "spritehost: " + outputError;
            } else {
                scene.addPresenter(live);
                r = scene.run();
            }
        }
        watch.watch(r.files);
        if (r.width > 0) {
            width = r.width;
            height = r.height;
        }
        if (r.interrupted != 0 || runner::Scene::pendingSignal() != 0) {
            printSummary(c, r, false);
            return 128 + (r.interrupted != 0 ? r.interrupted : runner::Scene::pendingSignal());
        }
        if (r.windowClosed) {
            if (r.exitCode != 0) std::fprintf(stderr, "%s\n", r.error.c_str());
            else printSummary(c, r, false);
            return r.exitCode;
        }
        if (r.restarted) {
            std::printf("spritehost: a file changed; %s starts again\n", name.c_str());
            std::fflush(stdout);
            continue;
        }
        if (r.exitCode != 0) {
            std::fprintf(stderr, "%s\n", r.error.c_str());
            const std::vector<uint32_t> screen = runner::errorScreen(r.error, name, width, height, fonts);
            std::string showError;
            live->frame(screen.data(), width, height, 0, showError);
        } else {
            printSummary(c, r, false);
        }
        // The window was closed: the run is over, and so is the program.
        bool closed = false;
        while (!closed && !watch.changed()) {
            if (runner::Scene::pendingSignal() != 0) return 128 + runner::Scene::pendingSignal();
            closed = live->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (closed) return r.exitCode;
        std::printf("spritehost: a file changed; %s starts again\n", name.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    catchSignals();
    Command c;
    // Everything after "--" belongs to the scene (host.args).
    int ownArgc = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            ownArgc = i;
            for (int j = i + 1; j < argc; ++j) c.sceneArgs.emplace_back(argv[j]);
            break;
        }
    }

    CLI::App app{"spritehost: runs a Lua scene against the SpriteSurface module.\n"
                 "Scene arguments follow --:  spritehost examples/stress.lua -- 500", "spritehost"};
    bool api = false, apiDoc = false;
    app.add_option("scene", c.script, "the scene script (Lua 5.4)");
    app.add_option("--frames", c.frames, "end the run after N frames (0: no limit; headless, the default is 3600)")
        ->check(CLI::Validator(
            [](const std::string& v) {
                return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : "a whole number of frames, 0 or more, not " + v;
            },
            "N", "frames"));
    app.add_option("--out", c.outs,
                   "write the frames: NAME.gif (animated), NAME.mp4 (video with the sound), NAME.png (last frame), "
                   "DIR/ (numbered PNGs); may be given more than once");
    app.add_option("--audio", c.audio, "headless: write the scene's sound as NAME.wav (the same bytes on every run)");
    app.add_flag("--overlay", c.overlay,
                 "draw the engine's work over the frames shown and written: cells presented, collision boxes, "
                 "fps (F1 turns it over in a window)");
    app.add_flag("--window", c.window, "show the scene live in a window (keyboard, mouse and gamepads work)");
    app.add_flag("--fullscreen", c.fullscreen, "with --window: fill the screen (the frame keeps its proportions)");
    app.add_flag("--watch", c.watch,
                 "with --window: start the scene again when its file or a file it loaded changes");
    app.add_option("--scale", c.scale, "magnify the live window's pixels K times")->check(CLI::Range(1, 8));
    app.add_option("--seed", c.seed, "seed of math.random (default 1)");
    app.add_flag("--quiet", c.quiet, "no progress line and no summary");
    app.add_option("--record", c.record,
                   "with --window: write every input event the scene is given, each frame's time and the seed to "
                   "NAME.replay, and the CRCs of every frame to NAME.crc beside it");
    app.add_option("--replay", c.replay,
                   "headless: give the scene the input of NAME.replay at the frames it was given, with its seed and "
                   "frame times, for as many frames");
    app.add_option("--write-crcs", c.writeCrcs, "headless: write the CRCs of every frame to NAME.crc");
    app.add_flag("--check", c.check,
                 "with --replay and --expect: compare the frames NAME.crc lists; exit 1 at the first that differs, "
                 "writing our frame and a picture of the difference");
    app.add_option("--expect", c.expect, "with --check: the frame CRCs to compare (NAME.crc)");
    app.add_option("--diff", c.diff, "with --check: where the pictures of a frame that differs go (default: here)");
    app.add_flag("--api", api, "print the scene API from the module's registration records");
    app.add_flag("--api-md", apiDoc, "print the API reference as Markdown (docs/API.md)");
    try {
        app.parse(ownArgc, argv);
        if (!api && !apiDoc && c.script.empty()) throw CLI::RequiredError("scene");
        if (c.fullscreen && !c.window) throw CLI::ValidationError("--fullscreen", "takes --window with it");
        if (c.watch && !c.window) throw CLI::ValidationError("--watch", "takes --window with it");
        if (!c.record.empty()) {
            if (!c.window) throw CLI::ValidationError("--record", "records a live session: it takes --window with it");
            if (c.watch) throw CLI::ValidationError("--record", "records one session: it does not take --watch");
            if (!runner::endsWith(c.record, ".replay")) throw CLI::ValidationError("--record", "writes a NAME.replay file");
        }
        if (!c.replay.empty() && c.window) throw CLI::ValidationError("--replay", "plays back headless (without --window)");
        if (!c.replay.empty() && app.count("--seed") > 0) {
            throw CLI::ValidationError("--seed", "comes from the replay with --replay");
        }
        if (!c.writeCrcs.empty() && c.window) {
            throw CLI::ValidationError("--write-crcs", "is for headless runs (--record writes a live session's)");
        }
        if (c.check && (c.replay.empty() || c.expect.empty())) {
            throw CLI::ValidationError("--check", "takes --replay NAME.replay and --expect NAME.crc with it");
        }
        if (!c.check && (!c.expect.empty() || app.count("--diff") > 0)) {
            throw CLI::ValidationError(c.expect.empty() ? "--diff" : "--expect", "goes with --check");
        }
        if (!c.audio.empty() && c.window) {
            throw CLI::ValidationError("--audio", "is for headless runs (with --window the sound plays)");
        }
        if (!c.audio.empty() && !runner::endsWith(c.audio, ".wav") && !runner::endsWith(c.audio, ".WAV")) {
            throw CLI::ValidationError("--audio", "writes a .wav file");
        }
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "spritehost: %s\n\n%s", e.what(), app.help().c_str());
        return 2;
    }

    auto h = std::make_unique<host::Host>();
    if (!h->loaded()) {
        std::fprintf(stderr, "spritehost: cannot load the SpriteSurface module: %s\n", h->loadError().c_str());
        return 1;
    }
    if (api || apiDoc) {
        std::fputs((api ? runner::apiText(*h) : runner::apiDoc(*h)).c_str(), stdout);
        return 0;
    }
    std::error_code ec;
    if (!c.watch && !std::filesystem::is_regular_file(c.script, ec)) {
        std::fprintf(stderr, "spritehost: %s: no such scene file\n", c.script.c_str());
        return 1;
    }
    // Paths are checked before anything runs: a bad one is a usage error.
    for (const std::string& out : c.outs) {
        std::string error;
        if (!runner::makeFileOutput(out, {}, error)) {
            std::fprintf(stderr, "spritehost: %s\n", error.c_str());
            return 2;
        }
    }

    ReplayParts replay;
    if (!c.replay.empty()) {
        runner::replay::Replay recorded;
        std::string error;
        if (!runner::replay::readReplay(c.replay, recorded, error)) {
            std::fprintf(stderr, "spritehost: %s\n", error.c_str());
            return 1;
        }
        c.seed = recorded.seed;
        if (c.frames < 0) c.frames = std::max(1L, recorded.frames);
        replay.player = std::make_shared<runner::replay::Player>(std::move(recorded));
    }
    if (c.check) {
        std::vector<runner::replay::FrameCrc> expected;
        std::string error;
        if (!runner::replay::readCrcs(c.expect, expected, error)) {
            std::fprintf(stderr, "spritehost: %s\n", error.c_str());
            return 1;
        }
        replay.checker = std::make_shared<runner::replay::Checker>(c.expect, std::move(expected), c.diff);
    }
    if (!c.writeCrcs.empty()) replay.crcs = std::make_shared<runner::replay::CrcWriter>(c.writeCrcs);
    if (!c.record.empty()) {
        replay.recorder = std::make_shared<runner::replay::Recorder>(
            c.record, crcPathFor(c.record), std::filesystem::path(c.script).filename().string(), c.seed);
    }

    std::shared_ptr<runner::Presenter> live;
    if (c.window) {
        std::string error;
        runner::LiveWindowOptions liveOptions;
        liveOptions.scale = c.scale;
        liveOptions.fullscreen = c.fullscreen;
        liveOptions.overlay = c.overlay;
        liveOptions.title = "spritehost - " + std::filesystem::path(c.script).filename().string();
        if (replay.recorder) {
            liveOptions.onInput = [recorder = replay.recorder](const runner::replay::InputEvent& e) { recorder->input(e); };
        }
        live = runner::makeLiveWindow(liveOptions, error);
        if (!live) {
            std::fprintf(stderr, "spritehost: %s\n", error.c_str());
            return 1;
        }
    }
    if (c.watch) return runWatched(c, std::move(h), live);
    return runOnce(c, *h, live, replay);
}
