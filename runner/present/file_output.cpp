// Headless output: the presenters that write a scene's frames to files.
//
// An animated GIF, an MP4 with the scene's sound, one PNG of the last frame, or numbered
// PNGs.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "runner/draw/image_io.h"
#include "runner/media/gif_writer.h"
#include "runner/media/media_output.h"
#include "runner/present/presenter.h"

namespace runner {

namespace {

// A frame is written when the next one arrives, since its delay is the time to that one. A
// frame that comes sooner than GifWriter::kMinDelayCs after the one held is merged into it
// (left out, the held one showing on for its time), so the GIF plays at the scene's pace
// in a browser: every delay is at least 20 ms and they add up to the scene's time.
class GifOutput : public Presenter {
public:
    explicit GifOutput(std::string path) : path_(std::move(path)) {}

    bool frame(const uint32_t* pixels, int w, int h, uint32_t tick, std::string& error) override {
        if (!opened_) {
            if (!gif_.open(path_, w, h, error)) return false;
            opened_ = true;
            width_ = w;
            height_ = h;
        }
        if (w != width_ || h != height_) return true;  // the first frame fixes the size
        if (lastTick_ >= 0 && tick > lastTick_) period_ = static_cast<int>(tick - lastTick_);
        lastTick_ = tick;
        if (!held_.empty()) {
            const int delay = static_cast<int>(tick - heldTick_);
            if (gif_.delayCsFor(delay) < media::GifWriter::kMinDelayCs) {
                ++merged_;
                return true;
            }
            if (!gif_.addFrame(held_.data(), delay, error)) return false;
        }
        held_.assign(pixels, pixels + static_cast<size_t>(w) * h);
        heldTick_ = tick;
        return true;
    }

    bool finish(std::string& error) override {
        if (!opened_) {
            error = path_ + ": no frame was presented";
            return false;
        }
        if (!held_.empty()) {
            // The last frame shows as long as a frame of the scene did (33 ms when it is
            // the only one), after the frames merged into it.
            const int delay = static_cast<int>(lastTick_ - heldTick_) + (period_ > 0 ? period_ : 33);
            if (!gif_.addFrame(held_.data(), delay, error)) return false;
            held_.clear();
        }
        return gif_.close(error);
    }

    std::string written() const override {
        std::string text = path_ + " " + sizeText(gif_.frames(), width_, height_);
        if (merged_ > 0) text += ", " + std::to_string(merged_) + " more merged into them (no GIF frame shows under 20 ms)";
        return text;
    }

private:
    std::string path_;
    media::GifWriter gif_;
    bool opened_ = false;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> held_;
    uint32_t heldTick_ = 0;
    int64_t lastTick_ = -1;  // the last frame's tick, merged or not
    int period_ = 0;         // the scene's frame period last seen
    int merged_ = 0;         // frames left out, their time given to the frame before
};

class PngOutput : public Presenter {
public:
    explicit PngOutput(std::string path) : path_(std::move(path)) {}

    bool frame(const uint32_t* pixels, int w, int h, uint32_t, std::string&) override {
        last_.assign(pixels, pixels + static_cast<size_t>(w) * h);
        width_ = w;
        height_ = h;
        ++frames_;
        return true;
    }

    bool finish(std::string& error) override {
        if (frames_ == 0) {
            error = path_ + ": no frame was presented";
            return false;
        }
        return savePng(path_, last_.data(), width_, height_, error);
    }

    std::string written() const override { return path_ + " " + sizeText(1, width_, height_) ; }

private:
    std::string path_;
    std::vector<uint32_t> last_;
    int width_ = 0, height_ = 0, frames_ = 0;
};

class PngSeries : public Presenter {
public:
    explicit PngSeries(std::string dir) : dir_(std::move(dir)) {}

    bool frame(const uint32_t* pixels, int w, int h, uint32_t, std::string& error) override {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", ++frames_);
        width_ = w;
        height_ = h;
        return savePng((std::filesystem::path(dir_) / name).string(), pixels, w, h, error);
    }

    std::string written() const override {
        return dir_ + "frame_NNNNN.png " + sizeText(frames_, width_, height_);
    }

private:
    std::string dir_;
    int frames_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> makeFileOutput(const std::string& path, const media::AudioFeed& audio, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (endsWith(path, "/")) {
        fs::create_directories(path, ec);
        if (ec) {
            error = path + ": " + ec.message();
            return nullptr;
        }
        return std::make_unique<PngSeries>(path);
    }
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            error = parent.string() + ": " + ec.message();
            return nullptr;
        }
    }
    if (endsWith(path, ".gif") || endsWith(path, ".GIF")) return std::make_unique<GifOutput>(path);
    if (endsWith(path, ".png") || endsWith(path, ".PNG")) return std::make_unique<PngOutput>(path);
    if (endsWith(path, ".mp4") || endsWith(path, ".MP4")) return media::makeVideoOutput(path, audio, error);
    error = path + ": --out takes a .gif, an .mp4, a .png or a directory ending in /";
    return nullptr;
}

}  // namespace runner
