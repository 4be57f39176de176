#include "JunitReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DataChecks.h"
#include "Decimal.h"
#include "StopText.h"
#include "TextCodec.h"

namespace cli {

namespace {

using std::to_string;

constexpr char32_t Replacement = 0xFFFD;
// A cycle's lines are its wrong-count line and at most 32 readings with their
// notes; past this the body would only grow.
constexpr size_t KeptLinesPerCycle = 40;

bool XmlAllows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A parser folds tab and line ends in an attribute to spaces; character
// references keep them.
std::string Attribute(std::string_view utf8) {
  std::string out;
  for (const char c : XmlText(utf8)) {
    if (c == '\t') {
      out += "&#9;";
    } else if (c == '\n') {
      out += "&#10;";
    } else {
      out += c;
    }
  }
  return out;
}

// Seconds with milliseconds, the same in every locale.
std::string Seconds(double seconds) {
  return FixedDecimal(NonNegativeSeconds(seconds), 3);
}

std::string Property(std::string_view name, std::string_view value) {
  return "      <property name=\"" + Attribute(name) + "\" value=\"" + Attribute(value) + "\"/>\n";
}

std::string CaseName(const TBoardRecord& board) {
  return "board " + to_string(board.index) + ": " + board.name;
}

// The lines of the first wrong cycles, and how many more there were.
std::string WrongCycleLines(const TBoardRecord& board) {
  std::string body;
  const size_t shown = std::min(board.firstWrong.size(), KeptWrongCycles);
  for (size_t k = 0; k < shown; ++k) {
    const TWrongCycle& wrong = board.firstWrong[k];
    body += "cycle " + to_string(wrong.cycle) + " at " + Seconds(wrong.secondsSinceStart) +
            " s: count " + to_string(wrong.count) + ", expected " + to_string(wrong.expected) +
            "\n";
    const size_t lines = std::min(wrong.lines.size(), KeptLinesPerCycle);
    for (size_t l = 0; l < lines; ++l) {
      body += wrong.lines[l] + "\n";
    }
    if (wrong.lines.size() > lines) {
      body += "... and " + to_string(wrong.lines.size() - lines) + " more lines\n";
    }
  }
  const int64_t more = board.wrongCount - static_cast<int64_t>(shown);
  if (more > 0) {
    body += "... and " + to_string(more) + " more wrong cycles\n";
  }
  return body;
}

std::string WrongMessage(const TBoardRecord& board) {
  return to_string(board.wrongCount) + " wrong cycles of " + to_string(board.cycles);
}

// stopped: why the run ended before its limits, when it did.
std::string TestCase(const TBoardRecord& board, const std::optional<std::string>& stopped) {
  std::string xml = "    <testcase name=\"" + Attribute(CaseName(board)) +
                    "\" classname=\"fifo-depth-check.board" + to_string(board.index) +
                    "\" time=\"" + Seconds(board.seconds) + "\"";
  if (stopped && !board.error) {
    // Not all that was planned was tested: never a pass, whatever was found.
    std::string body = *stopped + "\n" + to_string(board.cycles) + " cycles run\n";
    if (board.wrongCount > 0) {
      body += WrongMessage(board) + "\n" + WrongCycleLines(board);
    }
    for (const std::string& fault : DataFaultMessages(board)) {
      body += fault + "\n";
    }
    return xml + ">\n      <error message=\"" + Attribute(*stopped) + "\" type=\"stopped\">" +
           XmlText(body) + "</error>\n    </testcase>\n";
  }
  if (board.error) {
    // A board that stopped with an error after wrong cycles keeps them in the body.
    std::string body = *board.error + "\n";
    if (board.wrongCount > 0) {
      body += WrongMessage(board) + "\n" + WrongCycleLines(board);
    }
    return xml + ">\n      <error message=\"" + Attribute(*board.error) +
           "\" type=\"board error\">" + XmlText(body) + "</error>\n    </testcase>\n";
  }
  const std::vector<std::string> faults = DataFaultMessages(board);
  if (NeverAnswered(board)) {
    // Not a FIFO fault: the library or its settings, most likely.
    const std::string& message = faults.back();
    return xml + ">\n      <error message=\"" + Attribute(message) + "\" type=\"no answer\">" +
           XmlText(message + "\n" + WrongMessage(board) + "\n" + WrongCycleLines(board)) +
           "</error>\n    </testcase>\n";
  }
  if (board.wrongCount > 0 || !faults.empty()) {
    std::string message = board.wrongCount > 0 ? WrongMessage(board) : "";
    std::string body = WrongCycleLines(board);
    for (const std::string& fault : faults) {
      message += (message.empty() ? "" : "; ") + fault;
      body += fault + "\n";
    }
    const char* type = faults.empty()          ? "wrong count"
                       : board.wrongCount == 0 ? "data fault"
                                               : "wrong count and data fault";
    return xml + ">\n      <failure message=\"" + Attribute(message) + "\" type=\"" + type + "\">" +
           XmlText(body) + "</failure>\n    </testcase>\n";
  }
  return xml + "/>\n";
}

}  // namespace

std::string XmlText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<char32_t> decoded = acquisition::DecodeUtf8(utf8, i);
    if (!decoded) {
      ++i;  // one stray byte, one replacement
      acquisition::AppendUtf8(out, Replacement);
      continue;
    }
    switch (*decoded) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // A parser turns a raw CR (and CR LF) into LF; the reference survives.
      case '\r':
        out += "&#13;";
        break;
      default:
        acquisition::AppendUtf8(out, XmlAllows(*decoded) ? *decoded : Replacement);
    }
  }
  return out;
}

std::string JunitXml(const TRunRecord& run) {
  const std::optional<std::string> stopped = StopText(run);
  int64_t failures = 0;
  int64_t errors = 0;
  for (const TBoardRecord& board : run.boards) {
    if (board.error || NeverAnswered(board) || stopped) {
      ++errors;
    } else if (BoardFailed(board)) {
      ++failures;
    }
  }
  const std::string counts = "tests=\"" + to_string(run.boards.size()) + "\" failures=\"" +
                             to_string(failures) + "\" errors=\"" + to_string(errors) +
                             "\" time=\"" + Seconds(run.durationSeconds) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"fifo-depth-check\" " + counts + ">\n";
  // An empty timestamp is not a date; a run not yet started has none.
  xml += "  <testsuite name=\"fifo-depth-check\" " + counts + " skipped=\"0\"";
  if (!run.startUtc.empty()) {
    xml += " timestamp=\"" + Attribute(run.startUtc) + "\"";
  }
  xml += " hostname=\"" + Attribute(run.host) + "\">\n";
  xml += "    <properties>\n";
  xml += Property("range", to_string(run.rangeCode));
  xml += Property("range_label", run.rangeLabel);
  xml += Property("differential", run.differential ? "true" : "false");
  xml += Property("interval_ms", to_string(run.intervalMs));
  xml += Property("version", run.version);
  xml += Property("library", run.libraryPath);
  xml += Property("end_reason", run.endReason);
  xml += Property("skipped_boundaries", to_string(run.skippedBoundaries));
  if (run.plannedCycles) {
    xml += Property("planned_cycles", to_string(*run.plannedCycles));
  }
  if (run.plannedDurationMs) {
    xml += Property("planned_duration_seconds", to_string(*run.plannedDurationMs / 1000));
  }
  xml += "    </properties>\n";
  for (const TBoardRecord& board : run.boards) {
    xml += TestCase(board, stopped);
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace cli
