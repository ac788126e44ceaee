// Fault injection for the calls tests can make fail (SoftFailCall).
#pragma once

namespace soft {

enum class FaultPoint { CreateDIBSection, CreateBitmap, CreateCompatibleDC, SelectObject, GetKeyboardState, Count };

// Counts one call of the function; true when this is the call that was set to fail.
bool failThisCall(FaultPoint point);

}  // namespace soft
