// Whether a record may replace the file that is already at its path: only
// an empty file or a record of its own kind, so that a mistyped path cannot
// turn a program, a scenario or a field recording into a report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

enum class TRecordKind { Junit, Report, Metrics, History, HistoryPage };

// Nothing when path does not exist, is empty or holds a record of this kind
// (any JUnit file; a report or metrics file of this program; an SQLite
// file for the history, a page of fifo-depth-history); otherwise the
// message, naming the path and what it holds.
std::optional<std::string> ReplaceError(const std::string& path, TRecordKind kind);

// Nothing when the event log may append to path: it does not exist, is
// empty or holds text that is no other record, store or program.
std::optional<std::string> AppendError(const std::string& path);

// What a file whose first bytes are head holds, for a message: "a program or
// library (ELF)", "a JUnit file", "text starting 'boards 2'".
std::string Holding(std::string_view head);

}  // namespace common
