// Fuzzer: the runner's PNG loader on corrupt and hostile files.
//
// The runner's PNG loader on corrupt and hostile files: every input either loads into a
// picture whose pixel count matches its size or is refused with a reason; nothing crashes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/draw/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string kPath = "/tmp/ss_png_fuzz_" + std::to_string(getpid()) + ".png";
    FILE* f = std::fopen(kPath.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    runner::Image image;
    std::string error;
    if (runner::loadPng(kPath, image, error)) {
        if (image.width < 1 || image.height < 1 || image.pixels.size() != size_t(image.width) * size_t(image.height)) {
            std::fprintf(stderr, "png_fuzzer: loaded %dx%d with %zu pixels\n", image.width, image.height, image.pixels.size());
            std::abort();
        }
    } else if (error.empty()) {
        std::fprintf(stderr, "png_fuzzer: refused without a reason\n");
        std::abort();
    }
    return 0;
}
