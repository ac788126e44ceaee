// The MP4 and WAV presenters: the scene's frames and its sound written as they come.
//
// Frames are held until the next one gives their duration; the mixer is advanced to each
// frame's time and its sound collected through a sink.
#include "runner/media/media_output.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runner/media/mp4_writer.h"
#include "runner/media/wav_writer.h"

namespace runner::media {

namespace {

class VideoOutput : public Presenter {
public:
    VideoOutput(std::string path, AudioFeed audio) : path_(std::move(path)), audio_(audio) {
        if (audio_.mixer != nullptr) {
            sink_ = audio_.mixer->addSink([this](int64_t first, const int16_t* samples, int64_t frames) {
                if (pending_.empty()) pendingFirst_ = first;
                pending_.insert(pending_.end(), samples, samples + frames * audio_.mixer->channels());
            });
        }
    }

    ~VideoOutput() override {
        if (audio_.mixer != nullptr) audio_.mixer->removeSink(sink_);
    }

    bool frame(const uint32_t* pixels, int w, int h, uint32_t tick, std::string& error) override {
        if (pace_.lastTick < 0) {
            width_ = w;
            height_ = h;
            firstTick_ = tick;
            if (audio_.mixer != nullptr) audioStart_ = audio_.mixer->frameAt(firstTick_ - audio_.originMs);
        }
        if (w != width_ || h != height_) return true;
        if (audio_.mixer != nullptr) audio_.mixer->advanceTo(int64_t{tick} - audio_.originMs);
        if (!held_.empty() && tick > heldTick_ && !writeHeld(tick - heldTick_, error)) return false;
        held_.assign(pixels, pixels + static_cast<size_t>(w) * h);
        heldTick_ = tick;
        pace_.add(tick);
        return flushAudio(-1, error);
    }

    bool finish(std::string& error) override {
        if (pace_.lastTick < 0) {
            error = path_ + ": no frame was presented";
            return false;
        }
        const int64_t end = pace_.end();
        if (audio_.mixer != nullptr) audio_.mixer->advanceTo(end - audio_.originMs);
        if (!writeHeld(end - heldTick_, error)) return false;
        const int64_t audioEnd = audio_.mixer != nullptr ? audio_.mixer->frameAt(end - audio_.originMs) : 0;
        return flushAudio(audioEnd, error) && writer_.close(error);
    }

    std::string written() const override { return path_ + " " + sizeText(writer_.frames(), width_, height_); }

private:
    // The writer opens with the first frame's duration, the encoder's hint of the pace.
    bool writeHeld(int64_t durationMs, std::string& error) {
        if (held_.empty()) return true;
        if (!opened_) {
            VideoFormat format;
            format.width = width_;
            format.height = height_;
            format.frameMs = static_cast<int>(std::clamp<int64_t>(durationMs, 1, 1000));
            if (audio_.mixer != nullptr) {
                format.audioRate = audio_.mixer->rate();
                format.audioChannels = audio_.mixer->channels();
            }
            if (!writer_.open(path_, format, error)) return false;
            opened_ = true;
        }
        const bool ok = writer_.addFrame(held_.data(), heldTick_ - firstTick_, durationMs, error);
        held_.clear();
        return ok;
    }

    // The sound collected so far, from the first frame's time on and, when untilFrame is
    // not negative, up to that frame of the mixer's timeline.
    bool flushAudio(int64_t untilFrame, std::string& error) {
        if (audio_.mixer == nullptr || !opened_ || pending_.empty()) return true;
        const int channels = audio_.mixer->channels();
        int64_t first = pendingFirst_, frames = static_cast<int64_t>(pending_.size()) / channels;
        int64_t skip = std::clamp<int64_t>(audioStart_ - first, 0, frames);
        if (untilFrame >= 0) frames = std::clamp<int64_t>(untilFrame - first, skip, frames);
        bool ok = true;
        if (frames > skip) ok = writer_.addAudio(pending_.data() + skip * channels, frames - skip, error);
        pending_.clear();
        return ok;
    }

    std::string path_;
    AudioFeed audio_;
    int sink_ = 0;
    Mp4Writer writer_;
    bool opened_ = false;
    int width_ = 0, height_ = 0;
    int64_t firstTick_ = 0;
    FramePace pace_;
    std::vector<uint32_t> held_;
    int64_t heldTick_ = 0;
    int64_t audioStart_ = 0;       // the mixer's frame at the first frame's tick
    std::vector<int16_t> pending_;  // sound not yet in the file
    int64_t pendingFirst_ = 0;
};

class WavOutput : public Presenter {
public:
    WavOutput(std::string path, AudioFeed audio) : path_(std::move(path)), audio_(audio) {}

    ~WavOutput() override { audio_.mixer->removeSink(sink_); }

    bool start(std::string& error) {
        if (!wav_.open(path_, audio_.mixer->rate(), audio_.mixer->channels(), error)) return false;
        sink_ = audio_.mixer->addSink([this](int64_t, const int16_t* samples, int64_t frames) {
            if (failure_.empty()) wav_.write(samples, frames, failure_);
        });
        return true;
    }

    bool frame(const uint32_t*, int, int, uint32_t tick, std::string& error) override {
        pace_.add(tick);
        audio_.mixer->advanceTo(int64_t{tick} - audio_.originMs);
        error = failure_;
        return failure_.empty();
    }

    bool finish(std::string& error) override {
        if (pace_.lastTick >= 0) audio_.mixer->advanceTo(pace_.end() - audio_.originMs);
        audio_.mixer->removeSink(sink_);
        if (!failure_.empty()) {
            error = failure_;
            return false;
        }
        return wav_.close(error);
    }

    std::string written() const override {
        const double seconds = static_cast<double>(wav_.frames()) / audio_.mixer->rate();
        char text[64];
        std::snprintf(text, sizeof text, " (%.2f s, %d Hz)", seconds, audio_.mixer->rate());
        return path_ + text;
    }

private:
    std::string path_;
    AudioFeed audio_;
    int sink_ = 0;
    WavWriter wav_;
    std::string failure_;
    FramePace pace_;
};

}  // namespace

std::unique_ptr<Presenter> makeVideoOutput(const std::string& path, AudioFeed audio, std::string& error) {
    return std::make_unique<VideoOutput>(path, audio);
}

std::unique_ptr<Presenter> makeWavOutput(const std::string& path, AudioFeed audio, std::string& error) {
    if (audio.mixer == nullptr) {
        error = path + ": a WAV output needs the scene's mixer";
        return nullptr;
    }
    auto output = std::make_unique<WavOutput>(path, audio);
    if (!output->start(error)) return nullptr;
    return output;
}

}  // namespace runner::media
