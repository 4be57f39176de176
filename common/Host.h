// The host's name as every record and the history name the station by
// default.
#pragma once

#include <string>

namespace common {

// gethostname(2)'s answer, or "unknown".
std::string HostName();

}  // namespace common
