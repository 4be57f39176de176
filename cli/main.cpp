// fifo-depth-check: the window's FIFO depth test without the window, for
// burn-in racks and CI jobs. See README.md.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Counter.h"
#include "DecimalSeparator.h"
#include "EventLog.h"
#include "HtmlReport.h"
#include "JunitReport.h"
#include "Metrics.h"
#include "Options.h"
#include "PathIdentity.h"
#include "QuotedName.h"
#include "Report.h"
#include "ReportWriter.h"
#include "RunFiles.h"
#include "StandardDescriptors.h"

namespace {

constexpr int64_t ProgressEveryNs = 250'000'000;
// The report is rewritten at least this often, so a killed run leaves one
// current to its last minute.
constexpr int64_t ReportEveryNs = 60'000'000'000;

volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  gStopSignal = signal;
}

void BlockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Writes to stdout carry on after the handler; the pacing sleep never
  // restarts, so the loop sees the flag at once. A second signal of the
  // same kind ends the program the default way.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Standard output and standard error with every write checked. The first
// failure is reported once on standard error, when that still works; after
// it nothing more is written to the stream that failed.
class TStreams {
 public:
  bool Failed() const { return failed_; }

  void Write(std::FILE* stream, std::string_view text) {
    if (Usable(stream) && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
      Fail(stream, errno);
    }
  }

  void Flush(std::FILE* stream) {
    if (Usable(stream) && std::fflush(stream) != 0) {
      Fail(stream, errno);
    }
  }

  // A descriptor that came closed: as if its first write had failed.
  void FailClosed(std::FILE* stream) { Fail(stream, EBADF); }

  // A failure told in the words of whoever found it.
  void FailWith(const std::string& message) {
    if (!failed_) {
      failed_ = true;
      Report(message);
    }
  }

  // The final flush and close of both streams: buffered data and errors a
  // file system reports only on close.
  void Close() {
    for (std::FILE* stream : {stdout, stderr}) {
      if (std::fflush(stream) != 0 && Usable(stream)) {
        Fail(stream, errno);
      }
    }
    if (std::fclose(stdout) != 0 && !stdoutFailed_) {
      Fail(stdout, errno);
    }
    stdoutFailed_ = true;
    if (std::fclose(stderr) != 0) {
      failed_ = true;
    }
  }

 private:
  bool Usable(std::FILE* stream) const {
    return stream == stdout ? !stdoutFailed_ : !stderrFailed_;
  }

  void Fail(std::FILE* stream, int error) {
    (stream == stdout ? stdoutFailed_ : stderrFailed_) = true;
    if (failed_) {
      return;
    }
    failed_ = true;
    Report(std::string("write error: ") + std::strerror(error));
  }

  void Report(const std::string& what) {
    if (!stderrFailed_) {
      const std::string message = std::string(cli::ProgramName) + ": " + what + "\n";
      if (std::fputs(message.c_str(), stderr) < 0 || std::fflush(stderr) != 0) {
        stderrFailed_ = true;
      }
    }
  }

  bool failed_ = false;
  bool stdoutFailed_ = false;
  bool stderrFailed_ = false;
};

void PrintError(TStreams& streams, const std::string& message) {
  streams.Write(stderr, std::string(cli::ProgramName) + ": " + message + "\n");
  streams.Flush(stderr);
}

// Lines to stdout, flushed after every cycle so a killed run keeps them; a
// progress line on stderr when that is a terminal, cleared before any other
// text so the two never share a line; the event log, written at the end of
// every cycle that has an event; the report, rewritten off the run thread;
// the JUnit file, started at the start and finished at the end.
class TRunOutput final : public cli::TOutput {
 public:
  TRunOutput(TStreams& streams, const cli::TOptions& options, bool progress)
      : streams_(streams), options_(options), progress_(progress) {}

