// Sprite sheets cut into frames, and pictures flipped, turned and scaled.
#include "runner/draw/transform.h"

#include <cmath>
#include <cstdio>

namespace runner {

namespace {

// Builds new pictures from the pixels of others by going through the output and working out which
// source pixel belongs at each place, so colours are copied and not blended. The functions that
// can fail check their arguments and the result's size first, then let sized allocate the output,
// then fill it. Sizes are worked out in long long or double and cast to int after the limit check.
// Because sized overwrites its target, the output of a flip, turn or scale must not be the source
// Image.
std::string sizeText(long long w, long long h) { return std::to_string(w) + " x " + std::to_string(h); }

// Takes long long so that a result too large for int can still be compared and named in the
// message.
bool sideFits(long long w, long long h, const char* what, std::string& error) {
    if (w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide) return true;
    error = std::string(what) + " would be " + sizeText(w, h) + " pixels, more than the " +
            std::to_string(kMaxPictureSide) + " a picture may have either way";
    return false;
}

// assign replaces all former contents, so an Image used before keeps none of its old pixels.
void sized(Image& out, int w, int h, uint32_t fill) {
    out.width = w;
    out.height = h;
    out.pixels.assign(static_cast<size_t>(w) * h, fill);
}

// The angle's cosine and sine, exact for the angles where they are 0 or 1 (30 degrees
// and its kin are as near as doubles go).
void cosSin(double degrees, double& c, double& s) {
    const double r = degrees * (M_PI / 180.0);
    c = std::cos(r);
    s = std::sin(r);
    if (std::fabs(c) < 1e-12) c = 0;
    if (std::fabs(s) < 1e-12) s = 0;
}

}  // namespace

bool cutSheet(const Image& sheet, const SheetLayout& l, std::vector<Image>& frames, std::string& error) {
    frames.clear();
    if (l.width < 1 || l.height < 1) {
        error = "frames must be at least 1 x 1 pixels, not " + sizeText(l.width, l.height);
        return false;
    }
    // Margins and spacing of 0 or more keep the copies inside the sheet, and with frames of at
    // least 1 x 1 each loop step moves forward.
    if (l.margin < 0 || l.spacing < 0) {
        error = "margin and spacing must be 0 or more";
        return false;
    }
    for (long long y = l.margin; y + l.height <= sheet.height; y += l.height + l.spacing) {
        // For a sheet 100 wide with margin 2, spacing 1 and frames 32 wide, x runs 2, 35, 68. The
        // last frame ends exactly at 100 and counts: no margin is asked for on the right or at the
        // bottom.
        for (long long x = l.margin; x + l.width <= sheet.width; x += l.width + l.spacing) {
            Image f;
            sized(f, l.width, l.height, 0);
            for (int row = 0; row < l.height; ++row) {
                const uint32_t* from = sheet.pixels.data() + (y + row) * sheet.width + x;
                std::copy(from, from + l.width, f.pixels.begin() + static_cast<size_t>(row) * l.width);
            }
            frames.push_back(std::move(f));
        }
    }
    if (frames.empty()) {
        error = "no frame of " + sizeText(l.width, l.height) + " (margin " + std::to_string(l.margin) +
                ") fits in a sheet of " + sizeText(sheet.width, sheet.height);
        return false;
    }
    return true;
}

void flipImage(const Image& src, bool h, bool v, Image& out) {
    sized(out, src.width, src.height, 0);
    for (int y = 0; y < src.height; ++y) {
        // In a picture 5 high, row 0 takes row 4 and the middle row stays. With h and v both set
        // the result is a half turn.
        const int fromY = v ? src.height - 1 - y : y;
        for (int x = 0; x < src.width; ++x) {
            const int fromX = h ? src.width - 1 - x : x;
            out.pixels[static_cast<size_t>(y) * src.width + x] = src.pixels[static_cast<size_t>(fromY) * src.width + fromX];
        }
    }
}

bool rotateImage(const Image& src, double degrees, Image& out, std::string& error) {
    if (!std::isfinite(degrees)) {
        error = "the angle must be a number of degrees, not " + std::string(std::isnan(degrees) ? "nan" : "infinite");
        return false;
    }
    const double turned = std::fmod(degrees, 360.0);
    // fmod keeps the sign, so -90 becomes 270 and 450 becomes 90. A tiny negative angle such as
    // -1e-20 rounds to 360 itself and takes the general path, where cosSin snaps the sine to 0 and
    // the picture comes out unchanged.
    const double a = turned < 0 ? turned + 360.0 : turned;
    const int w = src.width, h = src.height;
    if (a == 0 || a == 90 || a == 180 || a == 270) {
        const int quarter = static_cast<int>(a) / 90;
        const int ow = quarter % 2 ? h : w, oh = quarter % 2 ? w : h;
        sized(out, ow, oh, 0);
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                int fx = x, fy = y;  // clockwise: the source pixel that lands on (x, y)
                // For a source 3 wide and 2 high the result is 2 x 3, and its pixel (0, 0) takes
                // source (0, 1): the bottom left corner moves to the top left.
                if (quarter == 1) fx = y, fy = h - 1 - x;
                if (quarter == 2) fx = w - 1 - x, fy = h - 1 - y;
                if (quarter == 3) fx = w - 1 - y, fy = x;
                out.pixels[static_cast<size_t>(y) * ow + x] = src.pixels[static_cast<size_t>(fy) * w + fx];
            }
        }
        return true;
    }
    double c = 0, s = 0;
    cosSin(a, c, s);
    // The box of the turned picture, rounded to whole pixels (a hair's width of floating
    // error must not add a row).
    const double bw = std::fabs(w * c) + std::fabs(h * s), bh = std::fabs(w * s) + std::fabs(h * c);
    // A 100 x 50 picture turned by 30 degrees needs 111.6 x 93.3, so it becomes 112 x 94.
    const long long ow = static_cast<long long>(std::ceil(bw - 1e-9)), oh = static_cast<long long>(std::ceil(bh - 1e-9));
    if (!sideFits(ow, oh, "the turned picture", error)) return false;
    sized(out, static_cast<int>(ow), static_cast<int>(oh), 0xFFFFFF);
    // Each output pixel's centre, turned back (counter-clockwise on the screen) about the
    // centres of both pictures, falls on the source pixel it shows.
    const double ocx = ow / 2.0, ocy = oh / 2.0, scx = w / 2.0, scy = h / 2.0;
    for (long long y = 0; y < oh; ++y) {
        const double dy = y + 0.5 - ocy;
        for (long long x = 0; x < ow; ++x) {
            const double dx = x + 0.5 - ocx;
            const double sx = dx * c + dy * s + scx, sy = -dx * s + dy * c + scy;
            // floor and not a cast: a cast would turn -0.3 into 0 and smear the edge pixels
            // outwards. Points outside the source are skipped and keep the white fill.
            const double fx = std::floor(sx), fy = std::floor(sy);
            if (fx < 0 || fy < 0 || fx >= w || fy >= h) continue;
            out.pixels[static_cast<size_t>(y * ow + x)] =
                src.pixels[static_cast<size_t>(fy) * w + static_cast<size_t>(fx)];
        }
    }
    return true;
}

