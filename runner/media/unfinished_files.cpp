// The list of files not yet whole, and their deletion when the process must end at once.
#include "runner/media/unfinished_files.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace runner::media {

namespace {

// A slot is free (0), being filled (1) or holds a path (2); only a holder reads the path.
struct Slot {
    std::atomic<int> state{0};
    char path[kMaxUnfinishedPath];
};
Slot gSlots[kMaxUnfinishedFiles];

void say(const char* text) {
    const size_t n = std::strlen(text);
    if (write(STDERR_FILENO, text, n) < 0) return;  // nothing more can be done
}

}  // namespace

int markUnfinished(const std::string& path) {
    if (path.empty() || path.size() >= static_cast<size_t>(kMaxUnfinishedPath)) return -1;
    for (int i = 0; i < kMaxUnfinishedFiles; ++i) {
        int expected = 0;
        if (!gSlots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].state.store(2);
        return i;
    }
    return -1;
}

void markFinished(int slot) {
    if (slot < 0 || slot >= kMaxUnfinishedFiles) return;
    gSlots[slot].state.store(0);
}

int abandonUnfinished() {
    int count = 0;
    for (Slot& s : gSlots) {
        int expected = 2;
        if (!s.state.compare_exchange_strong(expected, 1)) continue;  // kept from markFinished's reuse
        unlink(s.path);
        say("spritehost: ");
        say(s.path);
        say(" was not finished; deleted\n");
        ++count;
    }
    return count;
}

}  // namespace runner::media
