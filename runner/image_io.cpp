/*
 * Converts between PNG files and arrays of 32-bit pixels, and writes animated GIFs a frame at a
 * time. Each PNG entry point owns its FILE and byte buffer and hands them to a helper that makes
 * the libpng calls; a libpng error jumps back into that helper, which frees its structures and
 * returns false. The GIF writer keeps the giflib handle, the frame size and a running clock
 * between calls, so it must be opened before frames are added, and closing it completes the file.
 * Failures come back as false with a text in error.
 */
#include "runner/image_io.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <unistd.h>

namespace runner {

namespace {

// Filled by pngError and read after the jump. It is a plain array because longjmp runs no
// destructors; an empty message means libpng gave no reason.
struct PngFailure {
    char message[256] = "";
};

// libpng requires that an error handler does not return, so this saves the text, cut to 255
// characters, and jumps to the setjmp of the helper that is running.
void pngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped on purpose; without a handler libpng would print them to stderr.
void pngWarning(png_structp, png_const_charp) {}

// The libpng calls live in functions of plain C data only: its errors longjmp.
bool readPngRows(std::FILE* file, PngFailure& failure, png_uint_32& width, png_uint_32& height,
                 std::vector<uint8_t>& rgba) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // On the heap, with the pointer set before setjmp and not changed after it, so that the error
    // branch can still delete it once a jump has skipped the rest of the function.
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    // Entered either directly, when info could not be made, or by a jump from a later libpng
    // error. Both leave through the same cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        delete rows;
        if (failure.message[0] == '\0') std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Checked before anything is allocated from the header's numbers. 8192 x 4096 is exactly 2^25
    // pixels and passes, needing 128 MiB of RGBA; 8192 x 8192 passes the side limits but fails on
    // the product.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || uint64_t{width} * height > (uint64_t{1} << 25)) {
        std::snprintf(failure.message, sizeof failure.message, "unsupported size %u x %u", width, height);
        png_longjmp(png, 1);
    }
    // These conversions bring every colour type to 8-bit RGBA: palettes, low bit depths and
    // transparency chunks are expanded, 16-bit samples cut to 8, grey spread to RGB, and a missing
    // alpha filled in as opaque. The buffer below relies on it, with 4 bytes for each pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the conversions and come before the rows are read, since it makes them take
    // effect.
    png_read_update_info(png, info);
    rgba.resize(static_cast<size_t>(width) * height * 4);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows->data());
    // Reads on to the end of the file's chunks, so damage after the last row also fails the load.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return true;
}

