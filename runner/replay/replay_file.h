// The two files of a replay check, both versioned, line-based text.
//
// NAME.replay, what a live session gave the scene:
//
//   spritehost replay 1              the format and its version
//   scene game.lua                   the scene's file name, for the reader
//   seed 1                           math.random's seed
//   1 time 0 0                       frame 1 began 0 ms after the scene started; its loop read 0 ms
//   2 time 17 16
//   3 key Right down                 seen by the scene at frame 3 (KeyTest, host.pressed)
//   3 time 34 33
//   ...
//   end 300 crc 1a2b3c4d             the session's frames, and the CRC-32 of every byte before the CRC
//
// An event's frame is the first frame that sees it. Events of one frame keep their order.
// A frame's time is host.time at that frame; the second number is the tick count its frame
// loop read when it decided the frame was due (the frame began at the poll that read it,
// and the next is due a FrameSpeed later), both in ms from the scene's start.
// A file of another format or version, with a line that cannot be read, frames out of
// order, or without its end line or with an end CRC that differs is refused.
//
// NAME.crc, the frames a check compares:
//
//   spritehost frame-crcs 1
//   block 64                         the side of the blocks a frame's CRCs are also taken of
//   12 320x240 89abcdef 0a1b2c3d,...  frame, its size, the CRC-32 of its pixels, then each block's, row by row
//
// A CRC is zlib's CRC-32 of the pixels as 32-bit little-endian 0x00RRGGBB words, row
// after row, top first; a block's of its pixels alone, row after row. Lines may be taken
// out (a check compares the frames listed), and `#` starts a comment line in both files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/replay/input_event.h"

namespace runner::replay {

inline constexpr int kReplayVersion = 1;
inline constexpr int kCrcVersion = 1;
inline constexpr int kBlockSide = 64;

struct TimedEvent {
    long frame = 0;
    InputEvent event;
};

struct Replay {
    std::string scene;
    uint32_t seed = 1;
    long frames = 0;                  // the frames of the session
    std::vector<uint32_t> frameTimes; // ms after the scene's start that frame i + 1 began
    std::vector<uint32_t> pollTimes;  // what the tick counter answered at the poll that began it
    std::vector<TimedEvent> events;   // in frame order
};

// The file's text; written whole.
std::string replayText(const Replay& r);
// Reads NAME.replay; false with a reason that names the file (and the line).
bool readReplay(const std::string& path, Replay& out, std::string& error);

struct FrameCrc {
    long frame = 0;
    int width = 0, height = 0;
    uint32_t crc = 0;
    std::vector<uint32_t> blocks;  // ceil(width / kBlockSide) x ceil(height / kBlockSide), row by row
};

// The CRCs of a frame of 0x00RRGGBB pixels.
FrameCrc frameCrc(long frame, const uint32_t* pixels, int width, int height);

std::string crcText(const std::vector<FrameCrc>& frames);
bool readCrcs(const std::string& path, std::vector<FrameCrc>& out, std::string& error);

// Writes text to path whole (a file beside it, then renamed over it); false with a reason.
bool writeWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace runner::replay
