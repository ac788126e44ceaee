// The table of the script's key names, their codes and the virtual keys they stand for.
#include "runner/lua/keys.h"

#include "platform/win32.h"

namespace runner {

namespace {

// Ties each script key name to its key code and to the Windows virtual key, as a constant table
// that keyNames() exposes. Rows follow the keyboard's layout, not the codes, so a code is no
// index: row 0 is Escape with code 53, while code 0 is A and must not be taken for "no key".
// Neighbouring keys need not have neighbouring codes either (D5 is 23, D6 is 22), so a lookup has
// to compare the fields. Letters and digits use their uppercase character as virtual key, since
// Win32 gives them no VK_ constant. Digits are named D0 to D9 because Key.1 would not parse in
// Lua.
constexpr KeyName kKeys[] = {
    // Escape and the function keys
    {"Escape", 53, VK_ESCAPE}, {"F1", 122, VK_F1}, {"F2", 120, VK_F2}, {"F3", 99, VK_F3},
    {"F4", 118, VK_F4}, {"F5", 96, VK_F5}, {"F6", 97, VK_F6}, {"F7", 98, VK_F7},
    {"F8", 100, VK_F8}, {"F9", 101, VK_F9}, {"F10", 109, VK_F10}, {"F11", 103, VK_F11},
    {"F12", 111, VK_F12}, {"F13", 105, VK_F13}, {"F14", 107, VK_F14}, {"F15", 113, VK_F15},
    // digit row, Space, Backspace
    {"D1", 18, '1'}, {"D2", 19, '2'}, {"D3", 20, '3'}, {"D4", 21, '4'}, {"D5", 23, '5'},
    {"D6", 22, '6'}, {"D7", 26, '7'}, {"D8", 28, '8'}, {"D9", 25, '9'}, {"D0", 29, '0'},
    {"Space", 49, VK_SPACE}, {"Minus", 27, VK_OEM_MINUS}, {"Equals", 24, VK_OEM_PLUS},
    {"Backspace", 51, VK_BACK},
    // Tab, top letter row
    {"Tab", 48, VK_TAB}, {"Q", 12, 'Q'}, {"W", 13, 'W'}, {"E", 14, 'E'}, {"R", 15, 'R'},
    {"T", 17, 'T'}, {"Y", 16, 'Y'}, {"U", 32, 'U'}, {"I", 34, 'I'}, {"O", 31, 'O'},
    {"P", 35, 'P'}, {"LeftBracket", 33, VK_OEM_4}, {"RightBracket", 30, VK_OEM_6},
    {"Backslash", 42, VK_OEM_5},
    // Caps Lock, middle letter row, Return
    {"CapsLock", 57, VK_CAPITAL}, {"A", 0, 'A'}, {"S", 1, 'S'}, {"D", 2, 'D'}, {"F", 3, 'F'},
    {"G", 5, 'G'}, {"H", 4, 'H'}, {"J", 38, 'J'}, {"K", 40, 'K'}, {"L", 37, 'L'},
    {"Semicolon", 41, VK_OEM_1}, {"Quote", 39, VK_OEM_7}, {"Return", 36, VK_RETURN},
    // Shift, bottom letter row
    {"Shift", 56, VK_SHIFT}, {"Z", 6, 'Z'}, {"X", 7, 'X'}, {"C", 8, 'C'}, {"V", 9, 'V'},
    {"B", 11, 'B'}, {"N", 45, 'N'}, {"M", 46, 'M'}, {"Comma", 43, VK_OEM_COMMA},
    {"Period", 47, VK_OEM_PERIOD}, {"Slash", 44, VK_OEM_2},
    // modifiers
    {"Control", 59, VK_CONTROL}, {"Alt", 58, VK_MENU},
    // arrows
    {"Up", 126, VK_UP}, {"Down", 125, VK_DOWN}, {"Left", 123, VK_LEFT}, {"Right", 124, VK_RIGHT},
    // navigation
    {"Insert", 114, VK_INSERT}, {"Home", 115, VK_HOME}, {"Delete", 117, VK_DELETE},
    {"End", 119, VK_END}, {"PageDown", 121, VK_NEXT},
    // numeric keypad
    {"NumLock", 71, VK_NUMLOCK}, {"KeypadDivide", 75, VK_DIVIDE}, {"KeypadMultiply", 67, VK_MULTIPLY},
    {"Keypad7", 89, VK_NUMPAD7}, {"Keypad8", 91, VK_NUMPAD8}, {"Keypad9", 92, VK_NUMPAD9},
    {"KeypadMinus", 78, VK_SUBTRACT}, {"Keypad4", 86, VK_NUMPAD4}, {"Keypad5", 87, VK_NUMPAD5},
    {"Keypad6", 88, VK_NUMPAD6}, {"KeypadPlus", 69, VK_ADD}, {"Keypad1", 83, VK_NUMPAD1},
    {"Keypad2", 84, VK_NUMPAD2}, {"Keypad3", 85, VK_NUMPAD3}, {"Enter", 76, VK_RETURN},
    {"Keypad0", 82, VK_NUMPAD0}, {"KeypadDecimal", 65, VK_DECIMAL},
};
// Stops the build when a row is lost or added by accident: the array's bytes divided by one row's
// bytes give the row count, for example 1536 / 16 = 96 where a row takes 16 bytes. Adding a key on
// purpose means changing this number too. Only the count is checked, so a mistyped code or a code
// used twice still compiles; codes have to be kept distinct by hand, as they are now.
static_assert(sizeof kKeys / sizeof kKeys[0] == 96, "the key map has 96 pairs");

}  // namespace

// A view of the static table, valid for the whole run and free to call, with nothing for the
// caller to release. Searching by code finds at most one row, but searching by virtual key can
// find two: VK_RETURN stands in the rows of Return (36) and Enter (76), and a scan from the front
// meets Return first. Code that turns a virtual key back into script codes therefore has to go on
// past the first match if it wants both.
std::span<const KeyName> keyNames() { return kKeys; }

}  // namespace runner
