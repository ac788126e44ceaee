// A standard scene played through the host: two surfaces with a backdrop, tiles painted by
// the script, sprites of several groups that move, collide, regroup, change pictures and
// move across surfaces, a Run loop with scrolling, nested Update and KeyTest, a depth
// change, a resize and closes. Every reference the scene takes it gives back in close().
//
// The scene tolerates whatever the module gives it (a null sprite from NewSprite, no
// drawing): it is what the fault sweep and the soak play under failures.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

class StandardScene {
public:
    StandardScene(host::Host& host, host::Window& window);
    ~StandardScene();
    StandardScene(const StandardScene&) = delete;
    StandardScene& operator=(const StandardScene&) = delete;

    // The surfaces and sprites, and one Run of `frames` frames with everything above.
    void play(int frames = 6);
    // One more frame of the running scene: sprites move, the view scrolls (soak).
    void frame(uint32_t seed);
    // On the first surface, after any fault has passed: a rebuild (depth change), a fresh
    // sprite of a fresh picture, an Update. True when the sprite shows on the window.
    bool probe();
    // Closes every sprite and surface and gives back every reference the scene holds.
    void close();

    HostRef first() const { return a_; }
    // The scene's own pictures (five, fewer where the host refused one); each holds one DC.
    int picturesHeld() const;
    // The memory contexts the module's bitmaps of both surfaces hold now.
    int moduleContextsHeld() const;
    int framesSeen() const { return frames_; }
    int collisionsSeen() const { return collisions_; }
    int tilesPainted() const { return tiles_; }

private:
    HostRef sprite(HostRef control, HostRef picture, int x, int y);
    void setGroup(HostRef sprite, int group);
    void call(HostRef object, const char* method, const std::vector<host::Value>& args = {});

    host::Host& host_;
    host::Window& window_;
    HostRef backdrop_ = nullptr, picA_ = nullptr, picB_ = nullptr, probePic_ = nullptr, tileInk_ = nullptr;
    HostRef a_ = nullptr, b_ = nullptr;
    std::vector<HostRef> sprites_;  // the scene's references (null where NewSprite gave none)
    int runFrames_ = 0;
    int frames_ = 0, collisions_ = 0, tiles_ = 0;
    bool regrouped_ = false;
    bool inRun_ = false;
};