// Expects rows packed without padding, 3 bytes a pixel. It can return false with an empty message
// when libpng's structures cannot be created, which savePng allows for.
bool writePngRows(std::FILE* file, PngFailure& failure, const uint8_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The image is assigned only after the whole file has decoded, so a failed load leaves out as it
// was.
bool loadPng(const std::string& path, Image& out, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        error = path + ": not a PNG file";
        return false;
    }
    // The signature check consumed 8 bytes, and readPngRows lets libpng read the signature itself.
    std::rewind(file);
    PngFailure failure;
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const bool ok = readPngRows(file, failure, width, height, rgba);
    std::fclose(file);
    if (!ok) {
        error = path + ": corrupt PNG (" + failure.message + ")";
        return false;
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Alpha only selects and is never blended: 127 gives white, 128 keeps the full colour.
        // Bytes 12 34 56 (hex) become 0x00123456.
        out.pixels[i] = p[3] < 128 ? 0x00FFFFFFu : (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    return true;
}

// Writes 24-bit RGB; the top byte of each pixel is ignored.
bool savePng(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    PngFailure failure;
    const bool ok = writePngRows(file, failure, rgb.data(), width, height);
    // Buffered bytes may reach the disk only here, so a failed fclose counts as a failed save even
    // when libpng was content.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        error = path + ": cannot write the PNG" + (failure.message[0] ? std::string(" (") + failure.message + ")" : "");
        return false;
    }
    return true;
}

// GIF ------------------------------------------------------------------------------------

struct GifWriter::State {
    // Null while no file is open; close and the destructor go by this.
    GifFileType* gif = nullptr;
    int width = 0, height = 0;
    int64_t shownMs = 0;  // time shown so far, as the frames' delays asked
    int64_t writtenCs = 0;  // the same, as written in 1/100 s
    // Kept between frames so that its memory is reused.
    std::vector<GifByteType> indices;
};

namespace {

// The fixed cube for frames of more than 256 colours: 6 reds, 7 greens, 6 blues.
constexpr int kCubeR = 6, kCubeG = 7, kCubeB = 6;

// Nearest of the evenly spaced levels 0 to levels - 1. With 6 levels, 127 gives 762 / 255 = 2 and
// 128 gives 767 / 255 = 3.
uint8_t cubeLevel(uint8_t v, int levels) { return static_cast<uint8_t>((v * (levels - 1) + 127) / 255); }

// GifErrorString returns null for codes it does not know, hence the numeric fallback.
std::string gifReason(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

}  // namespace

GifWriter::GifWriter() : state_(std::make_unique<State>()) {}

// Closes a file still open but loses any error, so a caller who needs to know whether the GIF was
// completed calls close first.
GifWriter::~GifWriter() {
    std::string ignored;
    if (state_->gif != nullptr) close(ignored);
}

bool GifWriter::open(const std::string& path, int width, int height, std::string& error) {
    // Opened here rather than by giflib, so the file gets the usual permissions.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    int code = 0;
    // giflib gets a duplicate descriptor of its own, which stays open when the FILE is closed on
    // the next line.
    state_->gif = EGifOpenFileHandle(dup(fileno(file)), &code);
    std::fclose(file);
    if (state_->gif == nullptr) {
        error = path + ": cannot write the GIF (" + gifReason(code) + ")";
        return false;
    }
    state_->width = width;
    state_->height = height;
    // The version is part of the header that EGifPutScreenDesc writes, so it is set first. No
    // global palette is given because each frame brings its own.
    EGifSetGifVersion(state_->gif, true);
    if (EGifPutScreenDesc(state_->gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
        error = path + ": cannot write the GIF (" + gifReason(state_->gif->Error) + ")";
        return false;
    }
    // Loop for ever (the NETSCAPE2.0 application extension).
    static const GifByteType loop[] = {1, 0, 0};
    // Sub-block id 1 with a 16-bit count of 0 means endless repetition. It goes after the screen
    // descriptor and ahead of the first frame.
    if (EGifPutExtensionLeader(state_->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(state_->gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(state_->gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(state_->gif) == GIF_ERROR) {
        error = path + ": cannot write the GIF (" + gifReason(state_->gif->Error) + ")";
        return false;
    }
    return true;
}

// Reads width * height pixels, the size given to open. It picks a palette, turns pixels into
// indices, then writes the delay, the image header and the rows.
bool GifWriter::addFrame(const uint32_t* pixels, int delayMs, std::string& error) {
    State& s = *state_;
    const size_t count = static_cast<size_t>(s.width) * s.height;
    s.indices.resize(count);

    // An exact palette while the frame has few enough colours.
    std::vector<GifColorType> palette;
    std::unordered_map<uint32_t, uint8_t> index;
    bool exact = true;
    // No masked pixel can equal this start value, so the first pixel always takes the lookup.
    uint32_t lastColour = 0xFFFFFFFFu;  // runs of one colour skip the lookup
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < count && exact; ++i) {
        const uint32_t c = pixels[i] & 0x00FFFFFFu;
        if (c == lastColour) {
            s.indices[i] = lastIndex;
            continue;
        }
        auto it = index.find(c);
        if (it == index.end()) {
            // A 257th colour ends the attempt; until then indices stay within 0 to 255 and fit a
            // byte.
            if (palette.size() == 256) {
                exact = false;
                break;
            }
            it = index.emplace(c, static_cast<uint8_t>(palette.size())).first;
            palette.push_back(GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                           static_cast<GifByteType>(c)});
        }
        s.indices[i] = it->second;
        lastColour = c;
        lastIndex = it->second;
    }
    if (!exact) {
        // Indices found so far refer to the abandoned palette, so every pixel is mapped again. The
        // nesting order of the loops must match the index formula: 0xFF8000 has levels 5, 3, 0 and
        // gets (5 * 7 + 3) * 6 + 0 = 228. The largest index is 251.
        palette.clear();
        for (int r = 0; r < kCubeR; ++r)
            for (int g = 0; g < kCubeG; ++g)
                for (int b = 0; b < kCubeB; ++b)
                    palette.push_back(GifColorType{static_cast<GifByteType>(r * 255 / (kCubeR - 1)),
                                                   static_cast<GifByteType>(g * 255 / (kCubeG - 1)),
                                                   static_cast<GifByteType>(b * 255 / (kCubeB - 1))});
        for (size_t i = 0; i < count; ++i) {
            const uint32_t c = pixels[i];
            s.indices[i] = static_cast<GifByteType>(
                (cubeLevel(static_cast<uint8_t>(c >> 16), kCubeR) * kCubeG + cubeLevel(static_cast<uint8_t>(c >> 8), kCubeG)) *
                    kCubeB +
                cubeLevel(static_cast<uint8_t>(c), kCubeB));
        }
    }
    // GIF palettes hold a power of two entries, at least 2: 5 colours take 3 bits and are padded
    // with black to 8, and the cube's 252 are padded to 256.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
    palette.resize(size_t{1} << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(1 << bits, palette.data());
    if (map == nullptr) {
        error = "out of memory for a GIF palette";
        return false;
    }

    s.shownMs += std::max(delayMs, 0);
    // Rounding the total rather than each delay keeps errors from adding up: three frames of 16 ms
    // are written as 2, 1 and 2, together 5 for 48 ms. The delay field has 16 bits, so time beyond
    // 65535 carries into later frames.
    const int64_t targetCs = (s.shownMs + 5) / 10;
    const int delayCs = static_cast<int>(std::clamp<int64_t>(targetCs - s.writtenCs, 0, 65535));
    s.writtenCs += delayCs;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delayCs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);

    // The control extension applies to the image that follows it, so it is written first. After a
    // failure the remaining calls are skipped.
    bool ok = EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
              EGifPutImageDesc(s.gif, 0, 0, s.width, s.height, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < s.height; ++y) {
        ok = EGifPutLine(s.gif, s.indices.data() + static_cast<size_t>(y) * s.width, s.width) != GIF_ERROR;
    }
    // giflib keeps its own copy of the palette, so this one is freed on success and failure alike.
    GifFreeMapObject(map);
    if (!ok) {
        error = "cannot write a GIF frame (" + gifReason(s.gif->Error) + ")";
        return false;
    }
    ++frames_;
    return true;
}

// Returns true when nothing is open, so a second call does no harm. The handle is cleared before
// the result is checked, which keeps the destructor from closing it again.
bool GifWriter::close(std::string& error) {
    if (state_->gif == nullptr) return true;
    int code = 0;
    const int result = EGifCloseFile(state_->gif, &code);
    state_->gif = nullptr;
    if (result == GIF_ERROR) {
        error = "cannot finish the GIF (" + gifReason(code) + ")";
        return false;
    }
    return true;
}

}  // namespace runner
