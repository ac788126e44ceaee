// MP4 files through FFmpeg's libraries: H.264 video in yuv420p (libx264; libavcodec's own
// MPEG-4 Visual encoder if the libavcodec at hand lacks it) and an optional AAC audio track.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace runner::media {

struct VideoFormat {
    int width = 0, height = 0;  // of the frames; an odd size is padded by one edge pixel
    int frameMs = 33;           // the nominal frame period, a hint to the encoder
    int audioRate = 0;          // 0: no audio track
    int audioChannels = 2;
    bool h264 = true;  // false: MPEG-4 Visual, as where libavcodec lacks libx264
};

class Mp4Writer {
public:
    Mp4Writer();
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    bool open(const std::string& path, const VideoFormat& format, std::string& error);
    // A frame of 0x00RRGGBB pixels, shown from timeMs (from the start of the file) for
    // durationMs. Times only grow.
    bool addFrame(const uint32_t* pixels, int64_t timeMs, int64_t durationMs, std::string& error);
    // 16-bit interleaved samples continuing the audio track, which starts at time 0.
    bool addAudio(const int16_t* samples, int64_t frames, std::string& error);
    // Flushes the encoders and finishes the file.
    bool close(std::string& error);

    int frames() const { return frames_; }
    int64_t audioFrames() const { return audioFrames_; }
    const char* videoCodec() const;  // "libx264" or "mpeg4"

private:
    struct State;
    std::unique_ptr<State> state_;
    int frames_ = 0;
    int64_t audioFrames_ = 0;
};

}  // namespace runner::media
