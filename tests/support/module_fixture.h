// A host with the module loaded, a window and helpers to reach instance data.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/host.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_state.h"
#include "tests/support/lock_balance.h"

// Gives each test a fresh host, built in SetUp from the options the constructor stored and
// destroyed in TearDown. The helpers go through that host, so they work only between those two
// calls. A test typically places a surface on the shared window, adds sprites to it through the
// module's own method, then reads the module's state structs directly.
class ModuleTest : public ::testing::Test {
protected:
    explicit ModuleTest(host::HostOptions options = {}) : options_(std::move(options)) {}

    void SetUp() override {
        host_ = std::make_unique<host::Host>(options_);
        // A fatal failure here leaves window_ null, but googletest then skips the test body and
        // still runs TearDown.
        ASSERT_TRUE(host_->loaded()) << host_->loadError();
        window_ = &host_->newWindow(640, 480);
    }
    void TearDown() override { host_.reset(); }

    host::Host& host() { return *host_; }
    host::Window& window() { return *window_; }

    HostRef newSurface(int left = 0, int top = 0, int width = 256, int height = 192) {
        return host_->addControl(*window_, "SpriteSurface", left, top, width, height);
    }
    // The cast is unchecked: control must be a SpriteSurface, or the fields read are meaningless.
    SurfaceState* surface(HostRef control) { return reinterpret_cast<SurfaceState*>(host_->instanceData(control)); }
    SpriteState* sprite(HostRef object) { return reinterpret_cast<SpriteState*>(host_->instanceData(object)); }

    // A picture filled with one colour (0x00RRGGBB).
    HostRef picture(int width, int height, uint32_t colour = 0x00FF0000) {
        return host_->newPicture(width, height, colour);
    }

    // See lock_balance.h.
    int64_t locksBeyondTilePicture() { return ::locksBeyondTilePicture(*host_); }

    HostRef newSprite(HostRef control, HostRef picture, int x = 0, int y = 0) {
        // Arguments are positional: picture, x, y.
        return host_->call(control, "NewSprite", {host::Value::object(picture, host::ValueType::Picture),
                                                  host::Value::of(x), host::Value::of(y)})
            .ref;
    }

private:
    host::HostOptions options_;
    std::unique_ptr<host::Host> host_;
    host::Window* window_ = nullptr;
};
