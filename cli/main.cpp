// fifo-depth-check: the window's FIFO depth test without the window, for
// burn-in racks and CI jobs. See README.md.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <string>

#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Clock.h"
#include "Counter.h"
#include "DecimalSeparator.h"
#include "Metrics.h"
#include "Options.h"
#include "Report.h"
#include "ResolvedBoards.h"
#include "RunFiles.h"
#include "RunOutput.h"
#include "StandardDescriptors.h"
#include "Streams.h"

namespace {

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

// Help and version: whatever was printed, a lost write is the write-error
// status.
int Finish(cli::TStreams& streams, int status) {
  streams.Close();
  return streams.Failed() ? cli::WriteErrorStatus : status;
}

}  // namespace

int main(int argc, char* argv[]) {
  const acquisition::TInheritedDescriptors inherited = acquisition::OpenClosedStandardDescriptors();
  cli::TStreams streams;
  if (inherited.closed[STDERR_FILENO]) {
    streams.FailClosed(cli::TStream::Err);
  }
  if (inherited.closed[STDOUT_FILENO]) {
    streams.FailClosed(cli::TStream::Out);
  }
  if (streams.Failed() || !inherited.ok) {
    return Finish(streams, cli::WriteErrorStatus);
  }

  const cli::TParsed parsed = cli::ParseOptions(argc, argv);
  switch (parsed.action) {
    case cli::TAction::Help:
      streams.Write(cli::TStream::Out, cli::HelpText());
      return Finish(streams, 0);
    case cli::TAction::Version:
      streams.Write(cli::TStream::Out, cli::VersionText());
      return Finish(streams, 0);
    case cli::TAction::UsageError:
      streams.PrintError(parsed.error);
      streams.Write(cli::TStream::Err,
                    std::string("Try '") + cli::ProgramName + " --help' for more information.\n");
      return Finish(streams, cli::UsageStatus);
    case cli::TAction::Run:
      break;
  }
  const cli::TOptions& options = parsed.options;

  // Every file is checked before the board library is first called.
  cli::TRunOutput output(streams, options, options.progress && isatty(STDERR_FILENO) == 1);
  if (const auto error = output.Prepare()) {
    streams.PrintError(*error);
    return Finish(streams, cli::UsageStatus);
  }

  // The station's name, the boards' serials and the board library's kind
  // label every series; the host name, none and none until they are known.
  cli::TMetrics metrics(cli::TMetricsIdentity{cli::HostName(), {}, {}});
  if (!options.metricsListen.empty()) {
    if (const auto error = metrics.Listen(cli::ParseListenAddress(options.metricsListen).address)) {
      streams.PrintError(*error);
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
    streams.PrintError(*boards.error);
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
  const cli::TRunSetup setup{library, counter, clock, options, boards.boards, separator};
  cli::RunCheck(run, setup, runOutput, [&] {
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
    streams.PrintError(*error);
    return Finish(streams, cli::UsageStatus);
  }
  output.RunEnded(run);
  if (withMetrics) {
    metricsOutput.RunEnded(run);
  }
  streams.Close();
  return cli::ExitStatus(cli::Totals(run), run.stopSignal, streams.Failed());
}
