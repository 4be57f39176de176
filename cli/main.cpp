// fifo-depth-check: the window's FIFO depth test without the window, for
// burn-in racks and CI jobs. See README.md.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Clock.h"
#include "Counter.h"
#include "Database.h"
#include "DecimalSeparator.h"
#include "FaultReplays.h"
#include "History.h"
#include "Host.h"
#include "LibraryCheck.h"
#include "LibraryInfo.h"
#include "Metrics.h"
#include "Options.h"
#include "Report.h"
#include "ResolvedBoards.h"
#include "Run.h"
#include "RunFiles.h"
#include "RunOutput.h"
#include "StandardDescriptors.h"
#include "Station.h"
#include "Streams.h"

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
// Every stop signal counted: one that comes while the history waits for a
// server ends the wait (history::SetWaitInterrupt), past those the run
// already took.
volatile std::sig_atomic_t gStopCount = 0;
volatile std::sig_atomic_t gStopsTaken = 0;

bool HistoryInterrupted() {
  return gStopCount != gStopsTaken;
}

// Each of these ends the program by default, and each can come from outside
// during a run: a dropped ssh session (SIGHUP), a stray kill or alarm. Every
// one stops the run as SIGTERM does, so no record is lost to it.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};

extern "C" void OnStopSignal(int signal) {
  gStopSignal = signal;
  gStopCount = gStopCount + 1;
}

void BlockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : StopSignals) {
    sigaddset(&stops, signal);
  }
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
  for (const int signal : StopSignals) {
    sigaction(signal, &action, nullptr);
  }
}

// Counts the continues after a stop (SIGSTOP, SIGTSTP): a cycle the process
// spent stopped is not the board's stall. The kernel delivers SIGCONT as the
// process resumes, before the cycle's end is timed.
volatile std::sig_atomic_t gContinued = 0;

extern "C" void OnContinue(int /*signal*/) {
  gContinued = gContinued + 1;
}

void InstallContinueHandler() {
  struct sigaction action {};
  action.sa_handler = OnContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &action, nullptr);
}

// The command line as the history keeps it, a server's password masked.
std::string CommandLine(int argc, char* argv[]) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    line += (i == 0 ? "" : " ") + history::TextWithoutPasswords(argv[i]);
  }
  return line;
}

// Once the options are read: the process list shows no password either.
void MaskArguments(int argc, char* argv[]) {
  for (int i = 0; i < argc; ++i) {
    const size_t size = std::strlen(argv[i]);
    const std::string masked = history::TextWithoutPasswords(argv[i]);
    if (masked != argv[i]) {
      std::memset(argv[i], '*', size);
      std::memcpy(argv[i], masked.data(), std::min(size, masked.size()));
      if (masked.size() < size) {
        std::memset(argv[i] + masked.size(), '\0', size - masked.size());
      }
    }
  }
}

