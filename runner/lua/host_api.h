// What the runner itself gives a scene beside the module's types (windows, pictures,
// drawing, the host table), one entry per name: the --api listing and the API reference
// are both printed from it.
#pragma once

#include <span>

namespace runner {

struct HostApiEntry {
    const char* group;    // "Window", "Picture", "Drawing", "Sound", "Music", "Map", "host"
    const char* usage;    // as a scene writes it
    const char* meaning;  // one sentence
};

std::span<const HostApiEntry> hostApi();

}  // namespace runner
