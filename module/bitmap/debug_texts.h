// The bitmap layer's texts for the debugger output, written when a device context,
// picture or graphics object cannot be had. Tools match them character for character.
#pragma once

#include "platform/win32.h"

namespace debug_text {

inline constexpr char kSrcDCNil[] = "srcDC is nil";
inline constexpr char kDestDCNil[] = "destDC is nil";
inline constexpr char kTilePicNil[] = "new sTilePic is nil\n";
inline constexpr char kGraphicsNil[] = "g is nil\n";
inline constexpr char kSelfDCNil[] = "selfDC is nil\n";

inline void write(const char* text) { OutputDebugStringA(text); }

}  // namespace debug_text
