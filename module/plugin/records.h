// The registration records of the module's two script-visible types. The host writes
// into them at registration (instanceOffset, the event tokens); lookups.h reads them.
#pragma once

#include "module/plugin/host_interface.h"

extern ClassDefinition gSpriteClass;
extern ControlDefinition gSurfaceControl;
