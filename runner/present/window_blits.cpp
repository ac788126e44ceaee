// The blit observer of the software platform, pointed at one host window.
#include "runner/present/window_blits.h"

#include "platform/soft/blit/blit_observer.h"

namespace runner {

WindowBlits::~WindowBlits() {
    if (watched_ != nullptr) SoftObserveBlits(nullptr, nullptr, nullptr);
}

bool WindowBlits::watch(HDC window) {
    if (window == nullptr) return false;
    SoftObserveBlits(window, &WindowBlits::record, this);
    watched_ = window;
    return true;
}

std::vector<Box> WindowBlits::take() {
    std::vector<Box> out;
    out.swap(drawn_);
    return out;
}

// Called inside BitBlt, under the platform's lock: it only stores.
void WindowBlits::record(void* self, int left, int top, int width, int height) {
    static_cast<WindowBlits*>(self)->drawn_.push_back({left, top, width, height});
}

}  // namespace runner
