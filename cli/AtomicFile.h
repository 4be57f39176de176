// Whole files that are never seen half-written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Writes text to a temporary file beside path, flushes it to disk, then
// renames it over path. Nothing on success; otherwise why it failed, naming
// the path, and path is left as it was.
std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view text);

}  // namespace cli