  // Every file checked before the board library is first called: nothing,
  // or why the run cannot start.
  std::optional<std::string> Prepare() {
    // Each record a file of its own: one more record is one more line.
    const std::vector<cli::TNamedPath> records = {
        {"--events",           options_.eventsPath           },
        {"--junit",            options_.junitPath            },
        {"--report",           options_.reportPath           },
        {"--metrics-file",     options_.metricsPath          },
        {"TARNIX_SIM_TRACE",   Variable("TARNIX_SIM_TRACE")  },
        {"TARNIX_RECORD_FILE", Variable("TARNIX_RECORD_FILE")},
    };
    if (auto error = cli::SamePathError(records)) {
      return error;
    }
    for (const std::string* path :
         {&options_.junitPath, &options_.reportPath, &options_.metricsPath}) {
      if (!path->empty()) {
        if (auto error = cli::FileWriteError(*path)) {
          return error;
        }
        cli::RemoveLeftTemporaries(*path);
      }
    }
    if (!options_.eventsPath.empty()) {
      if (auto error = events_.Open(options_.eventsPath)) {
        return error;
      }
      if (events_.LastLineWasCut()) {
        PrintError(streams_, cli::QuotedName(options_.eventsPath) +
                                 ": the last line of an earlier run is incomplete; "
                                 "this run starts on a new line");
      }
    }
    return std::nullopt;
  }

  // Why a record could not be made at the start, before any board was set up.
  const std::optional<std::string>& StartError() const { return startError_; }

  void RunStarted(const cli::TRunRecord& run) override {
    wrong_.emplace(run.boards.size(), options_.eventsDetail);
    // The room each file takes at the start is proven before any board is
    // set up.
    if (!options_.junitPath.empty()) {
      startError_ = junit_.Start(options_.junitPath, cli::JunitXml(run));
    }
    if (!startError_ && !options_.reportPath.empty()) {
      report_ = std::make_unique<cli::TReportWriter>(options_.reportPath, run.boards.size());
      startError_ = report_->WriteNow(run);
    }
    if (!startError_ && !options_.eventsPath.empty()) {
      if (const int error = events_.Append(cli::StartEvent(run)); error != 0) {
        startError_ =
            "cannot write " + cli::QuotedName(options_.eventsPath) + ": " + std::strerror(error);
      }
    }
  }

  void Line(const std::string& line) override {
    ClearProgress();
    streams_.Write(stdout, line);
    streams_.Write(stdout, "\n");
  }

  void CycleDone(const cli::TRunRecord& soFar, const cli::TCycleReport& cycle,
                 int64_t elapsedNs) override {
    streams_.Flush(stdout);
    if (!options_.eventsPath.empty()) {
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
    if (progress_ && (!shown_ || elapsedNs - shownAtNs_ >= ProgressEveryNs)) {
      streams_.Write(stderr, "\r" + cli::ProgressText(soFar, options_, elapsedNs) + "\033[K");
      streams_.Flush(stderr);
      shown_ = true;
      shownAtNs_ = elapsedNs;
    }
  }

  void Waiting(const cli::TRunRecord& soFar, int64_t elapsedNs) override {
    if (!options_.eventsPath.empty()) {
      Event(wrong_->Due(soFar, static_cast<double>(elapsedNs) / 1e9));
    }
    if (report_) {
      RewriteReportWhenDue(soFar, elapsedNs);
    }
  }

  void RunEnded(const cli::TRunRecord& run) {
    ClearProgress();
    if (!options_.eventsPath.empty()) {
      Event(wrong_->Rest(run) + cli::EndEvent(run));
    }
    // The records first, so that the summary's verdict knows whether they
    // were all written.
    if (report_) {
      TakeReportError();
      Whole(report_->WriteNow(run));
    }
    if (junit_.Started()) {
      Whole(junit_.Finish(cli::JunitXml(run)));
    }
    streams_.Write(
        stdout, options_.json ? cli::SummaryJson(run) : cli::SummaryText(run, streams_.Failed()));
  }

 private:
  static std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  void ClearProgress() {
    if (shown_) {
      streams_.Write(stderr, "\r\033[K");
      streams_.Flush(stderr);
      shown_ = false;
    }
  }

  void Event(const std::string& lines) {
    if (lines.empty() || eventsFailed_) {
      return;
    }
    if (const int error = events_.Append(lines); error != 0) {
      eventsFailed_ = true;
      streams_.FailWith("write error: " + cli::QuotedName(options_.eventsPath) + ": " +
                        std::strerror(error));
    }
  }

  void RewriteReportWhenDue(const cli::TRunRecord& soFar, int64_t elapsedNs) {
    TakeReportError();
    if (elapsedNs - reportWrittenNs_ >= ReportEveryNs) {
      reportWrittenNs_ = elapsedNs;
      report_->WriteSoon(soFar);
    }
  }

  void TakeReportError() { Whole(report_->TakeError()); }

  // A whole-file write's outcome: the file was replaced whole or left as it was.
  void Whole(const std::optional<std::string>& error) {
    if (error) {
      streams_.FailWith(*error);
    }
  }

  TStreams& streams_;
  const cli::TOptions& options_;
  const bool progress_;
  bool shown_ = false;
  int64_t shownAtNs_ = 0;
  cli::TAppendFile events_;
  bool eventsFailed_ = false;
  std::optional<cli::TWrongEvents> wrong_;
  std::unique_ptr<cli::TReportWriter> report_;
  int64_t reportWrittenNs_ = 0;
  cli::TPendingFile junit_;
  std::optional<std::string> startError_;
};

// Help and version: whatever was printed, a lost write is the write-error
// status.
int Finish(TStreams& streams, int status) {
  streams.Close();
  return streams.Failed() ? cli::WriteErrorStatus : status;
}

}  // namespace

