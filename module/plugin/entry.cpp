// The module's one export.
#include "module/plugin/host_interface.h"
#include "module/plugin/lookups.h"
#include "module/plugin/records.h"
#include "module/plugin/services.h"

// Stores the resolver and both definitions before registering anything, so lookups already work
// when the host first calls a registered routine.
extern "C" MIRQ_EXPORT void MIRQ_CDECL MIRQPluginMain(ServiceResolver resolver) {
    svc::setResolver(resolver);
    useDefinitions(&gSpriteClass, &gSurfaceControl);
    svc::registerPluginVersion(5);
    svc::registerClass(&gSpriteClass);
    svc::registerControl(&gSurfaceControl);
}
