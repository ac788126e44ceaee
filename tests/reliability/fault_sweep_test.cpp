// Every failure the host, the platform and the allocator can give, injected once at each
// call the standard scene makes of that kind: the scene survives, the module writes its
// debugger texts where it has them, the surface works again once the fault has passed, and
// every lock, device context and bitmap is given back.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/input.h"
#include "host/platform_faults.h"
#include "tests/reliability/alloc_faults.h"
#include "tests/reliability/standard_scene.h"
#include "tests/support/lock_balance.h"
#include "tests/support/module_fixture.h"

namespace {

enum class Source { HostService, Platform, Memory };

struct Kind {
    Source source;
    const char* name;
    // A text the module writes when this call fails (any one of them), or none.
    std::vector<std::string> texts;
};

// Everything the bitmap layer may write, and nothing else.
const char* const kKnownTexts[] = {"srcDC is nil", "destDC is nil", "new sTilePic is nil\n", "g is nil\n",
                                   "selfDC is nil\n"};

// True when `output` is a concatenation of known texts.
bool onlyKnownTexts(const std::string& output) {
    size_t at = 0;
    while (at < output.size()) {
        bool matched = false;
        for (const char* text : kKnownTexts) {
            const size_t n = std::char_traits<char>::length(text);
            if (output.compare(at, n, text) == 0) {
                at += n;
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    return true;
}

bool containsAny(const std::string& output, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        if (output.find(t) != std::string::npos) return true;
    }
    return false;
}

void arm(const Kind& kind, host::Host& h, int nth) {
    switch (kind.source) {
        case Source::HostService: h.failServiceCall(kind.name, nth); break;
        case Source::Platform: host::platform::failCall(kind.name, nth); break;
        case Source::Memory: alloc_faults::failAllocation(nth); break;
    }
}

int pending(const Kind& kind, const host::Host& h) {
    switch (kind.source) {
        case Source::HostService: return h.serviceFaultPending(kind.name);
        case Source::Platform: return host::platform::faultPending(kind.name);
        case Source::Memory: return alloc_faults::pending();
    }
    return 0;
}

bool supported(const Kind& kind) {
    switch (kind.source) {
        case Source::HostService: return true;
        case Source::Platform: return host::platform::faultsAvailable();
        case Source::Memory: return alloc_faults::available();
    }
    return false;
}

struct Outcome {
    bool fired = false;
    bool probeShowed = false;
    bool factoryLost = false;  // the fault took the surface's bitmap factory: it cannot draw again
};

class FaultSweep : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        host::input::releaseAllKeys();
        host::input::setLeftButton(false);
        host::input::drainMessages();
        baseDCs_ = host::platform::liveDCs();
        baseBitmaps_ = host::platform::liveBitmaps();
    }

    // One play of the scene with the nth call of the kind failing.
    Outcome playWithFault(const Kind& kind, int nth) {
        Outcome outcome;
        host::Host h;
        EXPECT_TRUE(h.loaded()) << h.loadError();
        if (!h.loaded()) return outcome;
        if (kind.source == Source::Memory) {
            EXPECT_TRUE(alloc_faults::watchModule(h.moduleCopyPath()));
        }
        host::Window& window = h.newWindow(640, 480);
        {
            StandardScene scene(h, window);
            h.takeDebugOutput();
            arm(kind, h, nth);
            scene.play();
            outcome.fired = pending(kind, h) == 0;
            arm(kind, h, 0);
            const std::string output = h.takeDebugOutput();
            EXPECT_TRUE(onlyKnownTexts(output)) << "debugger output: " << output;
            if (outcome.fired && !kind.texts.empty()) {
                EXPECT_TRUE(containsAny(output, kind.texts)) << "no debugger text; output: " << output;
            }
            EXPECT_TRUE(h.takeHandlerErrors().empty());

            // Even a fault that took the surface's bitmap factory at open passes: the next
            // rebuild makes it.
            auto* state = reinterpret_cast<SurfaceState*>(h.instanceData(scene.first()));
            outcome.probeShowed = scene.probe();
            outcome.factoryLost = state->Factory == nullptr;
            EXPECT_TRUE(outcome.probeShowed) << "the surface does not draw after the fault";
            EXPECT_FALSE(outcome.factoryLost);

            // Between operations only these contexts live: the host's own (its window's and
            // one per picture, the module's tile picture included) and the one each of the
            // module's bitmaps holds its colour bitmap or mask in. A context made for a
            // copy that failed halfway is either held or gone.
            if (baseDCs_ >= 0) {
                // window + 5 scene pictures + the pictures the module made + the module's held
                EXPECT_EQ(host::platform::liveDCs(), baseDCs_ + 1 + 5 + int(h.moduleMadePictures().size()) +
                                                         scene.moduleContextsHeld());
                EXPECT_LE(host::platform::liveDCs() - baseDCs_, host::platform::liveBitmaps() - baseBitmaps_)
                    << "every context holds a bitmap";
            }
            scene.close();
        }
        if (kind.source == Source::Memory) alloc_faults::stopWatching();
        EXPECT_EQ(locksBeyondTilePicture(h), 0);
        EXPECT_EQ(h.doubleUnlocks(), 0);
        EXPECT_EQ(h.staleReferences(), 0);
        return outcome;
    }

    void TearDown() override {
        // Every platform object is gone with its owner.
        EXPECT_EQ(host::platform::liveDCs(), baseDCs_);
        EXPECT_EQ(host::platform::liveBitmaps(), baseBitmaps_);
    }

    int baseDCs_ = 0, baseBitmaps_ = 0;
};

TEST_P(FaultSweep, EveryCallOfTheKindMayFail) {
    const Kind& kind = GetParam();
    if (!supported(kind)) GTEST_SKIP() << kind.name << " cannot be made to fail on this platform";
    int injected = 0, lost = 0;
    for (int nth = 1; nth <= 100000; ++nth) {
        SCOPED_TRACE(std::string(kind.name) + " call " + std::to_string(nth));
        const Outcome outcome = playWithFault(kind, nth);
        if (::testing::Test::HasFatalFailure()) return;
        if (!outcome.fired) break;  // the scene makes fewer calls than nth
        ++injected;
        if (outcome.factoryLost) ++lost;
        if (::testing::Test::HasFailure()) break;  // one report per kind is enough
    }
    EXPECT_GT(injected, 0) << "the scene never calls " << kind.name;
    std::printf("[ faults   ] %-28s %4d injected, %4d survived%s\n", kind.name, injected,
                ::testing::Test::HasFailure() ? 0 : injected,
                lost > 0 ? (", " + std::to_string(lost) + " left the surface without a factory").c_str() : "");
}

// A host without one of the services the module may do without: the scene plays, and once
// the host has the service again (the module asks for it anew at each use) the surface
// draws. A host without MIRQLockObject is left out: its unlocks would free objects that the
// module believes it holds; one without PluginRegisterClass has no Sprite to play with.
class MissingService : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingService, TheSceneSurvivesAndRecovers) {
    const std::string name = GetParam();
    const int baseDCs = host::platform::liveDCs(), baseBitmaps = host::platform::liveBitmaps();
    {
        host::HostOptions options;
        options.missingServices = {name};
        host::Host h(options);
        ASSERT_TRUE(h.loaded()) << h.loadError();
        host::Window& window = h.newWindow(640, 480);
        StandardScene scene(h, window);
        scene.play();
        EXPECT_GT(h.lookups(name), 0) << "the scene never asks for " << name;
        EXPECT_TRUE(onlyKnownTexts(h.takeDebugOutput()));
        EXPECT_TRUE(h.takeHandlerErrors().empty());
        h.setServiceMissing(name, false);
        auto* state = reinterpret_cast<SurfaceState*>(h.instanceData(scene.first()));
        // Without the runtime service the surface opened as at design time: it has no factory.
        if (state->Factory != nullptr) {
            EXPECT_TRUE(scene.probe()) << "the surface does not draw once " << name << " is back";
        }
        scene.close();
        if (name != "MIRQUnlockObject") {
            EXPECT_EQ(locksBeyondTilePicture(h), 0);
            EXPECT_EQ(h.doubleUnlocks(), 0);
        }
        EXPECT_EQ(h.staleReferences(), 0);
    }
    EXPECT_EQ(host::platform::liveDCs(), baseDCs);
    if (name != "MIRQUnlockObject") {  // a picture never given back keeps its bitmap
        EXPECT_EQ(host::platform::liveBitmaps(), baseBitmaps);
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, MissingService,
                         ::testing::Values("MIRQinRuntime", "MIRQUnlockObject",
                                           "PluginNewInstance", "GetControlBounds", "ctlPosSetter",
                                           "MIRQGetControlGraphics", "MIRQGraphicsDC", "newPicture",
                                           "pluginPictureGraphicsGetter", "lockPictureDescription",
                                           "unlockPictureDescription", "drawPicturePrimitive"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

const std::vector<std::string> kDCTexts = {"srcDC is nil", "destDC is nil", "selfDC is nil\n",
                                           "new sTilePic is nil\n"};

INSTANTIATE_TEST_SUITE_P(
    Reliability, FaultSweep,
    ::testing::Values(Kind{Source::HostService, "PluginNewInstance", {}},
                      Kind{Source::HostService, "newPicture", {"new sTilePic is nil\n"}},
                      Kind{Source::HostService, "MIRQGetControlGraphics", {}},
                      Kind{Source::HostService, "pluginPictureGraphicsGetter", {"g is nil\n"}},
                      Kind{Source::Platform, "CreateDIBSection", {}},
                      Kind{Source::Platform, "CreateCompatibleDC", kDCTexts},
                      Kind{Source::Platform, "CreateBitmap", {}},
                      Kind{Source::Platform, "SelectObject", {}},
                      Kind{Source::Memory, "memory", {}}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
