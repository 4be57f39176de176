// fifo-depth-check: the window's FIFO depth test without the window, for
// burn-in racks and CI jobs. See README.md.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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
#include "Report.h"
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

  // A write to one of the run's files failed; error is its errno.
  void FailFile(const std::string& path, int error) {
    FailWith("write error: " + path + ": " + std::strerror(error));
  }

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
// every cycle that has an event.
class TRunOutput final : public cli::TOutput {
 public:
  TRunOutput(TStreams& streams, const cli::TOptions& options, bool progress)
      : streams_(streams), options_(options), progress_(progress) {}

  // 0 or the errno of the failure.
  int OpenEvents() { return events_.Open(options_.eventsPath); }

  void RunStarted(const cli::TRunRecord& run) override {
    Event(cli::StartEvent(run));
    if (!options_.reportPath.empty()) {
      report_ = std::make_unique<cli::THtmlReport>(run.boards.size());
      WriteReport(run, 0);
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
    if (!cycle.outcome.CountIsRight()) {
      Event(cli::WrongEvent(soFar, cycle));
    }
    if (report_) {
      report_->AddCycle(cycle.position, cycle.secondsSinceStart, cycle.outcome.count,
                        cycle.outcome.expected, cycle.words);
      if (elapsedNs - reportWrittenNs_ >= ReportEveryNs) {
        WriteReport(soFar, elapsedNs);
      }
    }
    if (progress_ && (!shown_ || elapsedNs - shownAtNs_ >= ProgressEveryNs)) {
      streams_.Write(stderr, "\r" + cli::ProgressText(soFar, options_, elapsedNs) + "\033[K");
      streams_.Flush(stderr);
      shown_ = true;
      shownAtNs_ = elapsedNs;
    }
  }

  void Waiting(const cli::TRunRecord& soFar, int64_t elapsedNs) override {
    if (report_ && elapsedNs - reportWrittenNs_ >= ReportEveryNs) {
      WriteReport(soFar, elapsedNs);
    }
  }

  void RunEnded(const cli::TRunRecord& run) {
    ClearProgress();
    Event(cli::EndEvent(run));
    streams_.Write(stdout, options_.json ? cli::SummaryJson(run) : cli::SummaryText(run));
    if (report_) {
      WriteReport(run, 0);
    }
    if (!options_.junitPath.empty()) {
      WriteWhole(options_.junitPath, cli::JunitXml(run));
    }
  }

 private:
  void ClearProgress() {
    if (shown_) {
      streams_.Write(stderr, "\r\033[K");
      streams_.Flush(stderr);
      shown_ = false;
    }
  }

  void Event(const std::string& line) {
    if (options_.eventsPath.empty() || eventsFailed_) {
      return;
    }
    if (const int error = events_.Append(line); error != 0) {
      eventsFailed_ = true;
      streams_.FailFile(options_.eventsPath, error);
    }
  }

  void WriteReport(const cli::TRunRecord& run, int64_t elapsedNs) {
    reportWrittenNs_ = elapsedNs;
    WriteWhole(options_.reportPath, report_->Render(run));
  }

  // The file is replaced whole or left as it was.
  void WriteWhole(const std::string& path, const std::string& text) {
    if (const auto error = cli::WriteFileAtomically(path, text)) {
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
  std::unique_ptr<cli::THtmlReport> report_;
  int64_t reportWrittenNs_ = 0;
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
  for (const std::string* path : {&options.junitPath, &options.reportPath, &options.metricsPath}) {
    if (!path->empty()) {
      if (const auto error = cli::FileWriteError(*path)) {
        PrintError(streams, *error);
        return Finish(streams, cli::UsageStatus);
      }
    }
  }
  if (!options.eventsPath.empty()) {
    if (const int error = output.OpenEvents(); error != 0) {
      PrintError(streams, "cannot write '" + options.eventsPath + "': " + std::strerror(error));
      return Finish(streams, cli::UsageStatus);
    }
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
  cli::TOutput& runOutput = withMetrics ? static_cast<cli::TOutput&>(metricsOutput) : output;
  cli::RunCheck(run, library, counter, clock, options, boards.boards, separator, runOutput, [&] {
    if (streams.Failed()) {
      return cli::TStop::WriteError;
    }
    return gStopSignal != 0 ? cli::TStop::Signal : cli::TStop::None;
  });
  output.RunEnded(run);
  if (withMetrics) {
    metricsOutput.RunEnded(run);
  }
  streams.Close();
  return cli::ExitStatus(cli::Totals(run), gStopSignal, streams.Failed());
}
