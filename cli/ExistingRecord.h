// Whether a record may replace the file that is already at its path: only
// an empty file or a record of its own kind, so that a mistyped path cannot
// turn a program, a scenario or a field recording into a report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

enum class TRecordKind { Junit, Report, Metrics };

// Nothing when path does not exist, is empty or holds a record of this kind
// (any JUnit file; a report or metrics file of this program); otherwise the
// message, naming the path and what it holds.
std::optional<std::string> ReplaceError(const std::string& path, TRecordKind kind);

// What a file whose first bytes are head holds, for a message: "a program or
// library (ELF)", "a JUnit file", "text starting 'boards 2'".
std::string Holding(std::string_view head);

}  // namespace cli
