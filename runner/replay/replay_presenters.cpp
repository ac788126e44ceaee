// Recording, playing, writing and checking frame CRCs: the presenters of a replay.
#include "runner/replay/replay_presenters.h"

#include <cstdio>
#include <filesystem>

#include "runner/draw/image_io.h"
#include "runner/scene/scene.h"

namespace runner::replay {

namespace {

// Eight digits padded with zeros, so 0x1a2b gives "00001a2b"; the ninth byte holds the terminator.
std::string hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

}  // namespace

// The frame's number is the count of CRCs held plus one, so the first call stores frame 1 and a
// call left out would shift every later number.
bool CrcWriter::frame(const uint32_t* pixels, int width, int height, uint32_t, std::string&) {
    crcs_.push_back(frameCrc(static_cast<long>(crcs_.size()) + 1, pixels, width, height));
    return true;
}

bool CrcWriter::finish(std::string& error) {
    if (!writeWhole(path_, crcText(crcs_), error)) return false;
    // Set only after the write succeeded, which keeps written() empty for a file that failed.
    wrote_ = true;
    return true;
}

std::string CrcWriter::written() const {
    if (!wrote_) return {};
    return path_ + " (" + std::to_string(crcs_.size()) + (crcs_.size() == 1 ? " frame's CRCs)" : " frames' CRCs)");
}

Recorder::Recorder(std::string replayPath, std::string crcPath, std::string scene, uint32_t seed)
    : CrcWriter(std::move(crcPath)), replayPath_(std::move(replayPath)) {
    replay_.scene = std::move(scene);
    replay_.seed = seed;
}

void Recorder::input(const InputEvent& e) {
    // replay_.frames is the last frame begun, so an event after frame 2 began is stamped 3, and
    // one before any frame is stamped 1.
    replay_.events.push_back({replay_.frames + 1, e});
}

// Each call adds one entry to both lists, so frame n sits at index n - 1 in each. Player relies on
// that when it checks only the length of frameTimes.
void Recorder::frameBegins(long frame, uint32_t tickMs, uint32_t polledMs) {
    replay_.frames = frame;
    replay_.frameTimes.push_back(tickMs - Scene::kStartTick);
    replay_.pollTimes.push_back(polledMs - Scene::kStartTick);
}

// The replay goes first: if it fails, no CRCs are written. If the CRCs fail, the replay file stays
// but written() is still empty.
bool Recorder::finish(std::string& error) {
    if (!writeWhole(replayPath_, replayText(replay_), error)) return false;
    return CrcWriter::finish(error);
}

std::string Recorder::written() const {
    if (!wrote_) return {};
    return replayPath_ + " (" + std::to_string(replay_.frames) + " frames, " + std::to_string(replay_.events.size()) +
           " input events) and " + CrcWriter::written();
}

// With frame 1 begun and frame 2 recorded as "time 17 16", a poll at start + 0 answers start + 16,
// and the poll at start + 16 answers start + 17.
uint32_t Player::nextTick(uint32_t now) const {
    const size_t next = static_cast<size_t>(begun_);  // the next frame's index in the times
    if (next >= replay_.frameTimes.size()) return now + 1;
    const uint32_t polled = Scene::kStartTick + replay_.pollTimes[next];
    const uint32_t at = Scene::kStartTick + replay_.frameTimes[next];
    // The signed difference keeps the order right when the 32-bit tick wraps: polled 5 and now
    // 0xFFFFFFFE differ by 7, so polled still lies ahead.
    if (static_cast<int32_t>(polled - now) > 0) return polled;
    if (now == polled) return at;
    return now + 1;  // a poll live never had: time goes on
}

bool Player::poll() {
    // Once frame 2 has begun, events stamped up to 3 are applied. The loop stops at the first
    // later one, so the events must be in frame order.
    for (; next_ < replay_.events.size() && replay_.events[next_].frame <= begun_ + 1; ++next_) {
        input_.apply(replay_.events[next_].event);
    }
    // The scene takes true from a poll as its window being closed.
    return false;
}

bool Player::mouse(MouseState& out) const {
    out = input_.mouse;
    return true;
}

bool Player::pads(PadStates& out) const {
    out = input_.pads;
    return true;
}

// The blocks in ours must come from this same width and height, since their indexes are turned
// into pixel positions here.
std::vector<uint32_t> differencePicture(const uint32_t* pixels, int width, int height, const FrameCrc& ours,
                                        const FrameCrc& expected, int& blocksDiffering) {
    std::vector<uint32_t> out(pixels, pixels + static_cast<size_t>(width) * height);
    // Rounded up so that a partial last column counts: 320 pixels give 5 blocks, 330 give 6.
    const int across = (width + kBlockSide - 1) / kBlockSide;
    blocksDiffering = 0;
    for (size_t b = 0; b < ours.blocks.size(); ++b) {
        // A block that expected doesn't have counts as differing.
        const bool differs = b >= expected.blocks.size() || ours.blocks[b] != expected.blocks[b];
        blocksDiffering += differs ? 1 : 0;
        // For 5 blocks across, block 7 is column 2 of row 1, so it starts at x 128, y 64.
        const int x0 = static_cast<int>(b % across) * kBlockSide, y0 = static_cast<int>(b / across) * kBlockSide;
        const int x1 = std::min(width, x0 + kBlockSide), y1 = std::min(height, y0 + kBlockSide);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint32_t& p = out[static_cast<size_t>(y) * width + x];
                if (!differs) {
                    // A quarter of the colour over three quarters of light grey.
                    const uint32_t r = (p >> 16 & 0xFF) / 4 + 0x90, g = (p >> 8 & 0xFF) / 4 + 0x90, bl = (p & 0xFF) / 4 + 0x90;
                    // Each channel ends between 144 and 207, so none spills into its neighbour.
                    p = r << 16 | g << 8 | bl;
                } else if (x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1) {
                    // The outline lies inside the block, and the pixels within it keep our
                    // colours.
                    p = 0xFF0000;
                }
            }
        }
    }
    return out;
}

