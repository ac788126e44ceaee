// Replay files and frame CRC files: their text, read and written.
#include "runner/replay/replay_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace runner::replay {

namespace {

// Turns a recorded run and a list of frame checksums into text and reads both back, checking them
// strictly. Each reader loads the whole file, splits it into lines, checks the header and then
// goes down the lines, stopping at the first bad one with its path and line number. A replay ends
// with a CRC of its own text, so the reader keeps a byte offset beside the lines. crcOf takes the
// CRC so far and continues it, which lets frameCrc hash a picture row by row. writeWhole puts a
// finished text on disk.
uint32_t crcOf(const void* data, size_t bytes, uint32_t crc = 0) {
    const auto* p = static_cast<const Bytef*>(data);
    while (bytes > 0) {  // zlib takes 32-bit lengths
        const uInt n = bytes > (1u << 30) ? (1u << 30) : static_cast<uInt>(bytes);
        crc = static_cast<uint32_t>(crc32(crc, p, n));
        p += n;
        bytes -= n;
    }
    return crc;
}

std::string hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// Exactly eight characters are required, the form hex8 writes, so the value fits 32 bits.
bool hexOf(const std::string& word, uint32_t& out) {
    if (word.size() != 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str(), &end, 16);
    if (*end != 0) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool longOf(const std::string& word, long low, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it after a success, so a leftover value
    // would fail a good number.
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || errno != 0 || v < low) return false;
    out = v;
    return true;
}

bool slurp(const std::string& path, std::string& text, std::string& error) {
    // Opened as binary so that the bytes, and the offsets counted in them, are those of the file
    // on every platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// The first line (without its end) and the rest split into lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A newline at the very end starts no further line: "a\n\nb\n" gives "a", an empty line and
    // "b". Empty lines are kept, so an index still tells the line number.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// "NAME: is a ..." for a first line that is not "spritehost KIND VERSION".
bool checkHeader(const std::string& path, const std::string& line, const std::string& kind, int version,
                 const std::string& what, std::string& error) {
    const std::string want = "spritehost " + kind + " ";
    if (line.rfind(want, 0) != 0) {
        error = path + ": not " + what + " (its first line should be \"" + want + std::to_string(version) + "\")";
        return false;
    }
    long v = 0;
    // The rest of the line must be one whole number: "spritehost replay 1x" is taken for a header
    // without a version.
    if (!longOf(line.substr(want.size()), 0, v)) {
        error = path + ": its first line \"" + line + "\" names no version";
        return false;
    }
    if (v != version) {
        error = path + ": " + what + " of version " + std::to_string(v) + "; this spritehost reads version " +
                std::to_string(version) + " only";
        return false;
    }
    return true;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

}  // namespace

std::string replayText(const Replay& r) {
    std::string t = "spritehost replay " + std::to_string(kReplayVersion) + "\n";
    std::string scene = r.scene;  // one line whatever the file's name holds
    // A newline in the name would start a line of its own and be read as an event. The cast
    // matters where char is signed: bytes from 0x80 up would be negative and turn into '?',
    // spoiling UTF-8 names.
    for (char& c : scene) c = static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    t += "scene " + scene + "\n";
    t += "seed " + std::to_string(r.seed) + "\n";
    // Runs through the events once, side by side with the frames, so the events must already be in
    // frame order.
    size_t next = 0;
    for (long f = 1; f <= r.frames; ++f) {
        // An event stamped earlier than f is written under f: one with frame 0 lands on frame 1,
        // the lowest number the reader takes. Events after the last frame are not written.
        for (; next < r.events.size() && r.events[next].frame <= f; ++next) {
            t += std::to_string(f) + " " + eventText(r.events[next].event) + "\n";
        }
        if (static_cast<size_t>(f) <= r.frameTimes.size()) {
            const size_t i = static_cast<size_t>(f) - 1;
            // Without a poll time the frame's own time stands in, which meets the reader's rule
            // that POLLED is at most MS.
            t += std::to_string(f) + " time " + std::to_string(r.frameTimes[i]) + " " +
                 std::to_string(i < r.pollTimes.size() ? r.pollTimes[i] : r.frameTimes[i]) + "\n";
        }
    }
    t += "end " + std::to_string(r.frames) + " crc ";
    // Hashed after the start of the end line was added, so the CRC guards the frame count too.
    t += hex8(crcOf(t.data(), t.size())) + "\n";
    return t;
}

// One pass over the lines, with the end line closing the replay. out is reset once the file is
// read and filled as lines are accepted, so after a later failure it may hold part of a replay;
// use it only when this returns true.
bool readReplay(const std::string& path, Replay& out, std::string& error) {
    std::string text;
    if (!slurp(path, text, error)) return false;
    out = Replay{};
    const std::vector<std::string> lines = linesOf(text);
    if (lines.empty() || !checkHeader(path, lines[0], "replay", kReplayVersion, "a replay", error)) {
        if (lines.empty()) error = path + ": empty, not a replay";
        return false;
    }
    // Each line passed before the end line, blank and comment lines included, must add its length
    // and one for the newline, or the CRC below would cover the wrong bytes.
    size_t offset = lines[0].size() + 1;  // of the line being read, in the text
    bool ended = false;
    long lastFrame = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string at = path + ":" + std::to_string(i + 1) + ": ";
        const std::vector<std::string> w = wordsOf(line);
        // Blank lines may follow the end line, but nothing else, not even a # comment.
        if (ended) {
            if (!w.empty()) {
                error = at + "text after the end line";
                return false;
            }
            continue;
        }
        if (w.empty() || w[0][0] == '#') {
            offset += line.size() + 1;
            continue;
        }
        if (w[0] == "scene") {
            // Cut from the line itself, not from the split words, so spaces inside a name survive:
            // "scene my  demo" keeps both of them.
            const size_t name = line.find_first_not_of(' ', line.find("scene") + 5);
            out.scene = name == std::string::npos ? "" : line.substr(name);
        } else if (w[0] == "seed") {
            long seed = 0;
            if (w.size() != 2 || !longOf(w[1], 0, seed) || seed > 0xFFFFFFFFL) {
                error = at + "a seed is \"seed N\", N from 0 to 4294967295";
                return false;
            }
            out.seed = static_cast<uint32_t>(seed);
        } else if (w[0] == "end") {
            long frames = 0;
            uint32_t crc = 0;
            if (w.size() != 4 || !longOf(w[1], 0, frames) || w[2] != "crc" || !hexOf(w[3], crc)) {
                error = at + "the end line is \"end FRAMES crc XXXXXXXX\"";
                return false;
            }
            // The CRC covers the text as written, line ends included, up to its own digits.
            const size_t covered = offset + line.rfind(w[3]);
            // For "end 300 crc " the covered bytes reach 12 past the start of the line, just where
            // replayText stood when it hashed.
            if (crcOf(text.data(), covered) != crc) {
                error = path + ": damaged: its end line's CRC " + w[3] + " is not that of the text before it (" +
                        hex8(crcOf(text.data(), covered)) + ")";
                return false;
            }
            // More frames than the last event's are fine, since a run may end without input; fewer
            // would contradict the lines read. With an event at frame 7, "end 5" is refused.
            if (frames < lastFrame || frames < static_cast<long>(out.frameTimes.size())) {
                error = at + "the end line gives fewer frames than the lines before it";
                return false;
            }
            out.frames = frames;
            ended = true;
        } else {
            long frame = 0;
            if (!longOf(w[0], 1, frame) || w.size() < 2) {
                error = at + "cannot read \"" + line + "\" (a line is a frame number and an event, or scene, seed, end)";
                return false;
            }
            // An equal number passes, because one frame can have several events and a time.
            if (frame < lastFrame) {
                error = at + "frame " + std::to_string(frame) + " comes after frame " + std::to_string(lastFrame);
                return false;
            }
            lastFrame = frame;
            if (w[1] == "time") {
                long ms = 0, polled = 0;
                // The frame must be one more than the times held so far, so times start at frame 1
                // without gaps and frame f's time sits at index f - 1, where replayText looks for
                // it. Two frames may have equal times.
                if (w.size() != 4 || !longOf(w[2], 0, ms) || !longOf(w[3], 0, polled) || polled > ms ||
                    ms > 0xFFFFFFFFL - 0x10000 || frame != static_cast<long>(out.frameTimes.size()) + 1 ||
                    (!out.frameTimes.empty() && static_cast<uint32_t>(ms) < out.frameTimes.back())) {
                    error = at + "a frame's time is \"FRAME time MS POLLED\" (POLLED at most MS), once per frame in "
                            "order, never going back";
                    return false;
                }
                out.frameTimes.push_back(static_cast<uint32_t>(ms));
                out.pollTimes.push_back(static_cast<uint32_t>(polled));
            } else {
                TimedEvent e;
                e.frame = frame;
                // Takes parseEvent's reason, which knows nothing of the file; the path and line
                // number are put before it.
                std::string why;
                // The words after the frame number.
                if (!parseEvent(line.substr(line.find(w[1], line.find(w[0]) + w[0].size())), e.event, why)) {
                    error = at + "cannot read \"" + line + "\": " + why;
                    return false;
                }
                out.events.push_back(e);
            }
        }
        offset += line.size() + 1;
    }
    // The end line alone brings the frame count and the CRC check, so without it the events read
    // so far are not accepted.
    if (!ended) {
        error = path + ": cut short: it has no end line (\"end FRAMES crc XXXXXXXX\")";
        return false;
    }
    return true;
}

// Hashes the picture as a whole and in square blocks in the same pass, so that two differing
// frames can also be compared block by block. pixels must hold width * height words, row after row
// without padding.
FrameCrc frameCrc(long frame, const uint32_t* pixels, int width, int height) {
    FrameCrc f;
    f.frame = frame;
    f.width = width;
    f.height = height;
    // The words are little-endian on every machine this runs on; the bytes are hashed as
    // the file says either way.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    // Rounded up, so a remainder gets a block of its own: a width of kBlockSide + 1 gives two
    // blocks across.
    const int across = (width + kBlockSide - 1) / kBlockSide, down = (height + kBlockSide - 1) / kBlockSide;
    f.blocks.assign(static_cast<size_t>(across) * down, 0);
    for (int y = 0; y < height; ++y) {
        const uint32_t* p = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<uint8_t>(p[x]);
            row[4 * x + 1] = static_cast<uint8_t>(p[x] >> 8);
            row[4 * x + 2] = static_cast<uint8_t>(p[x] >> 16);
            row[4 * x + 3] = static_cast<uint8_t>(p[x] >> 24);
        }
        // Continuing from the rows before gives the same CRC as hashing all the frame's bytes at
        // once.
        f.crc = crcOf(row.data(), row.size(), f.crc);
        for (int b = 0; b < across; ++b) {
            // The last block across may be narrower: at a width of kBlockSide + 1 it is 1 pixel, 4
            // bytes a row.
            const int x0 = b * kBlockSide, w = std::min(kBlockSide, width - x0);
            // Blocks are stored row by row from the top left. c refers to the stored value, so
            // each row of pixels carries on the CRC its block has so far, from the initial 0.
            uint32_t& c = f.blocks[static_cast<size_t>(y / kBlockSide) * across + b];
            c = crcOf(row.data() + 4 * x0, static_cast<size_t>(w) * 4, c);
        }
    }
    return f;
}

