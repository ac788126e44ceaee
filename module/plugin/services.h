// The host's services as the module uses them.
//
// Each service has a cache word, null at load. At each use a null word is filled by
// asking the resolver for the service's name; a service the host lacks leaves the word
// null (asked again at the next use) and its use returns 0 or does nothing.
// Everything the host is to fill (rectangles, picture descriptions) is zeroed first, so a
// missing service yields a 0 x 0 rectangle rather than uninitialised memory.
#pragma once

#include "module/plugin/host_interface.h"

namespace svc {

// Words found through an earlier resolver are forgotten.
void setResolver(ServiceResolver resolver);
ServiceResolver resolver();

// The entry's own lookups, not cached.
void registerPluginVersion(int32_t version);

void registerClass(ClassDefinition* definition);
void registerControl(ControlDefinition* definition);
bool inRuntime();
void lockObject(HostRef object);    // accepts nil
void unlockObject(HostRef object);  // accepts nil
HostRef newInstance(const char* className);
void* eventInstance(HostRef control, int32_t eventToken);  // null when the script lacks the event
HostRect controlBounds(HostRef control);
void setControlPos(HostRef control, int32_t selector, int32_t value);
HostRef controlGraphics(HostRef control);
HDC graphicsDC(HostRef graphics);
HostRef newPicture(int32_t width, int32_t height, int32_t bitsPerPixel);
HostRef pictureGraphics(HostRef picture);
PictureDescription lockPictureDescription(HostRef picture);
void unlockPictureDescription(HostRef picture);
void drawPicture(HDC dc, HostRef picture, const HostRect& target);

}  // namespace svc
