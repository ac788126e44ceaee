// The script API as a scene sees it, printed from the registration records (--api).
#pragma once

#include <string>

#include "host/host.h"

namespace runner {

std::string apiText(const host::Host& host);

}  // namespace runner
