/*
 * Returns the host name from gethostname, or "unknown" when the call fails.
 */
#include "Host.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace common {

std::string HostName() {
  std::vector<char> name(HOST_NAME_MAX + 1, '\0');
  // The last byte is never passed, so it stays zero and ends even a cut name.
  if (gethostname(name.data(), name.size() - 1) != 0) {
    return "unknown";
  }
  return name.data();
}

}  // namespace common
