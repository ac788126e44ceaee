// The keyboard snapshot: script key codes follow the Macintosh keyboard numbering
// (53 Escape, 36 Return, 49 Space, 123..126 arrows); KeyCodeMap pairs each with the
// Windows virtual key that sets it.
#pragma once

#include <cstdint>

struct SurfaceState;

struct KeyCodePair {
    uint8_t keyCode;
    uint8_t virtualKey;
};

extern const KeyCodePair kKeyCodeMap[96];

// Replaces the snapshot with the keys held now (empty when the state cannot be read).
void SampleKeys(SurfaceState* surface);
// Bit keyCode of the snapshot; false outside 0..255.
bool KeyInSnapshot(const SurfaceState* surface, int32_t keyCode);
