// fifo-depth-check: the window's FIFO depth test without the window, for
// burn-in racks and CI jobs. See README.md.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Counter.h"
#include "DecimalSeparator.h"
#include "Options.h"
#include "Report.h"

namespace {

constexpr int UsageStatus = 2;
constexpr int64_t ProgressEveryNs = 250'000'000;

volatile std::sig_atomic_t gStopRequested = 0;

extern "C" void OnStopSignal(int) {
  gStopRequested = 1;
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

void PrintError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", cli::ProgramName, message.c_str());
}

// Lines to stdout, flushed after every cycle so a killed run keeps them; a
// progress line on stderr when that is a terminal, cleared before any other
// text so the two never share a line.
class TStandardOutput final : public cli::TOutput {
 public:
  TStandardOutput(const cli::TOptions& options, bool progress)
      : options_(options), progress_(progress) {}

  void Line(const std::string& line) override {
    ClearProgress();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }

  void CycleDone(const cli::TSummary& soFar, int64_t elapsedNs) override {
    std::fflush(stdout);
    if (progress_ && (!shown_ || elapsedNs - shownAtNs_ >= ProgressEveryNs)) {
      std::fprintf(stderr, "\r%s\033[K", cli::ProgressText(soFar, options_, elapsedNs).c_str());
      std::fflush(stderr);
      shown_ = true;
      shownAtNs_ = elapsedNs;
    }
  }

  void ClearProgress() {
    if (shown_) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
      shown_ = false;
    }
  }

 private:
  const cli::TOptions& options_;
  const bool progress_;
  bool shown_ = false;
  int64_t shownAtNs_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  const cli::TParsed parsed = cli::ParseOptions(argc, argv);
  switch (parsed.action) {
    case cli::TAction::Help:
      std::fputs(cli::HelpText().c_str(), stdout);
      return 0;
    case cli::TAction::Version:
      std::fputs(cli::VersionText().c_str(), stdout);
      return 0;
    case cli::TAction::UsageError:
      PrintError(parsed.error);
      std::fprintf(stderr, "Try '%s --help' for more information.\n", cli::ProgramName);
      return UsageStatus;
    case cli::TAction::Run:
      break;
  }
  const cli::TOptions& options = parsed.options;

  std::setlocale(LC_ALL, "");
  const char32_t separator = cli::DecimalSeparatorFrom(std::localeconv()->decimal_point);

  board::TTarnixLibrary library;
  if (const auto error = cli::BoardIndexError(library, options.board)) {
    PrintError(*error);
    return UsageStatus;
  }

  InstallStopHandlers();
  TStandardOutput output(options, options.progress && isatty(STDERR_FILENO) == 1);
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  const cli::TSummary summary = cli::RunCheck(library, counter, clock, options, separator,
                                                  output, [] { return gStopRequested != 0; });
  output.ClearProgress();

  const std::string report =
      options.json ? cli::SummaryJson(summary, options) : cli::SummaryText(summary);
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  return cli::ExitStatus(summary);
}