int main(int argc, char* argv[]) {
  const acquisition::TInheritedDescriptors inherited = acquisition::OpenClosedStandardDescriptors();
  TStreams streams;
  if (inherited.closed[STDERR_FILENO]) {
    streams.FailClosed(stderr);
  }
  if (inherited.closed[STDOUT_FILENO]) {
    streams.FailClosed(stdout);
  }
  if (streams.Failed() || !inherited.ok) {
    return Finish(streams, cli::WriteErrorStatus);
  }

  const cli::TParsed parsed = cli::ParseOptions(argc, argv);
  switch (parsed.action) {
    case cli::TAction::Help:
      streams.Write(stdout, cli::HelpText());
      return Finish(streams, 0);
    case cli::TAction::Version:
      streams.Write(stdout, cli::VersionText());
      return Finish(streams, 0);
    case cli::TAction::UsageError:
      PrintError(streams, parsed.error);
      streams.Write(stderr,
                    std::string("Try '") + cli::ProgramName + " --help' for more information.\n");
      return Finish(streams, cli::UsageStatus);
    case cli::TAction::Run:
      break;
  }
  const cli::TOptions& options = parsed.options;

  // Every file is checked before the board library is first called.
  TRunOutput output(streams, options, options.progress && isatty(STDERR_FILENO) == 1);
  if (const auto error = output.Prepare()) {
    PrintError(streams, *error);
    return Finish(streams, cli::UsageStatus);
  }

  cli::TMetrics metrics;
  if (!options.metricsListen.empty()) {
    if (const auto error = metrics.Listen(cli::ParseListenAddress(options.metricsListen).address)) {
      PrintError(streams, *error);
      return Finish(streams, cli::UsageStatus);
    }
  }
  const bool withMetrics = !options.metricsListen.empty() || !options.metricsPath.empty();
  cli::TMetricsOutput metricsOutput(
      output, metrics, options.metricsPath,
      [&streams](const std::string& error) { streams.FailWith(error); });

  std::setlocale(LC_ALL, "");
  const char32_t separator = cli::DecimalSeparatorFrom(std::localeconv()->decimal_point);

  board::TTarnixLibrary library;
  const cli::TResolvedBoards boards = cli::ResolveBoards(library, options);
  if (boards.error) {
    PrintError(streams, *boards.error);
    return Finish(streams, cli::UsageStatus);
  }

  InstallStopHandlers();
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  cli::TRunRecord run;
  run.version = CHECK_VERSION;
  run.libraryPath = cli::LoadedBoardLibraryPath();
  run.host = cli::HostName();
  run.plannedCycles = options.cycles;
  run.plannedDurationMs = options.durationMs;
  cli::TOutput& runOutput = withMetrics ? static_cast<cli::TOutput&>(metricsOutput) : output;
  cli::RunCheck(run, library, counter, clock, options, boards.boards, separator, runOutput, [&] {
    if (streams.Failed() || output.StartError()) {
      return cli::TStop::WriteError;
    }
    if (run.stopSignal == 0) {
      run.stopSignal = gStopSignal;  // the first one seen is the one that stops the run
    }
    return run.stopSignal != 0 ? cli::TStop::Signal : cli::TStop::None;
  });
  // From here on a signal changes neither the records nor the status: they
  // say what ended the run.
  BlockStopSignals();
  if (run.endReason != "signal") {
    run.stopSignal = 0;
  }
  if (const auto& error = output.StartError()) {
    PrintError(streams, *error);
    return Finish(streams, cli::UsageStatus);
  }
  output.RunEnded(run);
  if (withMetrics) {
    metricsOutput.RunEnded(run);
  }
  streams.Close();
  return cli::ExitStatus(cli::Totals(run), run.stopSignal, streams.Failed());
}
