// Tests of reading PNG files: the sizes a picture may have.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "runner/draw/image_io.h"
#include "tests/runner/harness.h"

namespace {

// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320), bit by bit.
uint32_t crcOf(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int s : {24, 16, 8, 0}) out.push_back(uint8_t(v >> s));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putWord(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putWord(out, crcOf(body));
}

// A PNG that declares an 8-bit RGB picture of this size and holds no pixels: a reader
// that takes the size goes on to find the pixels missing.
std::string headerOnlyPng(const runner_test::Workspace& w, uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putWord(header, width);
    putWord(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", {});
    putChunk(png, "IEND", {});
    const std::string path = w.path("p" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

}  // namespace

// At most 8192 on a side and 2^25 pixels in all; a size past either is refused by name
// before any pixel memory is taken.
TEST(ImageIo, PicturesPastTheSizeLimitsAreRefusedByTheirSize) {
    runner_test::Workspace w;
    struct Case {
        uint32_t width, height;
        bool refused;
    } cases[] = {
        {8193, 1, true}, {1, 8193, true}, {8192, 4097, true}, {4097, 8192, true},
        {8192, 4096, false}, {4096, 8192, false}, {8192, 1, false}, {1, 8192, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        runner::Image image;
        std::string error;
        EXPECT_FALSE(runner::loadPng(headerOnlyPng(w, c.width, c.height), image, error)) << "no pixels in the file";
        const std::string sizeText = "unsupported size " + std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(error.find(sizeText) != std::string::npos, c.refused) << error;
    }
}
