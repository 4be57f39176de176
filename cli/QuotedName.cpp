#include "QuotedName.h"

#include "ShellQuoted.h"

namespace cli {

// One rule for the check and the libraries, kept in textcodec.
std::string QuotedName(std::string_view name) {
  return acquisition::ShellQuoted(name);
}

}  // namespace cli
