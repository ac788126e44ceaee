// The script's key codes (Macintosh key numbering) with the names scripts know them by,
// and the Windows virtual key the surface samples for each.
#pragma once

#include <cstdint>
#include <span>

namespace runner {

struct KeyName {
    const char* name;   // Key.<name> in scripts
    uint8_t code;       // script key code, as KeyTest takes it
    uint8_t virtualKey; // what the keyboard state holds for it
};

// Every pair of the surface's key map, in its order; keypad Enter and Return share a
// virtual key.
std::span<const KeyName> keyNames();

}  // namespace runner
