// SampleKeys and the KeyCodeMap: the keyboard snapshot that KeyTest reads.
#include "module/surface/keyboard.h"

#include <cstring>

#include "module/surface/surface_state.h"
#include "platform/win32.h"

// The pairs are not one to one: VK_RETURN stands beside both 36 and 76, so either Enter key sets
// both bits. Code 0 is a real key here, the letter A, not an empty entry.
const KeyCodePair kKeyCodeMap[96] = {
    // Escape, F1 to F15
    {53, VK_ESCAPE}, {122, VK_F1}, {120, VK_F2}, {99, VK_F3}, {118, VK_F4}, {96, VK_F5}, {97, VK_F6},
    {98, VK_F7}, {100, VK_F8}, {101, VK_F9}, {109, VK_F10}, {103, VK_F11}, {111, VK_F12}, {105, VK_F13},
    {107, VK_F14}, {113, VK_F15},
    // digit row, Space, Backspace
    {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'},
    {29, '0'}, {49, VK_SPACE}, {27, VK_OEM_MINUS}, {24, VK_OEM_PLUS}, {51, VK_BACK},
    // Tab, top letter row
    {48, VK_TAB}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {17, 'T'}, {16, 'Y'}, {32, 'U'}, {34, 'I'},
    {31, 'O'}, {35, 'P'}, {33, VK_OEM_4}, {30, VK_OEM_6}, {42, VK_OEM_5},
    // Caps Lock, middle letter row, Return
    {57, VK_CAPITAL}, {0, 'A'}, {1, 'S'}, {2, 'D'}, {3, 'F'}, {5, 'G'}, {4, 'H'}, {38, 'J'}, {40, 'K'},
    {37, 'L'}, {41, VK_OEM_1}, {39, VK_OEM_7}, {36, VK_RETURN},
    // Shift, bottom letter row
    {56, VK_SHIFT}, {6, 'Z'}, {7, 'X'}, {8, 'C'}, {9, 'V'}, {11, 'B'}, {45, 'N'}, {46, 'M'},
    {43, VK_OEM_COMMA}, {47, VK_OEM_PERIOD}, {44, VK_OEM_2},
    // modifiers
    {59, VK_CONTROL}, {58, VK_MENU},
    // arrows
    {126, VK_UP}, {125, VK_DOWN}, {123, VK_LEFT}, {124, VK_RIGHT},
    // navigation
    {114, VK_INSERT}, {115, VK_HOME}, {117, VK_DELETE}, {119, VK_END}, {121, VK_NEXT},
    // numeric keypad
    {71, VK_NUMLOCK}, {75, VK_DIVIDE}, {67, VK_MULTIPLY}, {89, VK_NUMPAD7}, {91, VK_NUMPAD8},
    {92, VK_NUMPAD9}, {78, VK_SUBTRACT}, {86, VK_NUMPAD4}, {87, VK_NUMPAD5}, {88, VK_NUMPAD6}, {69, VK_ADD},
    {83, VK_NUMPAD1}, {84, VK_NUMPAD2}, {85, VK_NUMPAD3}, {76, VK_RETURN}, {82, VK_NUMPAD0},
    {65, VK_DECIMAL},
};

// GetKeyboardState gives the keys as of the messages this thread has taken from its queue, so a
// loop that samples without pumping messages keeps seeing the same keys.
void SampleKeys(SurfaceState* s) {
    std::memset(s->Keys, 0, sizeof s->Keys);
    BYTE state[256];
    if (!GetKeyboardState(state)) return;  // the snapshot stays empty
    for (const KeyCodePair& pair : kKeyCodeMap) {
        // The high bit means held down; the low one is a toggle, so Caps Lock counts while
        // pressed, not while lit. Code 53 lands in byte 6, bit 5.
        if (state[pair.virtualKey] & 0x80) s->Keys[pair.keyCode / 8] |= uint8_t(1u << (pair.keyCode % 8));
    }
}

bool KeyInSnapshot(const SurfaceState* s, int32_t keyCode) {
    // Needed before the arithmetic: -1 % 8 is -1 in C++, an undefined shift count, and codes above
    // 255 would index past byte 31.
    if (keyCode < 0 || keyCode > 255) return false;
    return (s->Keys[keyCode / 8] >> (keyCode % 8)) & 1;
}
