#include "ExistingRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QuotedName.h"
#include "TextCodec.h"

namespace cli {

namespace {

// Enough for the XML declaration, a comment and the root element, or the
// report's head.
constexpr size_t HeadBytes = 4096;

// Written into every report's head (HtmlReport.cpp).
constexpr std::string_view ReportTitle = "<title>FIFO depth check report</title>";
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

// The first line of the file is one of this program's metrics or their help.
bool IsMetrics(std::string_view head) {
  for (const std::string_view start : {"# HELP ", "# TYPE ", ""}) {
    if (head.starts_with(start) && head.substr(start.size()).starts_with(MetricPrefix)) {
      return true;
    }
  }
  return false;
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

std::optional<std::string> ReplaceError(const std::string& path, TRecordKind kind) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
    return std::nullopt;  // nothing to keep, or refused by the checks of the path itself
  }
  const std::string refusal =
      "refusing to replace " + common::QuotedName(path) + " with " + KindName(kind) + ": it holds ";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return refusal + "what cannot be read (" + std::strerror(errno) + ")";
  }
  std::string head(HeadBytes, '\0');
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  close(fd);
  if (got < 0) {
    return refusal + "what cannot be read (" + std::strerror(errno) + ")";
  }
  head.resize(static_cast<size_t>(got));
  const bool same = kind == TRecordKind::Junit    ? IsJunit(head)
                    : kind == TRecordKind::Report ? IsReport(head)
                                                  : IsMetrics(head);
  if (same) {
    return std::nullopt;
  }
  return refusal + Holding(head) + ", not " + KindName(kind);
}

}  // namespace cli
