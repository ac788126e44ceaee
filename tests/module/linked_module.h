// A host that runs the module linked into this test program, so that a test reaches the
// module's switches (fast_paths.h) and internals. The linked module outlives each host,
// and with it its process-wide tile picture: the options forget the one that the host
// before took with it.
#pragma once

#include "host/host.h"
#include "module/bitmap/tile_painting.h"
#include "module/plugin/host_interface.h"

inline host::HostOptions linkedModule() {
    forgetTilePicture();
    host::HostOptions options;
    options.linkedEntry = &MIRQPluginMain;
    return options;
}
