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
  std::fprintf(stderr, "%s: %s\n", check::ProgramName, message.c_str());
}

// Lines to stdout, flushed after every cycle so a killed run keeps them; a
// progress line on stderr when that is a terminal, cleared before any other
// text so the two never share a line.
class TStandardOutput final : public check::TOutput {
 public:
  TStandardOutput(const check::TOptions& options, bool progress)
      : options_(options), progress_(progress) {}

  void Line(const std::string& line) override {
    ClearProgress();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }

  void CycleDone(const check::TSummary& soFar, int64_t elapsedNs) override {
    std::fflush(stdout);
    if (progress_ && (!shown_ || elapsedNs - shownAtNs_ >= ProgressEveryNs)) {
      std::fprintf(stderr, "\r%s\033[K", check::ProgressText(soFar, options_, elapsedNs).c_str());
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
  const check::TOptions& options_;
  const bool progress_;
  bool shown_ = false;
  int64_t shownAtNs_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  const check::TParsed parsed = check::ParseOptions(argc, argv);
  switch (parsed.action) {
    case check::TAction::Help:
      std::fputs(check::HelpText().c_str(), stdout);
      return 0;
    case check::TAction::Version:
      std::fputs(check::VersionText().c_str(), stdout);
      return 0;
    case check::TAction::UsageError:
      PrintError(parsed.error);
      std::fprintf(stderr, "Try '%s --help' for more information.\n", check::ProgramName);
      return UsageStatus;
    case check::TAction::Run:
      break;
  }
  const check::TOptions& options = parsed.options;

  std::setlocale(LC_ALL, "");
  const char32_t separator = check::DecimalSeparatorFrom(std::localeconv()->decimal_point);

  board::TTarnixLibrary library;
  if (const auto error = check::BoardIndexError(library, options.board)) {
    PrintError(*error);
    return UsageStatus;
  }

  InstallStopHandlers();
  TStandardOutput output(options, options.progress && isatty(STDERR_FILENO) == 1);
  acquisition::TMonotonicCounter counter;
  check::TMonotonicClock clock;
  const check::TSummary summary = check::RunCheck(library, counter, clock, options, separator,
                                                  output, [] { return gStopRequested != 0; });
  output.ClearProgress();

  const std::string report =
      options.json ? check::SummaryJson(summary, options) : check::SummaryText(summary);
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  return check::ExitStatus(summary);
}
