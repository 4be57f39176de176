#include "JunitReport.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>

#include "BoardIdentity.h"
#include "BoardResult.h"
#include "DataChecks.h"
#include "Decimal.h"
#include "Joined.h"
#include "Markup.h"
#include "StopText.h"

namespace cli {

namespace {

// A cycle's lines are its wrong-count line and at most 32 readings with their
// notes; past this the body would only grow.
constexpr size_t KeptLinesPerCycle = 40;

// The JUnit times, never negative.
std::string Time(double seconds) {
  return common::FixedSeconds(common::NonNegativeSeconds(seconds));
}

std::string Property(std::string_view name, std::string_view value) {
  return fmt::format(R"(      <property name="{}" value="{}"/>)"
                     "\n",
                     common::XmlAttribute(name), common::XmlAttribute(value));
}

// The lines of the first wrong cycles, and how many more there were.
std::string WrongCycleLines(const TBoardRecord& board) {
  std::string body;
  const auto out = std::back_inserter(body);
  const size_t shown = std::min(board.firstWrong.size(), KeptWrongCycles);
  for (size_t k = 0; k < shown; ++k) {
    const TWrongCycle& wrong = board.firstWrong[k];
    fmt::format_to(out, "cycle {} at {} s: count {}, expected {}\n", wrong.cycle,
                   Time(wrong.secondsSinceStart), wrong.count, wrong.expected);
    const size_t lines = std::min(wrong.lines.size(), KeptLinesPerCycle);
    for (size_t l = 0; l < lines; ++l) {
      fmt::format_to(out, "{}\n", wrong.lines[l]);
    }
    if (wrong.lines.size() > lines) {
      fmt::format_to(out, "... and {} more lines\n", wrong.lines.size() - lines);
    }
  }
  const int64_t more = board.wrongCount - static_cast<int64_t>(shown);
  if (more > 0) {
    fmt::format_to(out, "... and {} more wrong cycles\n", more);
  }
  return body;
}

std::string WrongMessage(const TBoardRecord& board) {
  return fmt::format("{} wrong {} of {}", board.wrongCount,
                     board.wrongCount == 1 ? "cycle" : "cycles", board.cycles);
}

// A passed board's warnings, where a CI server's test page shows them
// without failing the job: a property, and the messages in system-out.
// The notes of a board: what was not judged, and why.
std::string NoteLines(const TBoardRecord& board) {
  std::string text;
  if (const std::string note = NotJudgedNote(board); !note.empty()) {
    text += note + "\n";
  }
  for (const std::string& note : DataNotes(board)) {
    text += note + "\n";
  }
  return text;
}

// The board's fault replays as the attachment lines Jenkins and GitLab read
// from a testcase's system-out; nothing without any.
std::string AttachmentLines(const TBoardRecord& board) {
  std::string lines;
  for (const std::string& path : board.replays.paths) {
    lines += "[[ATTACHMENT|" + path + "]]\n";
  }
  return lines;
}

// The warnings' messages, the notes of what was not judged and the board's
// fault replays, as the testcase's system-out. Empty without any.
std::string SystemOut(const TBoardRecord& board) {
  std::string text;
  for (const std::string& message : WarningMessages(board)) {
    text += "warning: " + message + "\n";
  }
  text += NoteLines(board);
  text += AttachmentLines(board);
  return text.empty() ? ""
                      : fmt::format("      <system-out>{}</system-out>\n", common::XmlText(text));
}

// A testcase with an error or failure element of this kind; head ends with
// the properties, if any, and parts follow the element (SystemOut).
std::string Unsuccessful(const std::string& head, const char* element, std::string_view message,
                         std::string_view type, std::string_view body, std::string_view parts) {
  return fmt::format(
      "{}"
      R"(      <{} message="{}" type="{}">{}</{}>)"
      "\n{}    </testcase>\n",
      head, element, common::XmlAttribute(message), type, common::XmlText(body), element, parts);
}

// With a station file the testcase is named by the board's serial, so a CI
// server's history follows the board, not the slot.
std::string Head(const TRunRecord& run, const TBoardRecord& board) {
  if (!HasStation(run)) {
    return fmt::format(R"(    <testcase name="{}" classname="fifo-depth-check.board{}" time="{}")",
                       common::XmlAttribute(fmt::format("board {}: {}", board.index, board.name)),
                       board.index, Time(board.seconds));
  }
  // The slot is a property: a burn-in moves a board from slot to slot.
  const std::string name =
      board.serial ? *board.serial : fmt::format("board {}: {}", board.index, board.name);
  return fmt::format(R"(    <testcase name="{}" classname="fifo-depth-check.{}" time="{}")",
                     common::XmlAttribute(name), common::XmlAttribute(*run.station),
                     Time(board.seconds));
}

// The testcase's properties: the board's identity (with a station file)
// and its warnings, where a CI server's test page shows them without
// failing the job. None without either.
std::string BoardProperties(const TRunRecord& run, const TBoardRecord& board) {
  std::string lines;
  if (HasStation(run)) {
    lines += "  " + Property("slot", fmt::format("{}", board.index));
    lines += "  " + Property("station", *run.station);
    for (const auto& [key, value] : {
             std::pair{"serial", &board.serial},
             {"part",   &board.part  },
             {"lot",    &board.lot   }
    }) {
      if (*value) {
        lines += "  " + Property(key, **value);
      }
    }
  }
  if (const std::vector<std::string_view> names = Warnings(board); !names.empty()) {
    lines += "  " + Property("warnings", common::Joined(names, ","));
  }
  return lines.empty() ? "" : "      <properties>\n" + lines + "      </properties>\n";
}

// stopped: why the run ended before its limits, when it did. The element
// and its type are the board's result's (BoardResult.h).
std::string TestCase(const TRunRecord& run, const TBoardRecord& board,
                     const std::optional<std::string>& stopped) {
  const std::string properties = BoardProperties(run, board);
  const std::string head = Head(run, board) + ">\n" + properties;
  const TBoardResult result = BoardResult(run, board);
  const char* element = Words(result.verdict).junitElement.data();
  const std::string_view type = ReasonWord(result.reason);
  const std::vector<std::string> faults = DataFaultMessages(board);
  switch (result.reason) {
    case TReason::StoppedAfterFailure: {
      // Found wrong before the stop: a failure, whatever was left untested.
      std::string message = board.wrongCount > 0 ? WrongMessage(board) : "";
      std::string body = stopped.value_or("") + "\n" + WrongCycleLines(board);
      for (const std::string& fault : faults) {
        message += (message.empty() ? "" : "; ") + fault;
        body += fault + "\n";
      }
      return Unsuccessful(head, element, message + " (" + stopped.value_or("") + ")", type, body,
                          SystemOut(board));
    }
    case TReason::Stopped: {
      // Not all that was planned was tested: never a pass, whatever was found.
      std::string body = fmt::format("{}\n{} cycles run\n", stopped.value_or(""), board.cycles);
      for (const std::string& fault : faults) {
        body += fault + "\n";
      }
      return Unsuccessful(head, element, stopped.value_or(""), type, body, SystemOut(board));
    }
    case TReason::BoardError: {
      // A board that stopped with an error after wrong cycles keeps them in the body.
      std::string body = *board.error + "\n";
      if (board.wrongCount > 0) {
        body += WrongMessage(board) + "\n" + WrongCycleLines(board);
      }
      return Unsuccessful(head, element, *board.error, type, body, SystemOut(board));
    }
    case TReason::NoAnswer: {
      // Not a FIFO fault: the library or its settings, most likely.
      const std::string& message = faults.back();
      return Unsuccessful(head, element, message, type,
                          message + "\n" + WrongMessage(board) + "\n" + WrongCycleLines(board),
                          SystemOut(board));
    }
    case TReason::NoCycles:
      return Unsuccessful(head, element, "no cycles run", type, "", SystemOut(board));
    case TReason::WrongCount:
    case TReason::DataFault:
    case TReason::WrongCountAndDataFault: {
      std::string message = board.wrongCount > 0 ? WrongMessage(board) : "";
      std::string body = WrongCycleLines(board);
      for (const std::string& fault : faults) {
        message += (message.empty() ? "" : "; ") + fault;
        body += fault + "\n";
      }
      return Unsuccessful(head, element, message, type, body, SystemOut(board));
    }
    case TReason::None:
      break;
  }
  const std::string parts = SystemOut(board);
  if (properties.empty() && parts.empty()) {
    return Head(run, board) + "/>\n";
  }
  return head + parts + "    </testcase>\n";
}

}  // namespace

std::string JunitXml(const TRunRecord& run) {
  const std::optional<std::string> stopped = StopText(run);
  int64_t failures = 0;
  int64_t errors = 0;
  for (const TBoardRecord& board : run.boards) {
    const std::string_view element = Words(BoardResult(run, board).verdict).junitElement;
    failures += element == "failure" ? 1 : 0;
    errors += element == "error" ? 1 : 0;
  }
  const std::string counts =
      fmt::format(R"(tests="{}" failures="{}" errors="{}" time="{}")", run.boards.size(), failures,
                  errors, Time(run.durationSeconds));
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    "\n";
  const auto out = std::back_inserter(xml);
  fmt::format_to(out,
                 R"(<testsuites name="fifo-depth-check" {}>)"
                 "\n",
                 counts);
  // An empty timestamp is not a date; a run not yet started has none.
  fmt::format_to(out, R"(  <testsuite name="fifo-depth-check" {} skipped="0")", counts);
  if (!run.startUtc.empty()) {
    fmt::format_to(out, R"( timestamp="{}")", common::XmlAttribute(run.startUtc));
  }
  fmt::format_to(out,
                 R"( hostname="{}">)"
                 "\n",
                 common::XmlAttribute(run.host));
  xml += "    <properties>\n";
  xml += Property("range", fmt::format("{}", run.rangeCode));
  xml += Property("range_label", run.rangeLabel);
  xml += Property("differential", run.differential ? "true" : "false");
  xml += Property("interval_ms", fmt::format("{}", run.intervalMs));
  xml += Property("version", run.version);
  xml += Property("library", run.libraryPath);
  xml += Property("library_kind", LibraryKindText(run));
  xml += Property("end_reason", EndReasonWord(run.endReason));
  xml += Property("skipped_boundaries", fmt::format("{}", run.skippedBoundaries));
  if (run.plannedCycles) {
    xml += Property("planned_cycles", fmt::format("{}", *run.plannedCycles));
  }
  if (const std::optional<int64_t> seconds = PlannedSeconds(run)) {
    xml += Property("planned_duration_seconds", fmt::format("{}", *seconds));
  }
  if (HasStation(run)) {
    xml += Property("station", *run.station);
    if (run.operatorName) {
      xml += Property("operator", *run.operatorName);
    }
  }
  xml += "    </properties>\n";
  for (const TBoardRecord& board : run.boards) {
    xml += TestCase(run, board, stopped);
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace cli