std::string crcText(const std::vector<FrameCrc>& frames) {
    std::string t = "spritehost frame-crcs " + std::to_string(kCrcVersion) + "\n";
    t += "block " + std::to_string(kBlockSide) + "\n";
    for (const FrameCrc& f : frames) {
        t += std::to_string(f.frame) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " + hex8(f.crc) + " ";
        // Joined by commas without spaces, so that the list stays one word and readCrcs finds four
        // words on the line.
        for (size_t i = 0; i < f.blocks.size(); ++i) t += (i > 0 ? "," : "") + hex8(f.blocks[i]);
        t += "\n";
    }
    return t;
}

// Like readReplay, empties out once the file is read and fills it as it goes, so its content
// counts only on a true return. These files have no CRC of their own text; the form of each line
// is what is checked.
bool readCrcs(const std::string& path, std::vector<FrameCrc>& out, std::string& error) {
    std::string text;
    if (!slurp(path, text, error)) return false;
    out.clear();
    const std::vector<std::string> lines = linesOf(text);
    if (lines.empty()) {
        error = path + ": empty, not a file of frame CRCs";
        return false;
    }
    if (!checkHeader(path, lines[0], "frame-crcs", kCrcVersion, "a file of frame CRCs", error)) return false;
    bool block = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string at = path + ":" + std::to_string(i + 1) + ": ";
        const std::vector<std::string> w = wordsOf(lines[i]);
        if (w.empty() || w[0][0] == '#') continue;
        // CRCs of blocks of another size could not be matched with those of frameCrc, so any other
        // side is refused.
        if (w[0] == "block") {
            if (w.size() != 2 || w[1] != std::to_string(kBlockSide)) {
                error = at + "blocks are " + std::to_string(kBlockSide) + " pixels in this version";
                return false;
            }
            block = true;
            continue;
        }
        FrameCrc f;
        long w0 = 0, h0 = 0;
        // "640x480" gives x = 3, hence "640" and "480". With too few words x is npos, and the
        // condition below fails before it cuts the word.
        const size_t x = w.size() >= 3 ? w[1].find('x') : std::string::npos;
        if (w.size() != 4 || !longOf(w[0], 1, f.frame) || x == std::string::npos || !longOf(w[1].substr(0, x), 1, w0) ||
            !longOf(w[1].substr(x + 1), 1, h0) || w0 > 32767 || h0 > 32767 || !hexOf(w[2], f.crc)) {
            error = at + "cannot read \"" + lines[i] + "\" (a line is \"FRAME WIDTHxHEIGHT CRC BLOCKS\")";
            return false;
        }
        f.width = static_cast<int>(w0);
        f.height = static_cast<int>(h0);
        // The same rounding up as in frameCrc, so the count must agree with what it makes for this
        // size.
        const size_t want = static_cast<size_t>((f.width + kBlockSide - 1) / kBlockSide) *
                            static_cast<size_t>((f.height + kBlockSide - 1) / kBlockSide);
        size_t start = 0;
        // After the last piece start is one past the size, which ends the loop: two CRCs take 17
        // characters, and start goes 0, 9, 18. A piece that is not eight hex digits ends it early.
        while (start <= w[3].size()) {
            size_t end = w[3].find(',', start);
            if (end == std::string::npos) end = w[3].size();
            uint32_t c = 0;
            if (!hexOf(w[3].substr(start, end - start), c)) break;
            f.blocks.push_back(c);
            start = end + 1;
        }
        if (f.blocks.size() != want) {
            error = at + "frame " + std::to_string(f.frame) + " of " + w[1] + " should have " + std::to_string(want) +
                    " block CRCs";
            return false;
        }
        // Numbers must rise, so a repeated frame is refused too; gaps are allowed.
        if (!out.empty() && f.frame <= out.back().frame) {
            error = at + "frame " + std::to_string(f.frame) + " comes after frame " + std::to_string(out.back().frame);
            return false;
        }
        out.push_back(std::move(f));
    }
    // Tested after the loop because the block line may stand anywhere below the header.
    if (!block) {
        error = path + ": has no \"block " + std::to_string(kBlockSide) + "\" line";
        return false;
    }
    if (out.empty()) {
        error = path + ": lists no frame";
        return false;
    }
    return true;
}

// Writes a file beside the target and renames it over the target, so a write that fails midway
// leaves an earlier file at path as it was. The ".part" file is removed on failure.
bool writeWhole(const std::string& path, const std::string& text, std::string& error) {
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closed whether or not the write succeeded. Closing flushes what is still buffered, so a full
    // disk may show up only here.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    std::error_code ec;
    // With ec given, a failure is reported there instead of being thrown.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot write " + path + ": " + ec.message();
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace runner::replay
