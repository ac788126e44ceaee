// Runs spritehost as a user would: a scene file, options, and what it printed.
#pragma once

#include <gif_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/draw/image_io.h"

namespace runner_test {

// Drives the spritehost program from a test and reads back what it left behind. A Workspace holds
// the scene and output files, its run() turns the arguments into a shell command and returns an
// Outcome, and png() and decodeGif() turn image files into pixels to compare. The files go with
// the Workspace, so read them while it lives.
struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out, err;
};

// Within single quotes the shell takes every character literally except the quote itself, which
// has to close, be escaped and reopen: it's becomes 'it'\''s'.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A private folder per test for scenes and outputs.
class Workspace {
public:
    Workspace() {
        char tmpl[] = "/tmp/spritehost-test-XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array.
        dir_ = mkdtemp(tmpl);
    }
    ~Workspace() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before its path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return path(name);
    }

    // spritehost with these arguments (each quoted), run with a time limit.
    Outcome run(const std::vector<std::string>& args, const std::string& env = "", int timeoutSeconds = 120) const {
        // env stays unquoted so that the shell reads NAME=value as an assignment. At the limit
        // timeout sends TERM, and KILL five seconds later.
        std::string cmd = env + " timeout -k 5 " + std::to_string(timeoutSeconds) + " " + quote(SS_SPRITEHOST);
        for (const std::string& a : args) cmd += " " + quote(a);
        const std::string out = path(".stdout"), err = path(".stderr");
        cmd += " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
        const int raw = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        o.out = slurp(out);
        o.err = slurp(err);
        return o;
    }

private:
    std::filesystem::path dir_;
};

// The frames the summary says a GIF took, those written and those merged into them
// ("wrote PATH (K frames, W x H), M more merged ..."); -1 when it names no such GIF.
inline long gifFramesTaken(const std::string& out, const std::string& path) {
    const size_t at = out.find("wrote " + path + " (");
    if (at == std::string::npos) return -1;
    const char* p = out.c_str() + at + 7 + path.size() + 1;
    long taken = std::strtol(p, nullptr, 10);
    const size_t line = out.find('\n', at);
    const size_t merged = out.find("), ", at);
    if (merged != std::string::npos && merged < line) taken += std::strtol(out.c_str() + merged + 3, nullptr, 10);
    return taken;
}

inline runner::Image png(const std::string& path) {
    runner::Image image;
    std::string error;
    // A failed load shows up as a 0x0 image, so check the size before calling at(), which does no
    // bounds check.
    if (!runner::loadPng(path, image, error)) image.width = image.height = 0;
    return image;
}

inline uint32_t at(const runner::Image& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// An animated GIF decoded: every frame as full 0x00RRGGBB pixels, with its delay.
struct Gif {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<int> delaysCs;
};

inline bool decodeGif(const std::string& path, Gif& gif) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) return false;
    if (DGifSlurp(file) != GIF_OK) {
        DGifCloseFile(file, &error);
        return false;
    }
    gif.width = file->SWidth;
    gif.height = file->SHeight;
    // One canvas serves all frames: pixels a frame skips as transparent or doesn't cover keep
    // their earlier colour.
    std::vector<uint32_t> canvas(static_cast<size_t>(gif.width) * gif.height, 0);
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
        GraphicsControlBlock gcb{};
        // Without a control extension the frame gets delay 0 and transparent index -1, which no
        // pixel matches.
        DGifSavedExtensionToGCB(file, i, &gcb);
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == gcb.TransparentColor || map == nullptr) continue;
                const GifColorType c = map->Colors[index];
                // Frames may cover only part of the canvas: at width 200, Left 10 and Top 5, pixel
                // (3, 2) lands at 7 * 200 + 13 = 1413.
                canvas[static_cast<size_t>(d.Top + y) * gif.width + d.Left + x] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        }
        gif.frames.push_back(canvas);
        gif.delaysCs.push_back(gcb.DelayTime);
    }
    DGifCloseFile(file, &error);
    return true;
}

}  // namespace runner_test
