// Animated GIF writing: each frame's palette, and the frames written through giflib.
//
// Exact palettes for frames of few colours, libimagequant's palette and dithering for rich
// ones, one palette kept across frames while it fits.
#include "runner/media/gif_writer.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "runner/media/unfinished_files.h"

namespace runner::media {

namespace {

// A palette made for one rich frame serves a later one while remapping that one errs by
// at most this much more (mean squared error, 0-255 per channel) than its own frame did.
constexpr double kReuseFactor = 1.5, kReuseSlack = 2.0;

std::string gifReason(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

// libimagequant's objects, freed in the one place.
struct LiqImage {
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~LiqImage() {
        if (result != nullptr) liq_result_destroy(result);
        if (image != nullptr) liq_image_destroy(image);
    }
};

}  // namespace

struct GifWriter::State {
    std::string path;  // what every error names
    int unfinished = -1;  // its slot in the list of files not yet whole
    GifFileType* gif = nullptr;
    int width = 0, height = 0;
    int64_t shownMs = 0;    // time shown so far, as the frames' delays asked
    int64_t writtenCs = 0;  // the same, as written in 1/100 s
    std::vector<GifByteType> indices;
    liq_attr* attr = nullptr;
    std::vector<uint8_t> rgba;        // the rich frame, as libimagequant takes it
    liq_result* keptResult = nullptr;  // the palette rich frames share, null before the first
    double keptError = 0;              // its error on the frame it was made for

    // Closes and removes the file after a failure: the frames before it, without the
    // trailer, would show as a shorter animation that looks whole.
    void abandon() {
        if (gif != nullptr) {
            int code = 0;
            EGifCloseFile(gif, &code);
            gif = nullptr;
        }
        if (!path.empty()) removePartialFile(path);
    }

    // Speed 8 of 10 picks a palette about four times faster than the default 4, with
    // nearly the same error on gradients.
    State() : attr(liq_attr_create()) {
        if (attr != nullptr) liq_set_speed(attr, 8);
    }

    // An exact palette and the indices while the frame has at most 256 colours.
    bool exactPalette(const uint32_t* pixels, std::vector<GifColorType>& palette) {
        const size_t count = indices.size();
        std::unordered_map<uint32_t, uint8_t> index;
        uint32_t lastColour = 0xFFFFFFFFu;  // runs of one colour skip the lookup
        uint8_t lastIndex = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t c = pixels[i] & 0x00FFFFFFu;
            if (c == lastColour) {
                indices[i] = lastIndex;
                continue;
            }
            auto it = index.find(c);
            if (it == index.end()) {
                if (palette.size() == 256) return false;
                it = index.emplace(c, static_cast<uint8_t>(palette.size())).first;
                palette.push_back(GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                               static_cast<GifByteType>(c)});
            }
            indices[i] = it->second;
            lastColour = c;
            lastIndex = it->second;
        }
        return true;
    }

    ~State() {
        markFinished(unfinished);
        if (keptResult != nullptr) liq_result_destroy(keptResult);
        if (attr != nullptr) liq_attr_destroy(attr);
    }

    // A palette of up to 256 colours for the frame in rgba, kept as a result of exactly
    // those colours: libimagequant leaves fixed colours as they are when it remaps.
    bool makePalette() {
        std::vector<liq_color> colours;
        {
            LiqImage q;
            q.image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
            if (q.image == nullptr || liq_set_max_colors(attr, 256) != LIQ_OK ||
                liq_image_quantize(q.image, attr, &q.result) != LIQ_OK)
                return false;
            const liq_palette* p = liq_get_palette(q.result);
            colours.assign(p->entries, p->entries + p->count);
        }
        LiqImage q;
        q.image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
        if (q.image == nullptr) return false;
        for (const liq_color& c : colours) {
            if (liq_image_add_fixed_color(q.image, c) != LIQ_OK) return false;
        }
        if (liq_set_max_colors(attr, static_cast<int>(colours.size())) != LIQ_OK ||
            liq_image_quantize(q.image, attr, &q.result) != LIQ_OK || liq_set_dithering_level(q.result, 1.0f) != LIQ_OK)
            return false;
        if (keptResult != nullptr) liq_result_destroy(keptResult);
        keptResult = q.result;
        q.result = nullptr;
        return true;
    }

    // rgba dithered into indices with the kept palette; its mean squared error. The same
    // palette gives the same indices wherever the frame is the same, above and left of
    // any change, so still parts of a scene stay still.
    bool remap(double& mse) {
        LiqImage q;
        q.image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
        if (q.image == nullptr || liq_write_remapped_image(keptResult, q.image, indices.data(), indices.size()) != LIQ_OK)
            return false;
        const liq_palette* p = liq_get_palette(keptResult);
        double sum = 0;
        for (size_t i = 0; i < indices.size(); ++i) {
            const liq_color& c = p->entries[indices[i]];
            const double dr = c.r - rgba[i * 4], dg = c.g - rgba[i * 4 + 1], db = c.b - rgba[i * 4 + 2];
            sum += dr * dr + dg * dg + db * db;
        }
        mse = sum / (3.0 * static_cast<double>(indices.size()));
        return true;
    }

