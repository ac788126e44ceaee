// Where the blits onto a host window drew, collected as they are made: the cells the
// module presented, which the overlay outlines. Learnt from the software platform's blit
// observer, so they are exactly the module's calls, whatever their pixels.
#pragma once

#include <vector>

#include "platform/win32.h"
#include "runner/present/overlay.h"

namespace runner {

class WindowBlits {
public:
    WindowBlits() = default;
    ~WindowBlits();
    WindowBlits(const WindowBlits&) = delete;
    WindowBlits& operator=(const WindowBlits&) = delete;

    // Watches the bitmap selected into the window's context (one window at a time in the
    // process); false when the platform cannot say.
    bool watch(HDC window);
    bool watching() const { return watched_ != nullptr; }
    // The rectangles drawn since the last take, in the order of the blits.
    std::vector<Box> take();

private:
    static void record(void* self, int left, int top, int width, int height);
    HDC watched_ = nullptr;
    std::vector<Box> drawn_;
};

}  // namespace runner