bool Checker::frame(const uint32_t* pixels, int width, int height, uint32_t, std::string& error) {
    ++frames_;
    // frames_ counts unlisted frames too. The list must rise strictly: an entry repeated or out of
    // order is never reached, and finish() then fails on it.
    if (next_ >= expected_.size() || expected_[next_].frame != frames_) return true;
    const FrameCrc& want = expected_[next_++];
    const FrameCrc ours = frameCrc(frames_, pixels, width, height);
    // The size is compared as well because the CRC covers pixels alone, and the same words could
    // form 320 x 240 or 240 x 320.
    if (ours.crc == want.crc && ours.width == want.width && ours.height == want.height) return true;
    const std::string n = std::to_string(frames_);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    const std::string ourPath = (fs::path(dir_) / ("frame-" + n + ".png")).string();
    const std::string diffPath = (fs::path(dir_) / ("frame-" + n + "-diff.png")).string();
    std::string saveError;
    if (!savePng(ourPath, pixels, width, height, saveError)) {
        error = "frame " + n + " differs from " + expectPath_ + ", and " + saveError;
        return false;
    }
    error = "frame " + n + " differs from " + expectPath_ + ": its CRC is " + hex8(ours.crc) + ", " + expectPath_ +
            " expects " + hex8(want.crc);
    // Frames of different sizes have block grids that don't line up, so no difference picture is
    // made.
    if (ours.width != want.width || ours.height != want.height) {
        error += " (and a frame of " + std::to_string(want.width) + " x " + std::to_string(want.height) + ", not " +
                 std::to_string(width) + " x " + std::to_string(height) + "); wrote " + ourPath + " (our frame)";
        return false;
    }
    int differing = 0;
    const std::vector<uint32_t> diff = differencePicture(pixels, width, height, ours, want, differing);
    if (!savePng(diffPath, diff.data(), width, height, saveError)) {
        error += "; wrote " + ourPath + " (our frame), and " + saveError;
        return false;
    }
    error += " (" + std::to_string(differing) + " of " + std::to_string(ours.blocks.size()) + " blocks of " +
             std::to_string(kBlockSide) + " x " + std::to_string(kBlockSide) + " differ); wrote " + ourPath +
             " (our frame) and " + diffPath + " (the blocks that differ, outlined in red)";
    return false;
}

// next_ stands at the first listed frame not compared, so a list reaching frame 300 fails a run of
// 120.
bool Checker::finish(std::string& error) {
    if (next_ < expected_.size()) {
        error = expectPath_ + " lists frame " + std::to_string(expected_[next_].frame) + ", but the run ended after " +
                std::to_string(frames_) + " frames";
        return false;
    }
    return true;
}

// This only counts the list, so it holds true only after each frame() and finish() returned true.
std::string Checker::verdict() const {
    return "all " + std::to_string(expected_.size()) + " frames listed in " + expectPath_ + " match";
}

}  // namespace runner::replay