    bool quantisedPalette(const uint32_t* pixels, std::vector<GifColorType>& palette, bool& madeOne) {
        rgba.resize(indices.size() * 4);
        for (size_t i = 0; i < indices.size(); ++i) {
            rgba[i * 4] = static_cast<uint8_t>(pixels[i] >> 16);
            rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
            rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
            rgba[i * 4 + 3] = 0xFF;
        }
        double mse = 0;
        madeOne = keptResult == nullptr || !remap(mse) || mse > keptError * kReuseFactor + kReuseSlack;
        if (madeOne) {
            if (!makePalette() || !remap(mse)) return false;
            keptError = mse;
        }
        const liq_palette* p = liq_get_palette(keptResult);
        for (unsigned k = 0; k < p->count; ++k) palette.push_back(GifColorType{p->entries[k].r, p->entries[k].g, p->entries[k].b});
        return true;
    }
};

GifWriter::GifWriter() : state_(std::make_unique<State>()) {}

GifWriter::~GifWriter() {
    std::string ignored;
    if (state_->gif != nullptr) close(ignored);
}

bool GifWriter::open(const std::string& path, int width, int height, std::string& error) {
    if (state_->attr == nullptr) {
        error = "out of memory for libimagequant";
        return false;
    }
    // Opened here rather than by giflib, so the file gets the usual permissions.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    int code = 0;
    state_->path = path;
    state_->gif = EGifOpenFileHandle(dup(fileno(file)), &code);
    std::fclose(file);
    if (state_->gif == nullptr) {
        error = path + ": cannot write the GIF (" + gifReason(code) + ")";
        state_->abandon();
        return false;
    }
    state_->unfinished = markUnfinished(path);
    state_->width = width;
    state_->height = height;
    EGifSetGifVersion(state_->gif, true);
    if (EGifPutScreenDesc(state_->gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
        error = path + ": cannot write the GIF (" + gifReason(state_->gif->Error) + ")";
        state_->abandon();
        return false;
    }
    // Loop for ever (the NETSCAPE2.0 application extension).
    static const GifByteType kLoop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(state_->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(state_->gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(state_->gif, 3, kLoop) == GIF_ERROR || EGifPutExtensionTrailer(state_->gif) == GIF_ERROR) {
        error = path + ": cannot write the GIF (" + gifReason(state_->gif->Error) + ")";
        state_->abandon();
        return false;
    }
    return true;
}

bool GifWriter::addFrame(const uint32_t* pixels, int delayMs, std::string& error) {
    State& s = *state_;
    if (s.gif == nullptr) {
        error = s.path + ": the GIF is not open";  // never opened, or given up after a failure
        return false;
    }
    s.indices.resize(static_cast<size_t>(s.width) * s.height);
    std::vector<GifColorType> palette;
    if (!s.exactPalette(pixels, palette)) {
        palette.clear();
        bool madeOne = false;
        if (!s.quantisedPalette(pixels, palette, madeOne)) {
            error = s.path + ": cannot quantise a GIF frame (libimagequant failed)";
            s.abandon();
            return false;
        }
        palettesMade_ += madeOne;
    }
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
    palette.resize(size_t{1} << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(1 << bits, palette.data());
    if (map == nullptr) {
        error = s.path + ": out of memory for a GIF palette";
        s.abandon();
        return false;
    }

    const int delayCs = std::clamp(delayCsFor(delayMs), kMinDelayCs, 65535);
    s.shownMs += std::max(delayMs, 0);
    s.writtenCs += delayCs;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delayCs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);

    bool ok = EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
              EGifPutImageDesc(s.gif, 0, 0, s.width, s.height, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < s.height; ++y) {
        ok = EGifPutLine(s.gif, s.indices.data() + static_cast<size_t>(y) * s.width, s.width) != GIF_ERROR;
    }
    GifFreeMapObject(map);
    if (!ok) {
        error = s.path + ": cannot write a GIF frame (" + gifReason(s.gif->Error) + ")";
        s.abandon();
        return false;
    }
    ++frames_;
    return true;
}

int GifWriter::delayCsFor(int delayMs) const {
    const State& s = *state_;
    const int64_t targetCs = (s.shownMs + std::max(delayMs, 0) + 5) / 10;
    return static_cast<int>(std::clamp<int64_t>(targetCs - s.writtenCs, 0, 65535));
}

bool GifWriter::close(std::string& error) {
    if (state_->gif == nullptr) return true;
    int code = 0;
    const int result = EGifCloseFile(state_->gif, &code);
    state_->gif = nullptr;
    markFinished(state_->unfinished);
    state_->unfinished = -1;
    if (result == GIF_ERROR) {
        error = state_->path + ": cannot finish the GIF (" + gifReason(code) + ")";
        state_->abandon();
        return false;
    }
    return true;
}

}  // namespace runner::media
