// The API reference (docs/API.md, spritehost --api-md): the runner's own API from its
// table and the module's from its registration records, so neither can drift from the
// program.
#pragma once

#include <string>

#include "host/host.h"

namespace runner {

std::string apiDoc(const host::Host& host);

}  // namespace runner
