// Loading the real module, reading its registration and drawing a frame.
//
// A private copy per host, the entry run with the resolver, the registration read back
// generically, and a frame drawn into the window.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

using host::Value;
using host::ValueType;

// The tests build hosts that load the real module, then examine its private copy, its registered
// types, its drawing and its cleanup. Others give the host nothing it can load, or only capture
// debug output. Hosts live in narrow scopes, because several checks concern what remains once a
// host is destroyed. This helper uses the error_code overload, so a path that cannot be examined
// counts as absent instead of throwing.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

TEST(ModuleLoad, EachHostLoadsAPrivateCopyDeletedWithIt) {
    std::string firstCopy;
    {
        host::Host first;
        ASSERT_TRUE(first.loaded()) << first.loadError();
        // The path is copied out because it is needed after the block has destroyed the host, when
        // both the file and current() must be gone.
        firstCopy = first.moduleCopyPath();
        EXPECT_TRUE(exists(firstCopy));
        EXPECT_EQ(host::Host::current(), &first);
    }
    EXPECT_FALSE(exists(firstCopy));
    EXPECT_EQ(host::Host::current(), nullptr);
    host::Host second;
    ASSERT_TRUE(second.loaded()) << second.loadError();
    EXPECT_NE(second.moduleCopyPath(), firstCopy);
}

TEST(ModuleLoad, TheEntryAnnouncesItsVersionAndRegistersReadableRecords) {
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    EXPECT_EQ(h.announcedVersion(), 5);
    EXPECT_EQ(h.lookups("RegisterPluginVersion"), 1);
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(h.registrationProblems().empty()) << h.registrationProblems().front();
    ASSERT_EQ(h.types().size(), 2u);
    for (const host::TypeInfo& t : h.types()) {
        SCOPED_TRACE(t.name);
        EXPECT_GT(t.dataSize, 0);
        EXPECT_NE(t.constructor, nullptr);
        for (const host::MethodInfo& m : t.methods) EXPECT_TRUE(m.parsed) << m.declaration;
        for (const host::EventInfo& e : t.events) EXPECT_TRUE(e.parsed) << e.declaration;
    }
    const host::TypeInfo* surface = h.type("SpriteSurface");
    ASSERT_NE(surface, nullptr);
    // The module finds its data through the offset in its own record and the host through its type
    // information, so the two must agree.
    EXPECT_EQ(h.controlRecord("SpriteSurface")->instanceOffset, surface->instanceOffset);
    EXPECT_EQ(h.classRecord("Sprite")->instanceOffset, h.type("Sprite")->instanceOffset);
    const host::EventInfo* collision = surface->event("Collision");
    // The assertions stop the test before a null event is followed or a missing parameter is
    // indexed.
    ASSERT_NE(collision, nullptr);
    ASSERT_EQ(collision->parameters.size(), 2u);
    EXPECT_EQ(collision->parameters[1].type, ValueType::Sprite);
    EXPECT_EQ(surface->event("NextFrame")->parameters.size(), 0u);
}

TEST(ModuleLoad, AMissingOrUnloadableModuleLeavesAUsableHost) {
    const std::filesystem::path notALibrary = std::filesystem::temp_directory_path() / "ss-host-not-a-module.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // host tries to load it.
    std::ofstream(notALibrary) << "not a library\n";
    // One path does not exist and the other is a real file that is no library, so failure is
    // tested both without and with a file to copy.
    for (const std::string& path : {std::string("no/such/SpriteSurface.module"), notALibrary.string()}) {
        SCOPED_TRACE(path);
        host::Host h(host::HostOptions{path, true, {}});
        EXPECT_FALSE(h.loaded());
        EXPECT_FALSE(h.loadError().empty());
        EXPECT_TRUE(h.types().empty());
        EXPECT_TRUE(h.moduleCopyPath().empty()) << "no copy left behind";
        HostRef picture = h.newPicture(2, 2);
        EXPECT_NE(picture, nullptr);
        h.unlock(picture);
    }
    // Removed after the loop, when the hosts that tried to load it are destroyed.
    std::filesystem::remove(notALibrary);
}

