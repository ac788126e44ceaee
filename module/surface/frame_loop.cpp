// Run, Stop, Update, KeyTest and the entries of Scroll and PaintTile.
//
// Script code runs inside these routines (NextFrame, Collision and PaintTile handlers, and
// whatever a dispatched message reaches). Each routine that calls into script holds a lock
// on the control across it, so the instance data stays valid even if the script closes the
// window, and checks the surface's Closed byte before touching anything afterwards.
#include <cstdint>

#include "module/collision/collision_set.h"
#include "module/plugin/lookups.h"
#include "module/plugin/services.h"
#include "module/surface/buffers.h"
#include "module/surface/keyboard.h"
#include "module/surface/redraw.h"
#include "module/surface/surface.h"
#include "module/surface/surface_state.h"
#include "module/surface/tiles.h"
#include "module/wrap.h"
#include "platform/win32.h"

namespace {

// Holds the control locked for the length of a routine that runs script code.
class ControlHold {
public:
    explicit ControlHold(SurfaceState* s) : control_(s->HostObject) { svc::lockObject(control_); }
    ~ControlHold() { svc::unlockObject(control_); }
    ControlHold(const ControlHold&) = delete;
    ControlHold& operator=(const ControlHold&) = delete;

private:
    HostRef control_;
};

// An open surface to work on, or null after its close routine ran.
SurfaceState* liveSurface(HostRef control) {
    SurfaceState* s = surfaceStateOf(control);
    return s != nullptr && !s->Closed ? s : nullptr;
}

void DispatchNextFrame(SurfaceState* s) {
    SampleKeys(s);
    // A handler that calls Update must not raise NextFrame again: that would recurse
    // without end.
    if (s->NextFrameActive) return;
    auto handler = reinterpret_cast<NextFrameHandler>(surfaceEventHandler(s->HostObject, kEventNextFrame));
    if (handler == nullptr) return;
    s->NextFrameActive = 1;
    handler(s->HostObject);
    s->NextFrameActive = 0;
}

void collisionPass(SurfaceState* s) {
    if (s->Collisions == nullptr) return;
    s->Collisions->checkAll(surfaceEventHandler(s->HostObject, kEventCollision));
}

// One frame after the keyboard sample and NextFrame: collisions, then composition.
void finishFrame(SurfaceState* s) {
    if (s->Closed) return;
    collisionPass(s);
    if (s->Closed || !HasBuffers(s)) return;
    UpdateFrame(s);
}

}  // namespace

void MIRQ_CDECL SurfaceRun(HostRef control) {
    SurfaceState* s = liveSurface(control);
    if (s == nullptr) return;
    ControlHold hold(s);
    // A Run inside a looping Run, or inside a NextFrame handler (of a loop, or of Update),
    // only checks the size: a loop started there could never raise NextFrame, the one
    // handler that could end it.
    if (s->Running || s->NextFrameActive) {
        CheckSize(s);
        return;
    }
    // Running is set before the first paint, so a Stop or Close that a PaintTile handler
    // raises while the buffers are built ends this Run before its first frame.
    s->Running = 1;
    CheckSize(s);
    if (s->Closed || !s->Running) return;
    const int32_t period = wrap::mul32(s->FrameSpeed, 100000) / 6000;
    // Deadlines compare as a signed difference of 32-bit ticks, so the counter's wrap
    // every 49.7 days does not stop the frames; the first frame runs at once.
    bool firstFrame = true;
    DWORD deadline = 0;
    do {
        const DWORD now = GetTickCount();
        if (firstFrame || static_cast<int32_t>(now - deadline) >= 0) {
            firstFrame = false;
            deadline = now + static_cast<DWORD>(period);
            DispatchNextFrame(s);
            finishFrame(s);
            if (s->Closed) return;
        }
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Left for the host's own loop: put back, and end this one.
                PostQuitMessage(static_cast<int>(message.wParam));
                s->Running = 0;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
                if (s->Closed) return;
            }
        }
        if (s->ClickToStop && (GetAsyncKeyState(VK_LBUTTON) & 0x8000)) s->Running = 0;
    } while (s->Running);
}

void MIRQ_CDECL SurfaceStop(HostRef control) {
    SurfaceState* s = surfaceStateOf(control);
    if (s != nullptr) s->Running = 0;
}

void MIRQ_CDECL SurfaceUpdate(HostRef control) {
    SurfaceState* s = liveSurface(control);
    if (s == nullptr) return;
    ControlHold hold(s);
    CheckSize(s);
    if (s->Closed) return;
    DispatchNextFrame(s);
    finishFrame(s);
}

uint8_t MIRQ_CDECL SurfaceKeyTest(HostRef control, int32_t keyCode) {
    SurfaceState* s = liveSurface(control);
    if (s == nullptr) return 0;
    if (!s->Running) SampleKeys(s);
    return KeyInSnapshot(s, keyCode) ? 1 : 0;
}

void MIRQ_CDECL SurfaceScroll(HostRef control, int32_t dx, int32_t dy) {
    SurfaceState* s = liveSurface(control);
    if (s == nullptr || (dx == 0 && dy == 0)) return;
    ControlHold hold(s);
    ScrollSurface(s, dx, dy);
    if (!s->Closed && HasBuffers(s) && !s->Running) UpdateFrame(s);
}

void MIRQ_CDECL SurfacePaintTile(HostRef control, int32_t xpos, int32_t ypos) {
    SurfaceState* s = liveSurface(control);
    if (s == nullptr) return;
    ControlHold hold(s);
    RepaintTile(s, xpos, ypos);
}
