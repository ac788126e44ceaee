// WAV writing: a RIFF header whose sizes are filled in at the end, then little-endian PCM.
#include "runner/media/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/media/unfinished_files.h"

namespace runner::media {

namespace {

// The data chunk's size is a 32-bit field, and the RIFF size counts 36 bytes more.
constexpr int64_t kMaxDataBytes = 0xFFFFFFFFll - 36;

// The 44-byte header of a 16-bit PCM file with dataBytes of samples.
std::array<uint8_t, 44> header(int rate, int channels, uint32_t dataBytes) {
    // at is the write position that tag and put share, so the order of the calls below is the
    // layout of the header.
    std::array<uint8_t, 44> b{};
    size_t at = 0;
    const auto tag = [&](const char* t) {
        std::memcpy(&b[at], t, 4);
        at += 4;
    };
    const auto put = [&](uint32_t v, int bytes) {
        // Low byte first whatever the host's byte order: 36 in four bytes is 24 00 00 00 in hex.
        for (int k = 0; k < bytes; ++k) b[at++] = static_cast<uint8_t>(v >> (8 * k));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, so it is 44 - 8 = 36 plus the samples.
    // The limit on the data size keeps this sum within 32 bits.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    put(static_cast<uint32_t>(rate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    return b;
}

}  // namespace

// With file_ null afterwards, write reports that the file is not open and close returns true
// without touching the path.
void WavWriter::abandon() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    removePartialFile(path_);
}

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::string& path, int rate, int channels, std::string& error) {
    // Finishes a file still open from before, dropping its error. This must come before path_ and
    // the counts are replaced, as close uses them.
    std::string ignored;
    close(ignored);
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    unfinished_ = markUnfinished(path);
    rate_ = rate;
    channels_ = channels;
    frames_ = 0;
    // Zero sizes hold the place of the 44 bytes, so samples can be appended at once and close can
    // write the real header over them.
    const auto h = header(rate, channels, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        error = path + ": cannot write the WAV file";
        abandon();
        return false;
    }
    return true;
}

bool WavWriter::write(const int16_t* samples, int64_t frames, std::string& error) {
    if (file_ == nullptr) {
        error = "the WAV file is not open";
        return false;
    }
    // Checked before anything is written, in 64-bit arithmetic. Stereo allows 1073741814 frames.
    if ((frames_ + frames) * channels_ * 2 > kMaxDataBytes) {
        error = path_ + ": too much sound for a WAV file";
        abandon();
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * channels_ * 2);
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        // The unsigned cast keeps the bit pattern: -2 becomes 0xFFFE, stored as FE FF.
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[i * 2] = static_cast<uint8_t>(v);
        bytes[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        error = path_ + ": cannot write the WAV file";
        abandon();
        return false;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::close(std::string& error) {
    if (file_ == nullptr) return true;
    std::FILE* file = file_;
    // Cleared first, so a second close, or the destructor's, finds nothing to do.
    file_ = nullptr;
    const auto h = header(rate_, channels_, static_cast<uint32_t>(frames_ * channels_ * 2));
    bool ok = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file) == h.size();
    // fclose stands before && so that it runs even when the header failed; it also reports errors
    // in writing buffered data.
    ok = std::fclose(file) == 0 && ok;
    markFinished(unfinished_);
    unfinished_ = -1;
    if (!ok) {
        error = path_ + ": cannot finish the WAV file";
        removePartialFile(path_);
        return false;
    }
    return true;
}

}  // namespace runner::media
