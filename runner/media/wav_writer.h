// WAV files of 16-bit PCM, written as the samples come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace runner::media {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, int rate, int channels, std::string& error);
    // Interleaved samples, `frames` of them per channel.
    bool write(const int16_t* samples, int64_t frames, std::string& error);
    // Writes the sizes into the header and closes the file.
    bool close(std::string& error);
    int64_t frames() const { return frames_; }

private:
    // Every failure of open, write or close removes the file: a header patched to the sound
    // before the failure would make it a shorter recording that looks whole.
    void abandon();

    std::FILE* file_ = nullptr;
    std::string path_;
    int rate_ = 0, channels_ = 0;
    int64_t frames_ = 0;
    int unfinished_ = -1;  // its slot in the list of files not yet whole
};

}  // namespace runner::media
