/*
 * Carries a run's output through a fixed order of calls. Prepare checks every path first, then
 * RunStarted makes `wrong_` and the starting records. CycleDone and Waiting feed the event log,
 * the report and the progress line while the run goes on. RunEnded finishes the records and then
 * prints the summary. `shown_` tracks whether a progress line sits on stderr, so other text clears
 * it first. A failed write goes to `streams_.FailWith`, and the summary reads that state to decide
 * whether output was lost.
 */
#include "RunOutput.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Clock.h"
#include "Database.h"
#include "ExistingRecord.h"
#include "FaultReplays.h"
#include "History.h"
#include "HtmlReport.h"
#include "JunitReport.h"
#include "JunitRoom.h"
#include "PathIdentity.h"
#include "QuotedName.h"
#include "Report.h"
#include "RunInputs.h"
#include "ShellQuoted.h"

namespace cli {

std::optional<std::string> TRunOutput::Prepare() {
  // Each record a file of its own: one more record is one more line. None
  // takes a file the run reads.
  std::vector<common::TNamedPath> records = {
      {"--events",           options_.eventsPath           },
      {"--junit",            options_.junitPath            },
      {"--report",           options_.reportPath           },
      {"--metrics-file",     options_.metricsPath          },
      {"TARNIX_SIM_TRACE",   Variable("TARNIX_SIM_TRACE")  },
      {"TARNIX_RECORD_FILE", Variable("TARNIX_RECORD_FILE")},
  };
  // The history's file and its spool are written too; a server is no file.
  if (!options_.historyDest.empty()) {
    // A server destination has no local file to clash with, but its spool is always a local file.
    if (!history::IsServerUrl(options_.historyDest)) {
      records.push_back({"--history", options_.historyDest});
    }
    records.push_back({"--history-spool", SpoolPath(options_)});
  }
  records.push_back({"--station", options_.stationPath, false});
  for (common::TNamedPath& input : RunInputs()) {
    records.push_back(std::move(input));
  }
  // The records and the run's inputs are checked together, so an output that names an input, or
  // another output, stops the run here.
  if (auto error = common::SamePathError(records)) {
    return error;
  }
  // These three are written whole by replacing the file. Each must be writable and replaceable
  // before the run starts.
  const std::pair<const std::string*, common::TRecordKind> replaced[] = {
      {&options_.junitPath,   common::TRecordKind::Junit  },
      {&options_.reportPath,  common::TRecordKind::Report },
      {&options_.metricsPath, common::TRecordKind::Metrics},
  };
  for (const auto& [path, kind] : replaced) {
    if (!path->empty()) {
      if (auto error = FileWriteError(*path)) {
        return error;
      }
      if (auto error = common::ReplaceError(*path, kind)) {
        return error;
      }
      common::RemoveLeftTemporaries(*path);
    }
  }
  if (!options_.faultReplaysDir.empty()) {
    if (auto error = FaultReplayFolderError(options_.faultReplaysDir)) {
      return error;
    }
  }
  // The event log is appended to, not replaced, so it is checked for appending and then kept open.
  if (!options_.eventsPath.empty()) {
    if (auto error = common::AppendError(options_.eventsPath)) {
      return error;
    }
    if (auto error = events_.Open(options_.eventsPath)) {
      return error;
    }
    // A cut last line from an earlier run only draws a warning; the run still starts.
    if (events_.LastLineWasCut()) {
      streams_.PrintError(common::QuotedName(options_.eventsPath) +
                          ": the last line of an earlier run is incomplete; "
                          "this run starts on a new line");
    }
  }
  return std::nullopt;
}

void TRunOutput::RunStarted(const TRunRecord& run) {
  // Built here and dereferenced by CycleDone, Waiting and RunEnded whenever an events path is set,
  // so RunStarted must come before them.
  wrong_.emplace(run.boards.size(), options_.eventsDetail);
  // The room each file takes at the start is proven before any board is
  // set up; what cannot be taken back (the report replaced) comes last, so a
  // refused run leaves every file as it was.
  if (!options_.junitPath.empty()) {
    startError_ = junit_.Start(options_.junitPath, JunitXml(run), JunitRoom(run));
  }
  // The log's size before the start event, so that a failed first report write can take the event
  // back and leave the log as it was.
  const int64_t eventsBefore = events_.Size();
  if (!startError_ && !options_.eventsPath.empty()) {
    if (const int error = events_.Append(StartEvent(run)); error != 0) {
      startError_ =
          "cannot write " + common::QuotedName(options_.eventsPath) + ": " + std::strerror(error);
    }
  }
  // Made only when the earlier records started. Its first write runs on this thread so that a
  // failure can refuse the run.
  if (!startError_ && !options_.reportPath.empty()) {
    report_ = std::make_unique<TReportWriter>(options_.reportPath, run.boards.size());
    startError_ = report_->WriteNow(run);
    if (startError_ && !options_.eventsPath.empty()) {
      events_.TakeBackTo(eventsBefore);
    }
  }
}

void TRunOutput::Line(const std::string& line) {
  // Without this, the text would land on the end of the progress line.
  ClearProgress();
  // A board's name is the library's answer: nothing in it acts on the terminal.
  streams_.Write(TStream::Out, acquisition::TerminalSafe(line, "\t"));
  streams_.Write(TStream::Out, "\n");
}

void TRunOutput::CycleDone(const TRunRecord& soFar, const TCycleReport& cycle, int64_t elapsedNs) {
  streams_.Flush(TStream::Out);
  if (!options_.eventsPath.empty()) {
    // One Event call per cycle. The timed lines come first, a wrong-count line only when the count
    // was wrong, then any data lines.
    std::string lines = wrong_->Due(soFar, cycle.secondsSinceStart);
    if (!cycle.outcome.CountIsRight()) {
      lines += wrong_->Wrong(soFar, cycle);
    }
    lines += wrong_->Data(soFar, cycle);
    Event(lines);
  }
  if (report_) {
    report_->AddCycle(cycle.position, cycle.secondsSinceStart, cycle.outcome.count,
                      cycle.outcome.expected, cycle.words);
    RewriteReportWhenDue(soFar, elapsedNs);
  }
  if (progress_ && progressEvery_.Due(elapsedNs, !shown_)) {
    // "\r" returns to the line's start and "\033[K" erases what is left after the text, so a
    // shorter line leaves none of a longer one behind.
    streams_.Write(TStream::Err, "\r" + ProgressText(soFar, options_, elapsedNs) + "\033[K");
    streams_.Flush(TStream::Err);
    shown_ = true;
  }
}

void TRunOutput::Waiting(const TRunRecord& soFar, int64_t elapsedNs) {
  if (!options_.eventsPath.empty()) {
    // With no cycle finished there is nothing wrong to report, only what is due by the elapsed
    // time.
    Event(wrong_->Due(soFar, NsToSeconds(elapsedNs)));
  }
  if (report_) {
    RewriteReportWhenDue(soFar, elapsedNs);
  }
}

void TRunOutput::RunEnded(const TRunRecord& run) {
  // The events' remaining lines and the end event go in one append.
  ClearProgress();
  if (!options_.eventsPath.empty()) {
    Event(wrong_->Rest(run) + EndEvent(run));
  }
  // The records first, so that the summary's verdict knows whether they
  // were all written.
  if (report_) {
    TakeReportError();
    Whole(report_->WriteNow(run));
  }
  if (junit_.Started()) {
    Whole(junit_.Finish(JunitXml(run)));
  }
  // `streams_.Failed()` is read only after every record above has reported its failure through
  // Whole. The JSON summary takes no lost-output flag.
  streams_.Write(TStream::Out,
                 options_.json
                     ? SummaryJson(run)
                     : acquisition::TerminalSafe(
                           SummaryText(run, streams_.Failed() || FaultReplaysLost(run)), "\n\t"));
}

void TRunOutput::ClearProgress() {
  if (shown_) {
    streams_.Write(TStream::Err, "\r\033[K");
    streams_.Flush(TStream::Err);
    shown_ = false;
  }
}

void TRunOutput::Event(const std::string& lines) {
  // After the first failed append, nothing more is written, so the log never has a gap in its
  // middle.
  if (lines.empty() || eventsFailed_) {
    return;
  }
  if (const int error = events_.Append(lines); error != 0) {
    eventsFailed_ = true;
    streams_.FailWith("write error: " + common::QuotedName(options_.eventsPath) + ": " +
                      std::strerror(error));
  }
}

void TRunOutput::RewriteReportWhenDue(const TRunRecord& soFar, int64_t elapsedNs) {
  // An earlier rewrite's failure is collected on every call, not only when a new rewrite is due.
  TakeReportError();
  if (reportEvery_.Due(elapsedNs)) {
    report_->WriteSoon(soFar);
  }
}

void TRunOutput::TakeReportError() {
  Whole(report_->TakeError());
}

// A whole-file write's outcome: the file was replaced whole or left as it was.
void TRunOutput::Whole(const std::optional<std::string>& error) {
  if (error) {
    streams_.FailWith(*error);
  }
}

}  // namespace cli
