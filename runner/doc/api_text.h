// The script API as a scene sees it, printed from the registration records (--api).
#pragma once

#include <string>

#include "host/host.h"

namespace runner {

std::string apiText(const host::Host& host);
// Its first part: each type the module registers, with its fields, methods and events.
std::string moduleApiText(const host::Host& host);

}  // namespace runner