// Help and version: whatever was printed, a lost write is the write-error
// status.
int Finish(cli::TStreams& streams, int status) {
  streams.Close();
  return streams.Failed() ? cli::WriteErrorStatus : status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // A write over the file size limit (ulimit -f) fails with EFBIG, as a full
  // disk fails, instead of killing the program with half a record written.
  // Before anything is written; the simulated library's trace gains the same.
  cli::TakeFileSizeLimitAsWriteError();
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

  const std::string commandLine = CommandLine(argc, argv);  // before getopt permutes argv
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
  cli::TOptions options = parsed.options;
  MaskArguments(argc, argv);

  // The station file is read whole before anything else: its limits are
  // the options' where the command line gave none.
  std::optional<cli::TStation> station;
  std::map<int32_t, cli::TSlot> slots;
  if (!options.stationPath.empty()) {
    cli::TStationRead read = cli::ReadStation(options.stationPath, common::HostName());
    if (read.error) {
      streams.PrintError(*read.error);
      return Finish(streams, cli::UsageStatus);
    }
    station = std::move(read.station);
    slots = cli::ApplyStationLimits(*station, options, parsed.givenLimits);
  }

  // Every file is checked before the board library is first called.
  cli::TRunOutput output(streams, options, options.progress && isatty(STDERR_FILENO) == 1);
  if (const auto error = output.Prepare()) {
    streams.PrintError(*error);
    return Finish(streams, cli::UsageStatus);
  }

  // The history is opened, checked and upgraded before the board library
  // is called: a store that cannot take the run is status 2.
  cli::THistory history;
  if (!options.historyDest.empty()) {
    // A server that keeps the start waiting is no reason to ignore a stop:
    // the wait ends, and a stop seen before the run starts stops it at once.
    InstallStopHandlers();
    history::SetWaitInterrupt(HistoryInterrupted);
    if (const auto error =
            history.Open(options, common::HostName(),
                         [&streams](const std::string& m) { streams.PrintError(m); })) {
      streams.PrintError(*error);
      return Finish(streams, gStopSignal != 0 ? 128 + gStopSignal : cli::UsageStatus);
    }
  }

  // The station's name, the boards' serials and the board library's kind
  // label every series; the host name, none and none until they are known.
  cli::TMetrics metrics(cli::TMetricsIdentity{common::HostName(), {}, {}});
  if (!options.metricsListen.empty()) {
    if (const auto error = metrics.Listen(cli::ParseListenAddress(options.metricsListen).address)) {
      streams.PrintError(*error);
      return Finish(streams, cli::UsageStatus);
    }
  }
  const bool withMetrics = !options.metricsListen.empty() || !options.metricsPath.empty();
  // The metrics file's first write is part of the run's start, as the other
  // records' first writes are: one that fails is a refused run.
  bool started = false;
  std::optional<std::string> metricsStartError;
  cli::TMetricsOutput metricsOutput(output, metrics, options.metricsPath,
                                    [&](const std::string& error) {
                                      if (started) {
                                        streams.FailWith(error);
                                      } else {
                                        metricsStartError = error;
                                      }
                                    });

  std::setlocale(LC_ALL, "");
  const char32_t separator = cli::DecimalSeparatorFrom(std::localeconv()->decimal_point);

  // A setup mistake or the wrong kind of library is found before any board
  // is reset, whatever --board says.
  const board::TLibraryInfo libraryInfo = board::LoadedLibraryInfo();
  // A kind the station file asked for is refused at its line.
  const bool kindOfStation =
      station && station->expectLibrary && parsed.options.expectLibrary.empty();
  if (const auto error = cli::LibraryError(
          libraryInfo, options.expectLibrary,
          kindOfStation ? options.stationPath + ":" + std::to_string(station->expectLibraryLine)
                        : std::string())) {
    streams.PrintError(*error);
    return Finish(streams, cli::UsageStatus);
  }

  board::TTarnixLibrary tarnix;
  // With fault replays every call goes through their ring, the highest
  // index included. The files are named by the station file's name and the
  // boards' serials (from their records), else the host name and the board
  // index.
  std::optional<cli::TFaultReplays> replays;
  if (!options.faultReplaysDir.empty()) {
    replays.emplace(tarnix, options, station ? station->name : common::HostName(),
                    [&streams](const std::string& error) { streams.PrintError(error); });
  }
  board::TBoardLibrary& library = replays ? replays->Library() : tarnix;
  const cli::TResolvedBoards boards = cli::ResolveBoards(library, options);
  if (boards.error) {
    streams.PrintError(*boards.error);
    return Finish(streams, cli::UsageStatus);
  }
  if (station) {
    if (const auto error = cli::StationSlotsError(options.stationPath, *station, boards.highest)) {
      streams.PrintError(*error);
      return Finish(streams, cli::UsageStatus);
    }
  }

  InstallStopHandlers();
  InstallContinueHandler();
  history::SetWaitInterrupt(HistoryInterrupted);
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  cli::TRunRecord run;
  run.version = CHECK_VERSION;
  run.libraryPath = libraryInfo.path;
  run.libraryKind = libraryInfo.kind;
  run.libraryTarget = libraryInfo.targetKind;
  run.host = common::HostName();
  run.plannedCycles = options.cycles;
  run.plannedDurationMs = options.durationMs;
  if (station) {
    run.station = station->name;
    run.operatorName = station->operatorName;
  }
  if (history.IsOpen()) {
    run.runId = history::NewRunId();
    if (const auto error = history.Begin(run, boards.boards, slots, commandLine)) {
      streams.PrintError(*error);
      return Finish(streams, cli::UsageStatus);
    }
  }
  cli::TOutput& runOutput = withMetrics ? static_cast<cli::TOutput&>(metricsOutput) : output;
  const cli::TRunSetup setup{.library = library,
                             .counter = counter,
                             .clock = clock,
                             .options = options,
                             .boards = boards.boards,
                             .decimalSeparator = separator,
                             .replays = replays ? &*replays : nullptr,
                             .continued = [] { return static_cast<int64_t>(gContinued); },
                             .stationSlots = &slots};
  const int64_t progressFrom = clock.NowNs();
  cli::RunCheck(run, setup, runOutput, [&] {
    started = true;  // first asked once every record has started
    if (streams.Failed() || output.StartError() || metricsStartError) {
      return cli::TStop::WriteError;
    }
    if (run.stopSignal == 0) {
      run.stopSignal = gStopSignal;  // the first one seen is the one that stops the run
    }
    if (history.IsOpen()) {
      history.Progress(run, clock.NowNs() - progressFrom);
    }
    return run.stopSignal != 0 ? cli::TStop::Signal : cli::TStop::None;
  });
  // From here on a signal changes no record: they say what ended the run.
  // One that comes while the history waits for a server ends the wait (the
  // run goes to the spool) and makes the status its own.
  gStopsTaken = gStopCount;
  if (run.endReason != cli::TEndReason::Signal) {
    run.stopSignal = 0;
  }
  if (const auto& error = output.StartError() ? output.StartError() : metricsStartError) {
    if (withMetrics && !metricsStartError) {
      // Written first at the start: it must not show a refused run as running.
      metricsOutput.RunEnded(run);
    }
    streams.PrintError(*error);
    if (history.IsOpen()) {
      history.Forget(run);
    }
    BlockStopSignals();
    return Finish(streams, cli::UsageStatus);
  }
  if (history.IsOpen()) {
    // Before the summary, which says where the run went when the server
    // was lost; a run kept nowhere is lost evidence.
    const cli::THistory::TEnd end =
        history.Complete(run, cli::ExitStatus(cli::Totals(run), run.stopSignal, streams.Failed()));
    run.historyNote = end.note;
    if (end.error) {
      streams.FailWith(*end.error);
    }
  }
  BlockStopSignals();
  const int lateSignal =
      history.IsOpen() && HistoryInterrupted() ? static_cast<int>(gStopSignal) : 0;
  output.RunEnded(run);
  if (withMetrics) {
    metricsOutput.RunEnded(run);
  }
  streams.Close();
  if (lateSignal != 0 && !streams.Failed()) {
    return 128 + lateSignal;
  }
  return cli::ExitStatus(cli::Totals(run), run.stopSignal,
                         streams.Failed() || cli::FaultReplaysLost(run));
}