TEST(ModuleLoad, DebugOutputIsCapturedUntilTaken) {
    host::Host h(host::HostOptions{"", true, {}, false});
    OutputDebugStringA("first\n");
    // An empty text adds nothing, not even a separator: the captured result is just the first and
    // second texts joined. Taking it clears the buffer.
    OutputDebugStringA("");
    OutputDebugStringA("second");
    EXPECT_EQ(h.takeDebugOutput(), "first\nsecond");
    EXPECT_EQ(h.takeDebugOutput(), "");
}

// A frame of the real module reaches the window: a red sprite on a surface placed at
// (10, 20), drawn by Update through the control's graphics.
TEST(ModuleLoad, ASpriteDrawnByTheModuleLandsInTheWindow) {
    host::Host h;
    ASSERT_TRUE(h.loaded()) << h.loadError();
    host::Window& window = h.newWindow(320, 240, 0x00000000);
    HostRef surface = h.addControl(window, "SpriteSurface", 10, 20, 256, 192);
    h.set(surface, "Depth", Value::of(32));
    HostRef red = h.newPicture(16, 8, 0x00FF0000);
    const Value sprite = h.call(surface, "NewSprite", {Value::object(red, ValueType::Picture), Value::of(30), Value::of(40)});
    ASSERT_NE(sprite.ref, nullptr);
    h.call(surface, "Update");
    // Window position is control origin plus sprite position: (10 + 30, 20 + 40) is (40, 60), the
    // sprite's first pixel. At 16 by 8 its last is (55, 67), so (56, 60) lies just past the right
    // edge.
    EXPECT_EQ(window.pixel(10 + 30, 20 + 40), 0x00FF0000u);
    EXPECT_EQ(window.pixel(10 + 30 + 15, 20 + 40 + 7), 0x00FF0000u);
    EXPECT_NE(window.pixel(10 + 30 + 16, 20 + 40), 0x00FF0000u);
    EXPECT_EQ(window.pixel(5, 5), 0u) << "outside the control";
    // The control, the sprite and the picture are all released before the counters are read, so a
    // lock the module still held would show in the balance.
    h.closeControl(surface);
    h.unlock(sprite.ref);
    h.unlock(red);
    EXPECT_EQ(h.moduleLockBalance(), 0);
    EXPECT_EQ(h.doubleUnlocks(), 0);
    EXPECT_EQ(h.staleReferences(), 0);
}

// Module statics start fresh with each host: the second host's surfaces paint tiles
// through a picture of their own, not one left from the first host.
TEST(ModuleLoad, ModuleStaticsDoNotOutliveTheirHost) {
    // The host is destroyed at the end of each round, so the second starts with a newly loaded
    // module.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host::Host h;
        ASSERT_TRUE(h.loaded()) << h.loadError();
        host::Window& window = h.newWindow(256, 192);
        HostRef surface = h.addControl(window, "SpriteSurface", 0, 0, 128, 128);
        int tiles = 0;
        // Update raises PaintTile for the tiles it needs, so the count proves that the handler was
        // reached.
        h.setHandler(surface, "PaintTile", [&](HostRef, const std::vector<Value>& args) {
            ++tiles;
            EXPECT_EQ(h.kind(args[0].ref), host::ObjectKind::Graphics);
        });
        h.call(surface, "Update");
        EXPECT_GT(tiles, 0);
        // Lookups are counted per host. A service pointer or picture kept from the first round
        // would leave this at 0 in the second.
        EXPECT_GE(h.lookups("newPicture"), 1) << "a tile picture made in this host";
        EXPECT_EQ(h.staleReferences(), 0);
        EXPECT_EQ(h.doubleUnlocks(), 0);
    }
}

}  // namespace
