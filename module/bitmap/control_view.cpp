// ControlView: the control's place on its window, for one presentation.
#include "module/bitmap/control_view.h"

#include "module/plugin/services.h"
#include "module/wrap.h"

ViewBase::~ViewBase() = default;

ControlView::ControlView(HostRef control) {
    const HostRect bounds = svc::controlBounds(control);
    graphics = svc::controlGraphics(control);
    left = bounds.left;
    top = bounds.top;
    // The size is the difference of the edges in signed 16 bits: left 10 and right 110 give width
    // 100.
    width = wrap::sub16(bounds.right, bounds.left);
    height = wrap::sub16(bounds.bottom, bounds.top);
}

ControlView::~ControlView() {
    // Balances the constructor's controlGraphics call, so drawing through the view must end before
    // it is destroyed.
    svc::unlockObject(graphics);
    graphics = nullptr;
}