bool scaleImage(const Image& src, double sx, double sy, Image& out, std::string& error) {
    for (double f : {sx, sy}) {
        if (!std::isfinite(f) || f <= 0) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", f);
            error = std::string("scales must be numbers above 0, not ") +
                    (std::isnan(f) ? "nan" : std::isinf(f) ? "infinite" : value);
            return false;
        }
    }
    const double fw = std::round(src.width * sx), fh = std::round(src.height * sy);
    // Compared as doubles, since a huge scale would not fit an int. fmin caps the sizes, infinity
    // included, so that the casts for the message stay defined.
    if (fw > kMaxPictureSide || fh > kMaxPictureSide) {
        error = "the scaled picture would be " + std::to_string(static_cast<long long>(std::fmin(fw, 1e15))) + " x " +
                std::to_string(static_cast<long long>(std::fmin(fh, 1e15))) + " pixels, more than the " +
                std::to_string(kMaxPictureSide) + " a picture may have either way";
        return false;
    }
    const int ow = std::max(1, static_cast<int>(fw)), oh = std::max(1, static_cast<int>(fh));
    sized(out, ow, oh, 0);
    for (int y = 0; y < oh; ++y) {
        // The row centre in whole numbers, free of rounding error. From 4 rows to 2, y = 0 and 1
        // take rows 1 and 3; from 2 rows to 4, the rows taken are 0, 0, 1, 1. The result stays
        // below src.height, because 2y + 1 is less than 2 * oh.
        const int64_t fy = (int64_t{2} * y + 1) * src.height / (int64_t{2} * oh);
        for (int x = 0; x < ow; ++x) {
            const int64_t fx = (int64_t{2} * x + 1) * src.width / (int64_t{2} * ow);
            out.pixels[static_cast<size_t>(y) * ow + x] = src.pixels[static_cast<size_t>(fy * src.width + fx)];
        }
    }
    return true;
}

}  // namespace runner
