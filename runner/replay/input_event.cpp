// Input events, their text in a replay, and the live input they make.
#include "runner/replay/input_event.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "host/input.h"
#include "runner/lua/keys.h"

namespace runner::replay {

// Builds input events, writes them as words, reads the words back and folds events into the state
// a frame reads. The factories set the fields their kind uses and leave the others at their
// defaults; parseEvent makes its results through them. Writing and reading share the same name
// tables, so a line that eventText wrote comes back as the same event. LiveInput keeps two sorts
// of state: what is held now, which apply overwrites, and edges and press counts, which pile up
// until a take method hands them over and empties them.
InputEvent InputEvent::key(int virtualKey, bool down) {
    InputEvent e;
    e.kind = Kind::Key;
    e.code = virtualKey;
    e.down = down;
    return e;
}
InputEvent InputEvent::mouseMove(int x, int y) {
    InputEvent e;
    e.kind = Kind::MouseMove;
    e.x = x;
    e.y = y;
    return e;
}
InputEvent InputEvent::mouseButton(int button, bool down, int x, int y) {
    // Starts from a move because a button event carries the mouse's place too; the kind is then
    // overwritten.
    InputEvent e = mouseMove(x, y);
    e.kind = Kind::MouseButton;
    e.code = button;
    e.down = down;
    return e;
}
InputEvent InputEvent::padConnect(int pad, bool connected) {
    InputEvent e;
    e.kind = Kind::PadConnect;
    e.pad = pad;
    e.down = connected;
    return e;
}
InputEvent InputEvent::padButton(int pad, int button, bool down) {
    InputEvent e;
    e.kind = Kind::PadButton;
    e.pad = pad;
    e.code = button;
    e.down = down;
    return e;
}
InputEvent InputEvent::padAxis(int pad, int axis, float value) {
    InputEvent e;
    e.kind = Kind::PadAxis;
    e.pad = pad;
    e.code = axis;
    e.value = value;
    return e;
}

namespace {

// Indexed by the button's number, which starts at 1; entry 0 is a filler, and parseEvent turns
// down an index below 1.
constexpr const char* kButtons[] = {"", "left", "right", "middle"};

// A virtual key by the first script name that has it; "vk:NN" for one without.
std::string keyWord(int vk) {
    // Where several names share a code the first one is written; keyOf maps any of them back to
    // that code.
    for (const KeyName& k : keyNames()) {
        if (k.virtualKey == vk) return k.name;
    }
    return "vk:" + std::to_string(vk);
}

// The reverse of keyWord: the table's names first, then "vk:" and a decimal code from 1 to 255. vk
// is written only on success.
bool keyOf(const std::string& word, int& vk) {
    for (const KeyName& k : keyNames()) {
        if (word == k.name) {
            vk = k.virtualKey;
            return true;
        }
    }
    if (word.rfind("vk:", 0) != 0) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str() + 3, &end, 10);
    // The first test catches "vk:" without digits, the second a tail such as "vk:65x". A number
    // too large for a long comes back as the largest long, which the range turns down.
    if (end == word.c_str() + 3 || *end != 0 || v < 1 || v > 255) return false;
    vk = static_cast<int>(v);
    return true;
}

// The whole word must be a number within low and high. The callers' bounds fit an int, so the cast
// keeps the value, and they lie inside a long's range, so an overflowing word, which strtol
// clamps, is refused as well.
bool integerOf(const std::string& word, long low, long high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

bool upDown(const std::string& word, bool& down) {
    if (word != "down" && word != "up") return false;
    down = word == "down";
    return true;
}

int indexIn(std::span<const char* const> names, const std::string& word) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (word == names[i]) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::string eventText(const InputEvent& e) {
    const std::string pad = std::to_string(e.pad + 1);
    switch (e.kind) {
        case InputEvent::Kind::Key:
            return "key " + keyWord(e.code) + (e.down ? " down" : " up");
        case InputEvent::Kind::MouseMove:
            return "mouse " + std::to_string(e.x) + " " + std::to_string(e.y);
        case InputEvent::Kind::MouseButton:
            // A code outside 1 to 3 is written as "left", which keeps the index within the table.
            return std::string("button ") + kButtons[e.code >= 1 && e.code <= 3 ? e.code : 1] + (e.down ? " down " : " up ") +
                   std::to_string(e.x) + " " + std::to_string(e.y);
        case InputEvent::Kind::PadConnect:
            return "pad " + pad + (e.down ? " connected" : " disconnected");
        case InputEvent::Kind::PadButton:
            // The code is used as an index unchecked, so it must be below kPadButtons; likewise
            // below kPadAxes for an axis.
            return "pad " + pad + " " + padButtonNames()[static_cast<size_t>(e.code)] + (e.down ? " down" : " up");
        case InputEvent::Kind::PadAxis: {
            char value[32];
            // Nine significant digits tell any two floats apart, so the value read back is the one
            // applied live: 0.1f is written as 0.100000001, and -0.5 stays "-0.5".
            std::snprintf(value, sizeof value, "%.9g", static_cast<double>(e.value));
            return "axis " + pad + " " + padAxisNames()[static_cast<size_t>(e.code)] + " " + value;
        }
    }
    return "";
}

// Splits the words on white space, then lets the first one choose the form. e is assigned just
// before a true return and error just before a false one, so a failed call leaves e as it was.
bool parseEvent(const std::string& words, InputEvent& e, std::string& error) {
    std::istringstream in(words);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    const auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    if (w.empty()) return fail("no event");
    constexpr long kCoord = 1L << 30;
    if (w[0] == "key") {
        int vk = 0;
        bool down = false;
        if (w.size() != 3 || !keyOf(w[1], vk) || !upDown(w[2], down)) return fail("a key event is \"key NAME down|up\"");
        e = InputEvent::key(vk, down);
        return true;
    }
    if (w[0] == "mouse") {
        int x = 0, y = 0;
        if (w.size() != 3 || !integerOf(w[1], -kCoord, kCoord, x) || !integerOf(w[2], -kCoord, kCoord, y)) {
            return fail("a mouse move is \"mouse X Y\"");
        }
        e = InputEvent::mouseMove(x, y);
        return true;
    }
    if (w[0] == "button") {
        int x = 0, y = 0;
        bool down = false;
        // The word count is tested here, before w[1] is read; a wrong count gives -1, and b < 1
        // then ends the next condition before it reaches w[2] to w[4].
        const int b = w.size() == 5 ? indexIn(kButtons, w[1]) : -1;
        if (b < 1 || !upDown(w[2], down) || !integerOf(w[3], -kCoord, kCoord, x) || !integerOf(w[4], -kCoord, kCoord, y)) {
            return fail("a mouse button is \"button left|right|middle down|up X Y\"");
        }
        e = InputEvent::mouseButton(b, down, x, y);
        return true;
    }
    if (w[0] == "pad" || w[0] == "axis") {
        int pad = 0;
        if (w.size() < 3 || !integerOf(w[1], 1, kMaxPads, pad)) {
            return fail("pads are numbered 1 to " + std::to_string(kMaxPads));
        }
        --pad;
        // The connection form has three words and a button's has four, so this is settled before
        // the third word is looked up as a button.
        if (w[0] == "pad" && w.size() == 3 && (w[2] == "connected" || w[2] == "disconnected")) {
            e = InputEvent::padConnect(pad, w[2] == "connected");
            return true;
        }
        if (w[0] == "pad") {
            bool down = false;
            const int b = w.size() == 4 ? indexIn(padButtonNames(), w[2]) : -1;
            if (b < 0 || !upDown(w[3], down)) return fail("a pad's button is \"pad N BUTTON down|up\"");
            e = InputEvent::padButton(pad, b, down);
            return true;
        }
        const int a = w.size() == 4 ? indexIn(padAxisNames(), w[2]) : -1;
        char* end = nullptr;
        // a >= 0 implies four words, so w[3] exists. The range test is written as a negated
        // "within" because strtod also reads "nan", for which both comparisons are false.
        const double v = a >= 0 ? std::strtod(w[3].c_str(), &end) : 0;
        if (a < 0 || end == w[3].c_str() || *end != 0 || !(v >= -1 && v <= 1)) {
            return fail("a pad's axis is \"axis N AXIS VALUE\", VALUE -1 to 1");
        }
        e = InputEvent::padAxis(pad, a, static_cast<float>(v));
        return true;
    }
    return fail("\"" + w[0] + "\" is no event (key, mouse, button, pad, axis)");
}

// Pad and control indices are used unchecked: they must be in the ranges that parseEvent enforces.
void LiveInput::apply(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::Key:
            host::input::setKey(e.code, e.down);
            break;
        case InputEvent::Kind::MouseMove:
            mouse.x = e.x;
            mouse.y = e.y;
            break;
        case InputEvent::Kind::MouseButton:
            mouse.x = e.x;
            mouse.y = e.y;
            // The left button is held in two places, here and in the host, and both must change
            // together. The middle button has no held state: it shows only as an edge.
            if (e.code == 1) {
                mouse.left = e.down;
                host::input::setLeftButton(e.down);
            }
            if (e.code == 2) mouse.right = e.down;
            // At the bound the newest edges are dropped, while the held state above still follows
            // the button.
            if (mouseEdges.size() < kMaxMouseEdges) mouseEdges.push_back(MouseEdge{e.code, e.down, e.x, e.y});
            break;
        case InputEvent::Kind::PadConnect:
            // Connecting and disconnecting both reset the pad, so no button or axis stays held
            // after it is unplugged. Presses already counted are left for the next take.
            pads[static_cast<size_t>(e.pad)] = PadState{};
            pads[static_cast<size_t>(e.pad)].connected = e.down;
            break;
        case InputEvent::Kind::PadButton: {
            bool& held = pads[static_cast<size_t>(e.pad)].buttons[static_cast<size_t>(e.code)];
            uint16_t& n = padPresses[static_cast<size_t>(e.pad)][static_cast<size_t>(e.code)];
            // A press counts only when the button was up: down, down, up, down makes 2. The count
            // stops at 65535 instead of wrapping to 0.
            if (e.down && !held && n < UINT16_MAX) ++n;
            held = e.down;
            break;
        }
        case InputEvent::Kind::PadAxis:
            pads[static_cast<size_t>(e.pad)].axes[static_cast<size_t>(e.code)] = e.value;
            break;
    }
}

void LiveInput::takeMouseEdges(std::vector<MouseEdge>& edges) {
    edges.insert(edges.end(), mouseEdges.begin(), mouseEdges.end());
    mouseEdges.clear();
}

void LiveInput::takePadPresses(PadPresses& presses) {
    for (size_t p = 0; p < presses.size(); ++p) {
        for (size_t b = 0; b < presses[p].size(); ++b) {
            // The sum is made as an int, so 65535 + 1 is 65536 and is cut back to 65535 before it
            // is narrowed.
            presses[p][b] = static_cast<uint16_t>(std::min<int>(UINT16_MAX, presses[p][b] + padPresses[p][b]));
        }
    }
    // Cleared once handed over, or the next take would report the same presses again.
    padPresses = {};
}

}  // namespace runner::replay
