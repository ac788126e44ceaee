// ControlView: where on the screen the control is drawn, for one presentation.
#pragma once

#include <cstdint>

#include "module/plugin/host_interface.h"

class ViewBase {
public:
    virtual ~ViewBase();
};

class ControlView : public ViewBase {
public:
    explicit ControlView(HostRef control);  // bounds and a locked graphics object
    ~ControlView() override;                 // gives the graphics back

    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    HostRef graphics = nullptr;
};
