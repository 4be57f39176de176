#include "QuotedName.h"

#include "ShellQuoted.h"

namespace common {

// One rule for the check and the libraries, kept in textcodec.
std::string QuotedName(std::string_view name) {
  return acquisition::ShellQuoted(name);
}

}  // namespace common
