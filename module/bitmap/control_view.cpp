#include "module/bitmap/control_view.h"

#include "module/bitmap/wrapping.h"
#include "module/plugin/services.h"

ViewBase::~ViewBase() = default;

ControlView::ControlView(HostRef control) {
    const HostRect bounds = svc::controlBounds(control);
    graphics = svc::controlGraphics(control);
    left = bounds.left;
    top = bounds.top;
    width = i16::sub(bounds.right, bounds.left);
    height = i16::sub(bounds.bottom, bounds.top);
}

ControlView::~ControlView() {
    svc::unlockObject(graphics);
    graphics = nullptr;
}
