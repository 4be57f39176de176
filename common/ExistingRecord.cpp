#include "ExistingRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QuotedName.h"
#include "TextCodec.h"

namespace common {

namespace {

// Enough for the XML declaration, a comment and the root element, or the
// report's head.
constexpr size_t HeadBytes = 4096;

// Written into every report's head (HtmlReport.cpp).
constexpr std::string_view ReportTitle = "<title>FIFO depth check report</title>";
// And into every page of fifo-depth-history (history/HistoryPage.cpp).
constexpr std::string_view HistoryTitle = "<title>FIFO depth history</title>";
// The prefix of every metric this program keeps in its file (Metrics.cpp).
constexpr std::string_view MetricPrefix = "fifo_depth_";

std::string_view SkipSpace(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// A JUnit file's root element, after a declaration, comments and a BOM.
bool IsJunit(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) {
    head.remove_prefix(3);
  }
  for (head = SkipSpace(head);; head = SkipSpace(head)) {
    std::string_view end;
    if (head.starts_with("<?")) {
      end = "?>";
    } else if (head.starts_with("<!--")) {
      end = "-->";
    } else {
      break;
    }
    const size_t at = head.find(end);
    if (at == std::string_view::npos) {
      return false;
    }
    head.remove_prefix(at + end.size());
  }
  for (const std::string_view root : {"<testsuites", "<testsuite"}) {
    if (head.starts_with(root) && head.size() > root.size() &&
        std::string_view(" \t\r\n>/").find(head[root.size()]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool IsReport(std::string_view head) {
  return head.starts_with("<!DOCTYPE html>") && head.find(ReportTitle) != std::string_view::npos;
}

bool IsHistoryPage(std::string_view head) {
  return head.starts_with("<!DOCTYPE html>") && head.find(HistoryTitle) != std::string_view::npos;
}

// The first line of the file is one of this program's metrics or their help.
bool IsMetrics(std::string_view head) {
  for (const std::string_view start : {"# HELP ", "# TYPE ", ""}) {
    if (head.starts_with(start) && head.substr(start.size()).starts_with(MetricPrefix)) {
      return true;
    }
  }
  return false;
}

bool IsSqlite(std::string_view head) {
  return head.starts_with(std::string_view("SQLite format 3\0", 16));
}

bool IsText(std::string_view head) {
  if (head.size() == HeadBytes) {
    head.remove_suffix(3);  // the last character may be cut by the head's end
  }
  bool text = true;
  acquisition::ForEachCharacter(head, [&](std::optional<char32_t> c, std::string_view) {
    if (!c || (*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')) {
      text = false;
    }
  });
  return text;
}

const char* KindName(TRecordKind kind) {
  switch (kind) {
    case TRecordKind::Junit:
      return "a JUnit file";
    case TRecordKind::Report:
      return "a report of this program";
    case TRecordKind::Metrics:
      return "metrics of this program";
    case TRecordKind::History:
      return "a history";
    case TRecordKind::HistoryPage:
      return "a history page";
  }
  return "";
}

}  // namespace

std::string Holding(std::string_view head) {
  if (head.starts_with("\x7F"
                       "ELF")) {
    return "a program or library (ELF)";
  }
  if (IsJunit(head)) {
    return KindName(TRecordKind::Junit);
  }
  if (IsReport(head)) {
    return KindName(TRecordKind::Report);
  }
  if (IsMetrics(head)) {
    return KindName(TRecordKind::Metrics);
  }
  if (IsHistoryPage(head)) {
    return KindName(TRecordKind::HistoryPage);
  }
  if (IsSqlite(head)) {
    return "an SQLite database";
  }
  if (head.starts_with("{\"type\":\"start\"")) {
    return "an event log of this program";
  }
  if (head.starts_with("#!")) {
    return "a script";
  }
  if (!IsText(head)) {
    return "binary data";
  }
  constexpr size_t Shown = 40;
  std::string_view line = SkipSpace(head);
  line = line.substr(0, std::min({line.find('\n'), line.find('\r'), Shown}));
  return "text starting " + common::QuotedName(line);
}

namespace {

// The first bytes of path, or why they cannot be read; nothing for a path
// that holds nothing to keep.
std::optional<std::string> Head(const std::string& path, std::string& head) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::string("what cannot be read (") + std::strerror(errno) + ")";
  }
  head.assign(HeadBytes, '\0');
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  const int error = errno;
  close(fd);
  if (got < 0) {
    return std::string("what cannot be read (") + std::strerror(error) + ")";
  }
  head.resize(static_cast<size_t>(got));
  return std::nullopt;
}

bool HoldsSomething(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

}  // namespace

std::optional<std::string> ReplaceError(const std::string& path, TRecordKind kind) {
  if (!HoldsSomething(path)) {
    return std::nullopt;  // nothing to keep, or refused by the checks of the path itself
  }
  const std::string refusal =
      kind == TRecordKind::History
          ? "refusing to keep the history in " + common::QuotedName(path) + ": it holds "
          : "refusing to replace " + common::QuotedName(path) + " with " + KindName(kind) +
                ": it holds ";
  std::string head;
  if (auto unreadable = Head(path, head)) {
    return refusal + *unreadable;
  }
  const bool same = kind == TRecordKind::Junit         ? IsJunit(head)
                    : kind == TRecordKind::Report      ? IsReport(head)
                    : kind == TRecordKind::Metrics     ? IsMetrics(head)
                    : kind == TRecordKind::HistoryPage ? IsHistoryPage(head)
                                                       : IsSqlite(head);
  if (same) {
    return std::nullopt;
  }
  return refusal + Holding(head) + ", not " +
         (kind == TRecordKind::History ? std::string("an SQLite store") : KindName(kind));
}

std::optional<std::string> AppendError(const std::string& path) {
  if (!HoldsSomething(path)) {
    return std::nullopt;
  }
  const std::string refusal =
      "refusing to append the event log to " + common::QuotedName(path) + ": it holds ";
  std::string head;
  if (auto unreadable = Head(path, head)) {
    return refusal + *unreadable;
  }
  // Lines appended to a store, a program or another record would damage it.
  if (head.starts_with("\x7F"
                       "ELF") ||
      IsSqlite(head) || IsJunit(head) || IsReport(head) || IsHistoryPage(head) || IsMetrics(head) ||
      !IsText(head)) {
    return refusal + Holding(head) + ", not an event log";
  }
  return std::nullopt;
}

}  // namespace common
