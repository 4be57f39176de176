// File names in messages, quoted as GNU tools quote them.
#pragma once

#include <string>
#include <string_view>

namespace common {

// name as one shell word, in the style of `ls --quoting-style=shell-escape-always`:
// printable text in single quotes, control characters (C0, DEL, C1) and
// bytes that are not UTF-8 outside them as $'...' with C escapes (\a \b \t
// \n \v \f \r) or three octal digits: 'a'$'\033''b'. A single quote is
// written '\''. Nothing a terminal acts on is left raw.
std::string QuotedName(std::string_view name);

}  // namespace common
