// What a live window shows while --watch waits for the next save after an error: the
// message with its file:line, the traceback, and what the runner waits for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/draw/text.h"

namespace runner {

inline constexpr uint32_t kErrorGround = 0x330000;
inline constexpr uint32_t kErrorMessageColour = 0xFFFFFF;
inline constexpr uint32_t kErrorDetailColour = 0xFFCC99;

// width x height pixels (0x00RRGGBB): the first line of `error` (scene.lua:LINE: message)
// in kErrorMessageColour, the lines after it (the traceback) smaller in
// kErrorDetailColour, each wrapped to the width, and below them "waiting for a change to
// <file>". What does not fit is left out.
std::vector<uint32_t> errorScreen(const std::string& error, const std::string& file, int width, int height, Fonts& fonts);

// Text broken into lines no wider than width pixels at this size: at spaces where it can,
// inside a word that is wider than a line by itself. Tabs become spaces.
std::vector<std::string> wrapText(const std::string& text, int sizePx, int width, Fonts& fonts);

}  // namespace runner
