// Text a program did not write itself (file names, values from the
// environment), quoted for a message as GNU tools quote file names. In
// textcodec, so that the check and the simulated and recording libraries
// quote alike.
#pragma once

#include <string>
#include <string_view>

namespace acquisition {

// name as one shell word, in the style of `ls --quoting-style=shell-escape-always`:
// printable text in single quotes, control characters (IsTerminalControl) and
// bytes that are not UTF-8 outside them as $'...' with C escapes (\a \b \t
// \n \v \f \r) or three octal digits: 'a'$'\033''b'. A single quote is
// written '\''. Nothing a terminal acts on is left raw.
std::string ShellQuoted(std::string_view name);

// A character a terminal acts on or that reorders what it shows: C0, DEL,
// C1 and the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069), with which a line can read as another.
bool IsTerminalControl(char32_t c);

// text as it may reach a terminal: every such character and every byte that
// is not UTF-8 as a C escape (\033, \n, \342\200\256), the characters of
// `kept` (a message's own newlines) left as they are. Text that holds none
// comes back unchanged.
std::string TerminalSafe(std::string_view text, std::string_view kept = "");

}  // namespace acquisition
