// The MP4 and WAV presenters: the scene's frames and its sound written as they come.
//
// Frames are held until the next one gives their duration; the mixer is advanced to each
// frame's time and its sound collected through a sink.
#include "runner/media/media_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
                take(first, samples, frames);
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
            if (audio_.mixer != nullptr) audioWritten_ = audio_.mixer->frameAt(firstTick_ - audio_.originMs);
        }
        if (w != width_ || h != height_) return true;
        if (audio_.mixer != nullptr && !live()) audio_.mixer->advanceTo(int64_t{tick} - audio_.originMs);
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
        if (audio_.mixer != nullptr && !live()) audio_.mixer->advanceTo(end - audio_.originMs);
        if (audio_.mixer != nullptr) audio_.mixer->removeSink(sink_);  // live: the device plays on
        if (!writeHeld(end - heldTick_, error)) return false;
        const int64_t audioEnd = audio_.mixer != nullptr ? audio_.mixer->frameAt(end - audio_.originMs) : 0;
        return flushAudio(audioEnd, error) && writer_.close(error);
    }

    std::string written() const override { return path_ + " " + sizeText(writer_.frames(), width_, height_); }

private:
    bool live() const { return audio_.liveClock != nullptr; }

    // A mixer sink, on the thread that renders: headless the scene's, live the device's.
    // Headless, the sound's place is its frame on the mixer's timeline. Live, it is the
    // scene's clock when the device rendered it; buffers that follow each other stay
    // back to back while that runs ahead of the clock by at most kLiveSlack (a stall of
    // the scene's clock) and behind it by at most kLiveBehind; else the next one takes the
    // clock's place again. A buffer rendered late (the device held back by a busy machine)
    // is so put at its clock, after a gap, and the sound it carries never comes before
    // the frame it was played at.
    void take(int64_t first, const int16_t* samples, int64_t frames) {
        std::lock_guard lock(pendingMutex_);
        if (live()) {
            const int64_t at = audio_.mixer->frameAt(int64_t{audio_.liveClock->load()} - audio_.originMs);
            if (liveNext_ < 0 || liveNext_ - at > kLiveSlack || at - liveNext_ > kLiveBehind) liveNext_ = at;
            first = liveNext_;
            liveNext_ += frames;
        }
        const size_t count = static_cast<size_t>(frames) * audio_.mixer->channels();
        if (!pending_.empty() && pending_.back().first + pendingFrames(pending_.back()) == first) {
            pending_.back().second.insert(pending_.back().second.end(), samples, samples + count);
        } else {
            pending_.emplace_back(first, std::vector<int16_t>(samples, samples + count));
        }
    }

    int64_t pendingFrames(const std::pair<int64_t, std::vector<int16_t>>& piece) const {
        return static_cast<int64_t>(piece.second.size()) / audio_.mixer->channels();
    }

    // The writer opens with the first frame's duration, the encoder's hint of the pace.
    bool writeHeld(int64_t durationMs, std::string& error) {
        if (held_.empty()) return true;
        if (!opened_) {
            VideoFormat format;
            format.width = width_;
            format.height = height_;
            // Only the hint is clamped. A first frame of 2500 ms gives a hint of 1000, while
            // addFrame still gets 2500.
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

    // Silence for the frames from audioWritten_ up to `until`, which the file's track must
    // hold before the next sound.
    bool writeSilence(int64_t until, std::string& error) {
        const int channels = audio_.mixer->channels();
        const std::vector<int16_t> zeros(static_cast<size_t>(audio_.mixer->rate()) * channels, 0);
        while (audioWritten_ < until) {
            const int64_t n = std::min<int64_t>(until - audioWritten_, audio_.mixer->rate());
            if (!writer_.addAudio(zeros.data(), n, error)) return false;
            audioWritten_ += n;
        }
        return true;
    }

    // The sound collected so far into the track, which starts at the first frame's time:
    // in its place on the timeline, a gap filled with silence, what lies before the track's
    // end so far left out; when untilFrame is not negative, up to that frame and no
    // further, with silence to it.
    bool flushAudio(int64_t untilFrame, std::string& error) {
        if (audio_.mixer == nullptr || !opened_) return true;
        std::vector<std::pair<int64_t, std::vector<int16_t>>> pieces;
        {
            std::lock_guard lock(pendingMutex_);
            pieces.swap(pending_);
        }
        const int channels = audio_.mixer->channels();
        for (const auto& [first, samples] : pieces) {
            const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
            int64_t from = std::max<int64_t>(audioWritten_ - first, 0);
            int64_t to = untilFrame >= 0 ? std::min<int64_t>(untilFrame - first, frames) : frames;
            if (to <= from) continue;
            if (!writeSilence(first + from, error)) return false;
            if (!writer_.addAudio(samples.data() + from * channels, to - from, error)) return false;
            audioWritten_ = first + to;
        }
        return untilFrame < 0 || writeSilence(untilFrame, error);
    }

    // Live: how far, in sample frames, a device buffer may run ahead of the clock's place
    // before it is put there (two buffers of the device), and how far behind it (about
    // 6 ms at 44.1 kHz, more than the clock's own steps while the device keeps pace).
    static constexpr int64_t kLiveSlack = 2048;
    static constexpr int64_t kLiveBehind = 256;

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
    int64_t audioWritten_ = 0;  // the mixer's frame the track has reached
    // Sound not yet in the file, as pieces (first frame on the timeline, samples); the sink
    // may run on the device's thread.
    std::mutex pendingMutex_;
    std::vector<std::pair<int64_t, std::vector<int16_t>>> pending_;
    int64_t liveNext_ = -1;  // live: where the next device buffer goes, if it follows on
};

class WavOutput : public Presenter {
public:
    WavOutput(std::string path, AudioFeed audio) : path_(std::move(path)), audio_(audio) {}

    ~WavOutput() override { audio_.mixer->removeSink(sink_); }

    bool start(std::string& error) {
        if (!wav_.open(path_, audio_.mixer->rate(), audio_.mixer->channels(), error)) return false;
        sink_ = audio_.mixer->addSink([this](int64_t, const int16_t* samples, int64_t frames) {
            // A sink cannot return an error, so the first failure is kept here and stops further
            // writes; frame() and finish() report it.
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
        // The last frame has sound too, so the mixer runs on to its end before the sink is
        // removed.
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

// Nothing is opened here; a path that cannot be written shows up in frame() or finish(), when
// writeHeld opens the writer.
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
