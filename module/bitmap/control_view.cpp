// ControlView: the control's place on its window, for one presentation.
#include "module/bitmap/control_view.h"

#include "module/geometry.h"
#include "module/plugin/services.h"

ViewBase::~ViewBase() = default;

// Bounds are read once here, so a view kept while the control moves would still give the old
// place.
ControlView::ControlView(HostRef control) {
    const HostRect bounds = svc::controlBounds(control);
    graphics = svc::controlGraphics(control);
    left = bounds.left;
    top = bounds.top;
    width = ControlSize::of(bounds).width16();
    height = ControlSize::of(bounds).height16();
}

ControlView::~ControlView() {
    // Ends the lock obtained in the constructor; a copy of this handle must not outlive the view.
    svc::unlockObject(graphics);
    graphics = nullptr;
}
