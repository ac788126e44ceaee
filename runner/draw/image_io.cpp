// Pictures in and out through libpng.
#include "runner/draw/image_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "runner/media/unfinished_files.h"

namespace runner {

namespace {

// Reads PNG files into 32-bit pixels and writes such pixels back as plain RGB. Both directions run
// alike: the public function opens the file, hands it with a PngFailure to a row function, closes
// it, then turns a failure into an error that names the path. When libpng gives up, pngError
// stores its text in that PngFailure and jumps back to the row function's setjmp. loadPng is
// loadPngWithAlpha plus a pass that reduces alpha to pure white or the bare colour.
struct PngFailure {
    char message[256] = "";
};

void pngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    // The text is copied, cut to 255 characters if longer, because the message need not outlive
    // the jump below.
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// By default libpng prints warnings on stderr; here they are dropped and the work goes on.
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
    // Held through a plain pointer because a longjmp runs no destructors. It is set before setjmp
    // and not changed afterwards, so the error branch can still delete it.
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        delete rows;
        // The message is still empty when the info struct could not be made, since that failure
        // does not pass through pngError.
        if (failure.message[0] == '\0') std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Checked before any pixel memory is taken. Both limits count: 8192 x 4096 is exactly 2^25
    // pixels and passes, 8192 x 4097 does not. The jump reuses the cleanup above, which keeps the
    // message already set.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || uint64_t{width} * height > (uint64_t{1} << 25)) {
        std::snprintf(failure.message, sizeof failure.message, "unsupported size %u x %u", width, height);
        png_longjmp(png, 1);
    }
    // These conversions together give four 8-bit samples a pixel, R, G, B, A, whatever the file
    // holds; 0xFF is added where it has no alpha. The buffer and row pointers below count on width
    // * 4 bytes a row.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.resize(static_cast<size_t>(width) * height * 4);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    return true;
}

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

bool loadPngWithAlpha(const std::string& path, Image& out, std::string& error) {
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
    // libpng was not told that the signature has been read, so it must find those eight bytes
    // again.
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
        out.pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    return true;
}

bool loadPng(const std::string& path, Image& out, std::string& error) {
    if (!loadPngWithAlpha(path, out, error)) return false;
    // Alpha 127 gives white, alpha 128 keeps the colour: 0x7F112233 becomes 0x00FFFFFF and
    // 0x80112233 becomes 0x00112233.
    for (uint32_t& p : out.pixels) p = (p >> 24) < 128 ? 0x00FFFFFFu : (p & 0x00FFFFFFu);
    return true;
}

bool savePng(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // The top byte of each pixel is ignored, so no alpha reaches the file.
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
    // Buffered bytes may first reach the disk in fclose, so its result decides success as much as
    // libpng's does.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        error = path + ": cannot write the PNG" + (failure.message[0] ? std::string(" (") + failure.message + ")" : "");
        media::removePartialFile(path);
        return false;
    }
    return true;
}

}  // namespace runner
