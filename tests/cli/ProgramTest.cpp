// The real program against the simulated libtarnix.so, one process per run,
// with the simulator's scenario and trace chosen through its environment.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"

extern char** environ;

using testing::ElementsAreArray;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string Scenarios = SCENARIO_DIR;

struct TResult {
  int status = -1;  // exit status; -1 when not a normal exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// What a run gets in its environment besides ours.
struct TSetting {
  std::string scenario = "";  // a shipped scenario or an absolute path; empty: the default boards
  std::string trace = "";     // a trace file's path; empty: no trace
  std::string locale = "C";
  std::string localePath = "";  // LOCPATH, for locales compiled by the test
};

// The child's environment: ours without the simulator's settings, locale or
// library path, so only what the setting says counts.
std::vector<std::string> Environment(const TSetting& setting) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("TARNIX_SIM_") && !entry.starts_with("LC_") &&
        !entry.starts_with("LANG") && !entry.starts_with("LOCPATH=") &&
        !entry.starts_with("LD_LIBRARY_PATH=")) {
      env.push_back(entry);
    }
  }
  env.push_back("LC_ALL=" + setting.locale);
  if (!setting.localePath.empty()) {
    env.push_back("LOCPATH=" + setting.localePath);
  }
  if (!setting.scenario.empty()) {
    env.push_back("TARNIX_SIM_SCENARIO=" +
                  (setting.scenario.starts_with('/') ? "" : Scenarios + "/") + setting.scenario);
  }
  if (!setting.trace.empty()) {
    env.push_back("TARNIX_SIM_TRACE=" + setting.trace);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// How the child's standard descriptors are set up, besides the default of a
// pipe each for standard output and error, read by the test.
struct TLaunch {
  bool closeStdin = false;
  bool closeStdout = false;
  bool closeStderr = false;
  std::string stdoutPath = "";  // standard output opened on this file instead
  bool readerGone = false;      // the stdout pipe's reader closed before the child writes
  bool ignoreSigpipe = false;   // as some CI runners and service managers start programs
  rlim_t fileSizeLimit =
      0;  // bytes any file may grow to (SIGXFSZ at its default, as a shell leaves it); 0: none
};

// Runs the program; afterFirstLine, when given, gets the child's pid once
// its first line of standard output has arrived.
TResult RunProgram(std::vector<std::string> args, const TSetting& setting = {},
                   const std::function<void(pid_t)>& afterFirstLine = nullptr,
                   const TLaunch& launch = {}) {
  args.insert(args.begin(), CHECK_PROGRAM);
  std::vector<std::string> env = Environment(setting);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return {};
  }
  const int file = launch.stdoutPath.empty()
                       ? -1
                       : open(launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!launch.stdoutPath.empty() && file < 0) {
    ADD_FAILURE() << "open " << launch.stdoutPath << ": " << errno;
    return {};
  }
  if (launch.readerGone) {
    close(out[0]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (launch.ignoreSigpipe) {
      signal(SIGPIPE, SIG_IGN);
    }
    if (launch.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(file >= 0 ? file : out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1], file}) {
      if (fd > STDERR_FILENO) {
        close(fd);
      }
    }
    if (launch.closeStdin) {
      close(STDIN_FILENO);
    }
    if (launch.closeStdout) {
      close(STDOUT_FILENO);
    }
    if (launch.closeStderr) {
      close(STDERR_FILENO);
    }
    execve(CHECK_PROGRAM, argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (file >= 0) {
    close(file);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << errno;
    if (!launch.readerGone) {
      close(out[0]);
    }
    close(err[0]);
    return {};
  }

  TResult result;
  bool signalled = afterFirstLine == nullptr;
  pollfd fds[2] = {
      {launch.readerGone ? -1 : out[0], POLLIN, 0},
      {err[0],                          POLLIN, 0}
  };
  int open = launch.readerGone ? 1 : 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
    }
    if (!signalled && result.out.find('\n') != std::string::npos) {
      afterFirstLine(pid);
      signalled = true;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

std::string TempPath(const std::string& name) {
  const std::string path = support::ScratchFolder() + name;
  std::remove(path.c_str());
  return path;
}

// The trace's calls without their time and results: "BRD_Reset 1".
std::vector<std::string> TracedCalls(const std::string& path) {
  std::vector<std::string> calls;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('#')) {
      continue;  // the version line and notes
    }
    const size_t call = line.find(' ') + 1;
    calls.push_back(line.substr(call, line.find(" ->") - call));
  }
  return calls;
}

std::string Json(int cycles, int wrong, int shortfalls, int excesses, int board, int range = 1,
                 bool differential = false, bool interrupted = false) {
  const auto b = [](bool v) { return v ? "true" : "false"; };
  return "{\"cycles\":" + std::to_string(cycles) + ",\"wrong_count\":" + std::to_string(wrong) +
         ",\"shortfalls\":" + std::to_string(shortfalls) +
         ",\"excesses\":" + std::to_string(excesses) + ",\"interrupted\":" + b(interrupted) +
         ",\"board\":" + std::to_string(board) + ",\"range\":" + std::to_string(range) +
         ",\"differential\":" + b(differential);
}

TEST(Program, GivesTheVerdictOfEveryScenario) {
  struct TRow {
    std::string scenario;  // empty: the default boards
    std::vector<std::string> args;
    int status;
    std::string json;
  };
  // clang-format off
  const TRow rows[] = {
      {"",                     {"-n", "3"},                    0, Json(3, 0, 0, 0, 0)},
      {"",                     {"-b", "1", "-n", "2", "-i", "0"}, 0, Json(2, 0, 0, 0, 1)},
      {"",                     {"-b", "1", "-r", "7", "-d"},   0, Json(1, 0, 0, 0, 1, 7, true)},
      {"shortfall.scn",        {"-n", "2", "-i", "0"},         1, Json(2, 2, 2, 0, 0)},
      {"shortfall.scn",        {"-b", "1", "-i", "0", "-n", "3"}, 1, Json(3, 3, 3, 0, 1)},
      {"excess.scn",           {"-b", "1", "-n", "2", "-i", "0"}, 1, Json(2, 2, 0, 2, 1)},
      {"count-beyond-32.scn",  {"-n", "2", "-i", "0"},         1, Json(2, 2, 0, 2, 0)},
      {"count-beyond-32.scn",  {"-b", "1", "-n", "2", "-i", "0"}, 0, Json(2, 0, 0, 0, 1)},
      {"absurd-count.scn",     {"-n", "2", "-i", "0"},         1, Json(2, 2, 0, 2, 0)},
      {"name-fails.scn",       {"-b", "1", "-n", "2", "-i", "0"}, 0, Json(2, 0, 0, 0, 1)},
  };
  // clang-format on
  for (const TRow& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back("--json");
    const TResult result = RunProgram(args, {.scenario = row.scenario});
    SCOPED_TRACE(row.scenario + " " + result.out);
    EXPECT_EQ(result.status, row.status);
    ASSERT_FALSE(result.out.empty());
    // What the summary held before it gave every board: the rest follows.
    EXPECT_THAT(Lines(result.out).back(), StartsWith(row.json + ","));
    EXPECT_EQ(result.err, "");  // and no progress line without a terminal
  }
}

TEST(Program, PrintsTheLogLinesThenTheSummary) {
  const std::regex sample(R"(Ch +[0-9]+: +-?[0-9]+\.[0-9]{7} V +[0-9A-F]+)");
  const std::regex beyond(R"(--- beyond Depth: Ch +[0-9]+: +-?[0-9]+\.[0-9]{7} V +[0-9A-F]+)");
  struct TRow {
    std::string scenario;
    std::vector<std::string> args;
    std::string first;    // the first log line, empty for none
    int samples;          // "Ch" lines
    int beyond;           // "--- beyond Depth" lines
    std::string last;     // the last log line
    std::string verdict;  // the board's verdict line
  };
  const std::string zero = "board 0 \"Simulated board 0, 8 ch \u00B112 V\": ";
  const std::string one = "board 1 \"Simulated board 1, 4 ch \u00B112 V\": ";
  // clang-format off
  const TRow rows[] = {
      {"",                    {},                "",                                                    0,  0, "", zero + "PASS (0 wrong cycles of 1)"},
      {"",                    {"-b", "1", "-s"}, "",                                                    8,  0, "", one + "PASS (0 wrong cycles of 1)"},
      {"",                    {"-s"},            "",                                                    16, 0, "", zero + "PASS (0 wrong cycles of 1)"},
      {"shortfall.scn",       {},                "Error, FIFO has wrong amount of data: 13 != 16",      13, 4, "", zero + "FAIL (1 wrong cycle of 1)"},
      {"shortfall.scn",       {"-s"},            "Error, FIFO has wrong amount of data: 13 != 16",      13, 4, "", zero + "FAIL (1 wrong cycle of 1)"},
      {"excess.scn",          {"-b", "1"},       "Error, FIFO has wrong amount of data: 12 != 8",       12, 0, "", one + "FAIL (1 wrong cycle of 1)"},
      {"count-beyond-32.scn", {},                "Error, FIFO has wrong amount of data: 40 != 16",      32, 0,
       "...skipping remaining readings (8)", zero + "FAIL (1 wrong cycle of 1)"},
      {"absurd-count.scn",    {},                "Error, FIFO has wrong amount of data: 2415919104 != 16", 0, 0, "", zero + "FAIL (1 wrong cycle of 1)"},
      // A failed name call is named first; the board is tested all the same.
      {"name-fails.scn",      {"-b", "1"},       "board 1: <Error 3758096401 from BRD_GetName> (status 0xE0000011)", 0, 0, "",
       "board 1 \"<Error 3758096401 from BRD_GetName>\": PASS (0 wrong cycles of 1)"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const TResult result = RunProgram(row.args, {.scenario = row.scenario});
    SCOPED_TRACE(row.scenario + "\n" + result.out);
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 8u);
    const std::vector<std::string> summary(lines.end() - 8, lines.end());
    const bool wrong = row.verdict.find("FAIL") != std::string::npos;
    // The library first; one cycle is too few to judge still bits, said once.
    EXPECT_THAT(summary[0], StartsWith("board library: "));
    EXPECT_THAT(summary[0], EndsWith("/libtarnix.so (simulated)"));
    EXPECT_THAT(
        std::vector<std::string>(summary.begin() + 1, summary.end()),
        ElementsAreArray(
            {std::string("cycles run: 1"), std::string("wrong count: ") + (wrong ? "1" : "0"),
             std::string("shortfalls: ") + (row.beyond ? "1" : "0"),
             std::string("excesses: ") + (wrong && !row.beyond ? "1" : "0"),
             std::string("note: the still-bits check was not applied: fewer than 100 "
                         "right-count cycles"),
             row.verdict,
             std::string(wrong ? "FAIL: 1 of 1 board failed" : "PASS: 1 of 1 board")}));
    lines.resize(lines.size() - 8);

    int samples = 0;
    int beyondLines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (std::regex_match(lines[i], sample)) {
        EXPECT_THAT(lines[i], StartsWith("Ch " + std::string(samples < 10 ? " " : "") +
                                         std::to_string(samples) + ":"));
        ++samples;
      } else if (std::regex_match(lines[i], beyond)) {
        EXPECT_THAT(lines[i], StartsWith("--- beyond Depth: Ch " +
                                         std::to_string(row.samples + beyondLines) + ":"));
        ++beyondLines;
      } else if (i == 0) {
        EXPECT_EQ(lines[i], row.first);
      } else {
        EXPECT_EQ(i, lines.size() - 1);
        EXPECT_EQ(lines[i], row.last);
      }
    }
    EXPECT_EQ(samples, row.samples);
    EXPECT_EQ(beyondLines, row.beyond);
    EXPECT_EQ(lines.size(), (row.first.empty() ? 0u : 1u) +
                                static_cast<size_t>(samples + beyondLines) +
                                (row.last.empty() ? 0u : 1u));
  }
}

TEST(Program, WritesTheVoltsWithTheLocaleDecimalSeparator) {
  struct TRow {
    std::string source;     // locale source, compiled for UTF-8
    std::string separator;  // its decimal point
  };
  // clang-format off
  const TRow rows[] = {
      {"de_DE", ","},
      {"ps_AF", "\u066B"},  // two bytes in UTF-8
  };
  // clang-format on
  const std::vector<std::string> args = {"-b", "1", "-n", "2", "-i", "0", "-s", "--json"};
  const TResult plain = RunProgram(args, {.scenario = "shortfall.scn"});
  ASSERT_EQ(plain.status, 1);
  const std::string localePath = TempPath("locales");
  mkdir(localePath.c_str(), 0700);
  for (const TRow& row : rows) {
    const std::string locale = row.source + ".UTF-8";
    const std::string compile = "localedef -i " + row.source + " -f UTF-8 " + localePath + "/" +
                                locale + " >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0) {
      GTEST_SKIP() << "cannot compile the locale " << locale << " here";
    }
    const TResult result =
        RunProgram(args, {.scenario = "shortfall.scn", .locale = locale, .localePath = localePath});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // The C run's output with every volts' '.' as the locale has it; the
    // JSON's integers stay as they are.
    std::vector<std::string> expected = Lines(plain.out);
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
      const size_t dot = expected[i].find('.', expected[i].find(": "));
      if (expected[i].starts_with("Ch") || expected[i].starts_with("---")) {
        ASSERT_NE(dot, std::string::npos) << expected[i];
        expected[i].replace(dot, 1, row.separator);
      }
    }
    // Cycle times differ from run to run.
    const std::regex times(R"("cycle_time_us":\{[^}]*\})");
    std::vector<std::string> got = Lines(result.out);
    got.back() = std::regex_replace(got.back(), times, "");
    expected.back() = std::regex_replace(expected.back(), times, "");
    EXPECT_THAT(got, ElementsAreArray(expected)) << locale;
  }
}

TEST(Program, SendsWhatGoSendsBeforeTheFirstCycle) {
  struct TRow {
    std::vector<std::string> args;
    std::string board;
    std::string differential;
  };
  // clang-format off
  const TRow rows[] = {
      {{"-n", "3", "-i", "0"},              "0", "0"},
      {{"-b", "1", "-d", "-n", "3", "-i", "0"}, "1", "-1"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string trace = TempPath("setup-" + row.board);
    ASSERT_EQ(RunProgram(row.args, {.trace = trace}).status, 0);
    const std::vector<std::string> calls = TracedCalls(trace);
    ASSERT_GE(calls.size(), 6u);
    EXPECT_THAT(
        std::vector(calls.begin(), calls.begin() + 6),
        ElementsAreArray<std::string>(
            {"BRD_GetHighestBoardIndex", "BRD_GetNameA " + row.board + " 260",
             "BRD_Reset " + row.board, "ADC_SetDifferential " + row.board + " " + row.differential,
             "ADC_SetRate " + row.board + " 0 0", "PIO_In32 " + row.board + " 0x38"}));
    int starts = 0;
    for (const std::string& call : calls) {
      starts += call == "PIO_Out32 " + row.board + " 0x00 0x00000040";
    }
    EXPECT_EQ(starts, 3);
  }
}

TEST(Program, RefusesABoardTheLibraryDoesNotReport) {
  struct TRow {
    std::string scenario;
    std::string board;
    std::string error;
  };
  // clang-format off
  const TRow rows[] = {
      {"",              "2", "board 2 is not reported by the library (it reports boards 0 to 1)"},
      {"no-boards.scn", "0", "board 0 is not reported by the library (it reports no boards)"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string trace = TempPath("refused");
    const TResult result =
        RunProgram({"-b", row.board, "--json"}, {.scenario = row.scenario, .trace = trace});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "fifo-depth-check: " + row.error + "\n");
    EXPECT_THAT(TracedCalls(trace), ElementsAreArray<std::string>({"BRD_GetHighestBoardIndex"}));
  }
}

TEST(Program, RefusesBadOptionsWithoutTouchingTheBoard) {
  struct TRow {
    std::vector<std::string> args;
    std::string error;
  };
  // clang-format off
  const TRow rows[] = {
      {{"-r", "8"},         "range code '8' out of range (0 to 7)"},
      {{"--cycles=0"},      "number of cycles '0' out of range (1 or more)"},
      {{"-i", "abc"},       "invalid interval 'abc'"},
      {{"-t", "0s"},        "duration '0s' out of range (1s to 8760h)"},
      {{"-b", "-1"},        "board index '-1' out of range (0 to 2147483647)"},
      {{"--bogus"},         "unrecognized option '--bogus'"},
      {{"-n"},              "option requires an argument -- 'n'"},
      {{"now"},             "unexpected argument 'now'"},
      {{"--metrics-listen=localhost:9464"},
       "invalid address 'localhost:9464' for --metrics-listen: not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {{"--metrics-listen", "127.0.0.1:9464s"},
       "invalid address '127.0.0.1:9464s' for --metrics-listen: the port must be a number from 1 to 65535"},
      {{"--metrics-file="}, "option '--metrics-file' requires a file name"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string trace = TempPath("usage");
    const TResult result = RunProgram(row.args, {.trace = trace});
    EXPECT_EQ(result.status, 2) << row.error;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "fifo-depth-check: " + row.error +
                              "\nTry 'fifo-depth-check --help' for more information.\n");
    EXPECT_TRUE(TracedCalls(trace).empty()) << row.error;
  }
}

TEST(Program, HelpAndVersionGoToStandardOutput) {
  const TResult help = RunProgram({"--help", "-b", "99"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: fifo-depth-check [OPTION]...\n"));
  EXPECT_THAT(help.out, HasSubstr("\nExit status:\n  0 "));
  EXPECT_THAT(help.out, HasSubstr("\n  3    output could not be written"));
  EXPECT_THAT(help.out, EndsWith("\nReport bugs to <https://fifo-depth.example.org/issues>.\n"));
  EXPECT_EQ(help.err, "");
  const TResult version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  const std::vector<std::string> lines = Lines(version.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(fifo-depth-check [0-9]+\.[0-9]+\.[0-9]+)")))
      << lines[0];
  EXPECT_THAT(lines[1], StartsWith("Copyright (C) "));
  EXPECT_THAT(lines[2], StartsWith("License MIT"));
}

TEST(Program, ASignalEndsTheRunAfterTheCycleWithTheSummary) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // A minute unless stopped; the first log line shows the run is on.
    const TResult result = RunProgram({"-t", "1m", "--json"}, {.scenario = "shortfall.scn"},
                                      [signal](pid_t pid) { kill(pid, signal); });
    SCOPED_TRACE(signal);
    EXPECT_EQ(result.status, 1);
    const std::string json = Lines(result.out).back();
    const std::smatch match = [&] {
      std::smatch m;
      std::regex_match(json, m,
                       std::regex(R"(\{"cycles":([0-9]+),"wrong_count":([0-9]+),)"
                                  R"("shortfalls":([0-9]+),"excesses":0,)"
                                  R"("interrupted":true,"board":0,"range":1,)"
                                  R"("differential":false,.*)"));
      return m;
    }();
    ASSERT_FALSE(match.empty()) << json;
    EXPECT_GE(std::stoi(match[1]), 1);
    EXPECT_EQ(match[2], match[1]);
    EXPECT_EQ(match[3], match[1]);
    // Every cycle that ran logged its whole shortfall: the error, 13 readings, 4 beyond.
    EXPECT_EQ(Lines(result.out).size(), 18u * std::stoul(match[1]) + 1);
  }
}

TEST(Program, ASignalNeverEndsARunWithStatusZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // Every count right; the sample lines show the run is on.
    const TResult result =
        RunProgram({"-s", "-t", "1m", "--json"}, {}, [signal](pid_t pid) { kill(pid, signal); });
    SCOPED_TRACE(signal);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_THAT(Lines(result.out).back(),
                testing::ContainsRegex(R"(^\{"cycles":[1-9][0-9]*,"wrong_count":0,)"
                                       R"("shortfalls":0,"excesses":0,"interrupted":true,)"));
  }
}

size_t TracedStarts(const std::string& trace) {
  size_t starts = 0;
  for (const std::string& call : TracedCalls(trace)) {
    starts += call.starts_with("PIO_Out32 ") && call.ends_with(" 0x00 0x00000040");
  }
  return starts;
}

TEST(Program, LostOutputIsReportedOnceStopsTheRunAndIsNeverAVerdict) {
  const std::string noSpace = "fifo-depth-check: write error: No space left on device\n";
  const std::string brokenPipe = "fifo-depth-check: write error: Broken pipe\n";
  const std::string closed = "fifo-depth-check: write error: Bad file descriptor\n";
  const TLaunch full{.stdoutPath = "/dev/full"};
  const TLaunch gone{.readerGone = true, .ignoreSigpipe = true};
  const TLaunch closedOut{.closeStdout = true};
  const TLaunch closedErr{.closeStderr = true};
  struct TRow {
    const char* what;
    std::string scenario;
    std::vector<std::string> args;
    TLaunch launch;
    std::string err;
    size_t starts;  // cycles the board saw
  };
  // clang-format off
  const TRow rows[] = {
      {"summary into /dev/full",    "",              {"-n", "3", "-i", "0", "--json"}, full,      noSpace,    3},
      {"lines into /dev/full",      "shortfall.scn", {"-n", "50", "-i", "0"},          full,      noSpace,    1},
      {"help into /dev/full",       "",              {"--help"},                       full,      noSpace,    0},
      {"version into /dev/full",    "",              {"--version"},                    full,      noSpace,    0},
      {"lines into a closed pipe",  "shortfall.scn", {"-n", "100000", "-i", "0"},      gone,      brokenPipe, 1},
      {"summary into closed pipe",  "",              {"-n", "3", "-i", "0"},           gone,      brokenPipe, 3},
      {"help into a closed pipe",   "",              {"--help"},                       gone,      brokenPipe, 0},
      {"closed standard output",    "",              {"-n", "2", "-i", "0"},           closedOut, closed,     0},
      {"closed stdout, version",    "",              {"--version"},                    closedOut, closed,     0},
      {"closed standard error",     "shortfall.scn", {"-n", "2", "-i", "0"},           closedErr, "",         0},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string trace = TempPath("lost-output");
    const TResult result =
        RunProgram(row.args, {.scenario = row.scenario, .trace = trace}, nullptr, row.launch);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(TracedStarts(trace), row.starts);
    if (row.starts == 0) {
      // Nothing reached the board, and nothing else landed in the trace.
      EXPECT_THAT(TracedCalls(trace), testing::IsEmpty());
    }
  }
}

TEST(Program, AClosedStandardInputIsOpenedOnDevNull) {
  const std::string trace = TempPath("closed-stdin");
  std::string input;
  const TResult result =
      RunProgram({"-t", "1m"}, {.scenario = "shortfall.scn", .trace = trace},
                 [&input](pid_t pid) {
                   char link[256] = {};
                   const std::string fd = "/proc/" + std::to_string(pid) + "/fd/0";
                   if (readlink(fd.c_str(), link, sizeof link - 1) < 0) {
                     std::snprintf(link, sizeof link, "readlink failed: %d", errno);
                   }
                   input = link;
                   kill(pid, SIGTERM);
                 },
                 {.closeStdin = true});
  EXPECT_EQ(input, "/dev/null");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_GE(TracedStarts(trace), 1u);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Program, RefusesFilesItCannotWriteBeforeTouchingTheBoard) {
  const std::string directory = TempPath("a-directory");
  mkdir(directory.c_str(), 0700);
  const std::string fifo = TempPath("a-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string tooLong = testing::TempDir() + std::string(256, 'n');
  struct TRow {
    std::string option;
    std::string path;
    std::string reason;
  };
  // clang-format off
  const TRow rows[] = {
      {"--events", "/nonexistent-dir/e.jsonl", "No such file or directory"},
      {"--junit",  "/nonexistent-dir/j.xml",   "No such file or directory"},
      {"--report", "/nonexistent-dir/r.html",  "No such file or directory"},
      {"--events", directory,                  "Is a directory"},
      {"--junit",  directory,                  "Is a directory"},
      {"--report", "/dev/null",                "not a regular file"},  // a rename would replace it
      {"--events", "/dev/full",                "not a regular file"},  // never opened
      {"--events", fifo,                       "not a regular file"},  // no reader: never waited for
      {"--junit",  fifo,                       "not a regular file"},
      {"--events", tooLong,                    "File name too long"},
      {"--junit",  tooLong,                    "File name too long"},  // known before the run
      {"--report", tooLong,                    "File name too long"},
      {"--metrics-file", "/nonexistent-dir/m.prom", "No such file or directory"},
      {"--metrics-file", "/dev/null",          "not a regular file"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string trace = TempPath("refused-file");
    const TResult result = RunProgram({"-n", "2", row.option, row.path}, {.trace = trace});
    SCOPED_TRACE(row.option + " " + row.path);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "fifo-depth-check: cannot write '" + row.path + "': " + row.reason + "\n");
    EXPECT_THAT(TracedCalls(trace), testing::IsEmpty());
  }
  // A FIFO with a reader is refused as well: a reader that stops reading
  // would hold every write.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const TResult result = RunProgram({"-n", "2", "--events", fifo});
  close(reader);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "fifo-depth-check: cannot write '" + fifo + "': not a regular file\n");
}

// Two records, or a record and the board library's trace, in one file would
// overwrite each other: the appended history of earlier runs is kept.
TEST(Program, RefusesToWriteTwoRecordsIntoOneFile) {
  const std::string folder = support::NewScratchFolder("one-file");
  const std::string file = folder + "/history.jsonl";
  const std::string history = "{\"type\":\"end\"}\n";
  std::ofstream(file) << history;
  const std::string link = folder + "/link.xml";
  ASSERT_EQ(symlink("history.jsonl", link.c_str()), 0);
  const std::string hard = folder + "/hard.html";
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  const std::string dangling = folder + "/dangling";
  ASSERT_EQ(symlink("not-yet.xml", dangling.c_str()), 0);
  const std::string dotted = folder + "/./../" + folder.substr(folder.rfind('/') + 1);
  struct TRow {
    std::vector<std::string> args;
    std::string trace;  // TARNIX_SIM_TRACE
    std::string named;  // the start of the message
  };
  // clang-format off
  const TRow rows[] = {
      {{"--events", file, "--junit", file},                  "",   "--events and --junit"},
      {{"--events", file, "--report", file},                 "",   "--events and --report"},
      {{"--junit", file, "--report", file},                  "",   "--junit and --report"},
      {{"--events", file, "--junit", link},                  "",   "--events and --junit"},
      {{"--events", file, "--report", hard},                 "",   "--events and --report"},
      {{"--report", dotted + "/history.jsonl", "--events", file}, "", "--events and --report"},
      {{"--junit", dangling, "--report", folder + "/not-yet.xml"}, "", "--junit and --report"},
      {{"--events", file},                                   file, "--events and TARNIX_SIM_TRACE"},
      {{"--junit", folder + "/j.xml"},               folder + "/j.xml", "--junit and TARNIX_SIM_TRACE"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), {"-n", "2"});
    SCOPED_TRACE(testing::PrintToString(args));
    const TResult result = RunProgram(args, {.trace = row.trace});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("fifo-depth-check: " + row.named + " name one file, '"));
    EXPECT_THAT(result.err, EndsWith("': each record needs a file of its own\n"));
    EXPECT_EQ(FileText(file), history);
  }
  // Files of their own: the run goes on.
  EXPECT_EQ(
      RunProgram({"--events", file, "--junit", folder + "/j.xml", "--report", dangling}).status, 0);
}

// A start event the disk cannot take is known before any board is set up.
TEST(Program, AnEventLogWithoutRoomForTheStartIsRefusedBeforeAnyBoardIsSetUp) {
  const std::string trace = TempPath("events-no-room");
  const std::string events = TempPath("events-no-room.jsonl");
  const TResult result = RunProgram({"-n", "5", "--events", events}, {.trace = trace}, nullptr,
                                    {.fileSizeLimit = 100});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err,
              EndsWith("\nfifo-depth-check: cannot write '" + events + "': File too large\n"));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(FileText(events), "");  // the part the disk took is taken back
  for (const std::string& call : TracedCalls(trace)) {
    EXPECT_FALSE(call.starts_with("BRD_Reset") || call.starts_with("PIO_")) << call;
  }
}

TEST(Program, ABurnInOfEveryBoardLeavesJunitEventsAndAReport) {
  const std::string junit = TempPath("burn-in.xml");
  const std::string report = TempPath("burn-in.html");
  const std::string events = TempPath("burn-in.jsonl");
  std::string reportDuringRun;
  const TResult result = RunProgram({"-b", "all", "-t", "1m", "-i", "20", "--junit", junit,
                                     "--report", report, "--events", events, "--timestamps"},
                                    {.scenario = "shortfall.scn"}, [&](pid_t pid) {
                                      // A few rounds, so that both boards
                                      // have had cycles.
                                      usleep(200'000);
                                      reportDuringRun = FileText(report);
                                      kill(pid, SIGTERM);
                                    });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> out = Lines(result.out);
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(std::regex_match(
      out.front(),
      std::regex(R"(20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9])"
                 R"(\.[0-9]{3}Z board 0: Error, FIFO has wrong amount of data: 13 != 16)")))
      << out.front();

  // The page was there while the run went on, and rewritten at its end.
  EXPECT_THAT(reportDuringRun, HasSubstr("<html"));
  const std::string finalReport = FileText(report);
  EXPECT_THAT(finalReport, HasSubstr("</html>"));
  EXPECT_NE(finalReport, reportDuringRun);

  // Every line an object with its type: start, one per wrong cycle, end.
  const std::vector<std::string> lines = Lines(FileText(events));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines.front(), StartsWith(R"({"type":"start",)"));
  EXPECT_THAT(lines.front(), HasSubstr(R"("library":")"));
  EXPECT_THAT(lines.front(), HasSubstr("libtarnix.so\","));
  EXPECT_THAT(lines.back(), StartsWith(R"({"type":"end",)"));
  EXPECT_THAT(lines.back(), HasSubstr(R"("reason":"signal")"));
  const std::smatch totals = [&] {
    std::smatch m;
    std::regex_search(lines.back(), m,
                      std::regex(R"("totals":\{"cycles":([0-9]+),"wrong_count":([0-9]+))"));
    return m;
  }();
  ASSERT_FALSE(totals.empty()) << lines.back();
  EXPECT_EQ(totals[1], totals[2]);  // every cycle of the scenario is short
  EXPECT_EQ(std::to_string(lines.size() - 2), totals[2].str());
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith(R"({"type":"wrong",)"));
  }

  // What a CI server reads.
  const std::string counts = TempPath("junit-counts");
  const std::string parse = std::string(DEBIAN_PYTHON) +
                            " -c 'import sys; from junitparser import JUnitXml; "
                            "s = list(JUnitXml.fromfile(sys.argv[1]))[0]; "
                            "print(s.tests, s.failures, s.errors, [c.name for c in s])' " +
                            junit + " > " + counts;
  ASSERT_EQ(std::system(parse.c_str()), 0);
  // Stopped before its minute: an error each, never a pass.
  EXPECT_EQ(FileText(counts),
            "2 2 0 ['board 0: Simulated board 0, 8 ch \u00B112 V', "
            "'board 1: Simulated board 1, 4 ch \u00B112 V']\n");
}

TEST(Program, AnEventWriteThatFailsDuringTheRunStopsItAtOnce) {
  const std::string events = TempPath("events-limited.jsonl");
  // Room for the start object and a few wrong cycles, then "File too large".
  const TResult result =
      RunProgram({"-n", "1000", "-i", "0", "--events", events}, {.scenario = "shortfall.scn"},
                 nullptr, {.fileSizeLimit = 8000});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "fifo-depth-check: write error: '" + events + "': File too large\n");
  EXPECT_THAT(result.out, HasSubstr("stopped early by a write error\n"));
  EXPECT_THAT(result.out, EndsWith("NO VERDICT: output was lost\n"));

  // The part of the object the disk took was taken back: whole lines only,
  // and the cycle whose event failed was the last.
  const std::string text = FileText(events);
  EXPECT_THAT(text, EndsWith("]}\n"));
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines.front(), StartsWith(R"({"type":"start",)"));
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith(R"({"type":"wrong",)"));
    EXPECT_THAT(lines[i], EndsWith("]}"));
  }
  EXPECT_THAT(result.out, HasSubstr("\ncycles run: " + std::to_string(lines.size()) + "\n"));
}

// A log that a killed run or another program left with a cut line: the
// next start is a line of its own, said once.
TEST(Program, AnEventLogEndingInACutLineGetsTheStartOnALineOfItsOwn) {
  const std::string events = TempPath("events-cut.jsonl");
  const std::string before = "{\"type\":\"start\"}\n{\"type\":\"wrong\",\"time\":\"2026";
  std::ofstream(events) << before;
  const TResult result = RunProgram({"-n", "2", "-i", "0", "--events", events});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "fifo-depth-check: '" + events +
                            "': the last line of an earlier run is incomplete; "
                            "this run starts on a new line\n");
  const std::vector<std::string> lines = Lines(FileText(events));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[2], StartsWith(R"({"type":"start",)"));
  EXPECT_THAT(lines[3], StartsWith(R"({"type":"end",)"));
  // Whole again: the next run says nothing.
  EXPECT_EQ(RunProgram({"-n", "1", "--events", events}).err, "");
}

// Past --events-detail a board's wrong cycles are summed up per minute.
TEST(Program, TheEventLogOfABoardWrongEveryCycleIsBounded) {
  const std::string events = TempPath("events-bounded.jsonl");
  const TResult result =
      RunProgram({"-b", "all", "-n", "40", "-i", "0", "--events-detail=3", "--events", events},
                 {.scenario = "shortfall.scn"});
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> lines = Lines(FileText(events));
  ASSERT_EQ(lines.size(), 1u + 2 * 3 + 2 + 1);
  size_t whole = 0;
  for (const std::string& line : lines) {
    whole += line.starts_with(R"({"type":"wrong",)");
  }
  EXPECT_EQ(whole, 6u);
  EXPECT_THAT(lines[7], testing::MatchesRegex(R"(\{"type":"wrong_summary","time":"[^"]+",)"
                                              R"("board":0,"from_seconds":0,"to_seconds":60,)"
                                              R"("wrong_count":37,"shortfalls":37,"excesses":0,)"
                                              R"("first_cycle":4,"last_cycle":40\})"));
  EXPECT_THAT(lines[8], HasSubstr(R"("board":1,"from_seconds":0,)"));
  EXPECT_THAT(lines[9], StartsWith(R"({"type":"end",)"));
  EXPECT_THAT(lines[9], HasSubstr(R"("totals":{"cycles":80,"wrong_count":80,)"));
}

TEST(Program, AJunitFileOrReportIsStartedBeforeTheBoardAndFinishedWhole) {
  struct TRow {
    std::string option;
    rlim_t limit;  // bytes a file may grow to
    int status;
  };
  // clang-format off
  const TRow rows[] = {
      {"--junit",  100,    2},  // no room even at the start: the board is never set up
      {"--report", 100,    2},
      {"--junit",  1500,   2},  // room for the first page, not for the largest last one
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string path = TempPath("limited" + row.option);
    const std::string trace = TempPath("limited-trace");
    SCOPED_TRACE(row.option + " " + std::to_string(row.limit));
    const TResult result =
        RunProgram({"-n", "2", "-i", "0", row.option, path}, {.scenario = "shortfall.scn"}, nullptr,
                   {.fileSizeLimit = row.limit});
    EXPECT_EQ(result.status, row.status);
    EXPECT_THAT(result.err, StartsWith("fifo-depth-check: cannot write '" + path + "': "));
    EXPECT_THAT(result.err, EndsWith(": File too large\n"));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);  // once
    EXPECT_EQ(access(path.c_str(), F_OK), -1);  // nothing half-written in its place
    EXPECT_EQ(result.out.empty(), row.status == 2);
    // No temporary file stays beside it.
    const size_t slash = path.rfind('/');
    EXPECT_THAT(
        Names(path.substr(0, slash)),
        testing::Not(testing::Contains(StartsWith("." + path.substr(slash + 1) + ".tmp-"))));
  }
}

// A folder of the test's own, removed with everything in it at the end.
class TTempFolder {
 public:
  TTempFolder() { path_ = support::NewScratchFolder("fifo-depth-check"); }
  ~TTempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // A file in the folder; with text, written first.
  std::string File(const std::string& name, const std::string& text = "") const {
    const std::string path = path_ + "/" + name;
    if (!text.empty()) {
      std::ofstream(path) << text;
    }
    return path;
  }

 private:
  std::string path_;
};

// The first match's group 1, or "" when there is none.
std::string Found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

TEST(Program, JudgesTheWordsAsWellAsTheCount) {
  struct TRow {
    std::string scenario;  // a line or two of the simulated library's
    std::vector<std::string> args;
    int status;
    std::string faults;   // the JSON's data_faults, board by board, joined by ";"
    std::string message;  // the summary's line of the fault; empty: none
  };
  const std::string bits = "--require-toggling=0x00FF";
  // clang-format off
  const TRow rows[] = {
      {"",                                  {"-b", "all", "-n", "50", bits, "--max-repeats=3"}, 0, ";",            ""},
      {"fault range 6 from 1",              {},                          1, R"("range")",      "range code 6 in 320 words, commanded 1"},
      {"fault range 6 every 5 board 1",     {"-b", "all"},               1, R"(;"range")",     "board 1: data fault: range code 6 in 32 words, commanded 1"},
      {"fault range 1 from 1",              {},                          0, "",                ""},  // the commanded code
      {"fault range 7 from 1",              {"-r", "7"},                 0, "",                ""},
      {"fault range 1 from 1",              {"-r", "7"},                 1, R"("range")",      "range code 1 in 320 words, commanded 7"},
      {"fault stuck1 0x00000008 from 1",    {bits},                      1, R"("stuck_bits")", "stuck bits 0x0008 on channels 0-15"},
      {"fault stuck1 0x00000008 from 1",    {},                          0, "",                ""},  // still bits only reported
      {"fault stuck0 0x00000004 from 1",    {bits},                      1, R"("stuck_bits")", "stuck bits 0x0004 on channels 0-15"},
      {"fault stuck0 0x00000004 from 1 board 1", {"-b", "all", bits},    1, R"(;"stuck_bits")", "board 1: data fault: stuck bits 0x0004 on channels 0-7"},
      {"fault frozen from 3",               {"--max-repeats=3"},         1, R"("frozen")",     "frozen words on channels 0-15: one word in up to 19 consecutive cycles, at most 3 allowed"},
      {"fault frozen every 4",              {"--max-repeats=3"},         0, "",                ""},  // a repeat or two is the signal's own
      {"fault frozen every 4",              {"--max-repeats=1"},         1, R"("frozen")",     "frozen words on channels 0-15: one word in up to 3 consecutive cycles, at most 1 allowed"},
      {"fault frozen from 3",               {},                          0, "",                ""},
      {"fault range 6 from 1\nfault frozen from 2", {bits, "--max-repeats=5"}, 1, R"("range","stuck_bits","frozen")", "range code 6 in 320 words"},
      {"board 0 absent",                    {},                          1, R"("no_answer")",  "no answer in 20 cycles: configuration and count read 0xFFFFFFFF; check the board library and its settings"},
      {"fault shortfall 3 from 1",          {bits, "--max-repeats=1"},   1, "",                ""},  // a count fault alone
  };
  // clang-format on
  const TTempFolder folder;
  for (const TRow& row : rows) {
    // Twenty cycles are enough to judge the still bits of these faults.
    std::vector<std::string> args = {"-n", "20", "-i", "0", "--min-cycles=20"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back("--json");
    const TResult json =
        RunProgram(args, {.scenario = folder.File("data.scn", row.scenario + "\n")});
    args.pop_back();
    const TResult text = RunProgram(args, {.scenario = folder.File("data.scn")});
    SCOPED_TRACE(row.scenario + " " + json.out.substr(json.out.rfind('{')));
    EXPECT_EQ(json.status, row.status);
    EXPECT_EQ(text.status, row.status);
    const std::regex faults(R"("data_faults":\[([^\]]*)\])");
    std::string found;
    for (auto m = std::sregex_iterator(json.out.begin(), json.out.end(), faults);
         m != std::sregex_iterator(); ++m) {
      found += (*m)[1].str() + ";";
    }
    ASSERT_FALSE(found.empty()) << json.out;
    found.pop_back();
    EXPECT_EQ(found, row.faults);
    const size_t lines = static_cast<size_t>(std::count(text.out.begin(), text.out.end(), '\n') -
                                             std::count(json.out.begin(), json.out.end(), '\n'));
    if (row.message.empty()) {
      EXPECT_THAT(text.out, Not(HasSubstr("data fault")));
    } else {
      EXPECT_THAT(text.out, HasSubstr(row.message));
      // The run's lines, then the figures and one line per fault.
      EXPECT_GE(lines, 4u);
    }
  }
}

// The cycle's time is measured, not judged. Every cycle takes at least its
// waits: from the start write, 33 of 30 us to the last read; 17 reads that
// are 200 us slower take 3.4 ms more, and the commands' 16 waits stay.
TEST(Program, ReportsTheCycleTime) {
  const TTempFolder folder;
  const TResult plain = RunProgram({"-n", "20", "-i", "0", "--json"});
  const TResult slow =
      RunProgram({"-n", "20", "-i", "0", "--json"},
                 {.scenario = folder.File("slow.scn", "fault delay 200 PIO_In32 from 1\n")});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(slow.status, 0);
  const std::string max = R"("cycle_time_us":\{"max":([0-9]+),)";
  const std::string p99 = R"("cycle_time_us":\{"max":[0-9]+,"p99":([0-9]+)\})";
  ASSERT_NE(Found(plain.out, p99), "") << plain.out;
  ASSERT_NE(Found(slow.out, p99), "") << slow.out;
  EXPECT_GE(std::stoll(Found(plain.out, p99)), 33 * 30);
  EXPECT_GE(std::stoll(Found(slow.out, p99)), 17 * 200 + 16 * 30);
  EXPECT_LE(std::stoll(Found(slow.out, p99)), std::stoll(Found(slow.out, max)));
}

// A rack of four, faults on two by their own cycle numbers: exactly those
// two fail, each for its own reason, in every record of the run.
TEST(Program, ARackWithTwoFaultyBoardsFailsExactlyThoseTwo) {
  const TTempFolder folder;
  const std::string scenario = folder.File("rack.scn",
                                           "boards 4\n"
                                           "fault range 6 at 3 board 1\n"
                                           "fault frozen from 5 board 3\n");
  const std::string junit = folder.File("rack.xml");
  const std::string report = folder.File("rack.html");
  const std::string events = folder.File("rack.jsonl");
  const TResult result =
      RunProgram({"-b", "all", "-n", "20", "-i", "0", "--max-repeats=3", "--json", "--junit", junit,
                  "--report", report, "--events", events},
                 {.scenario = scenario});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");

  // The JSON: the counts right everywhere, the data wrong on boards 1 and 3.
  const std::string json = Lines(result.out).back();
  std::vector<std::string> boards;
  const std::regex board(R"(\{"board":([0-9]),"name":"[^"]*","verdict":"[A-Z]+","reason":[^,]+,)"
                         R"("cycles":20,"wrong_count":0,)"
                         R"("shortfalls":0,"excesses":0,"range_errors":([0-9]+),)"
                         R"("data_faults":\[([^\]]*)\])");
  for (auto m = std::sregex_iterator(json.begin(), json.end(), board); m != std::sregex_iterator();
       ++m) {
    boards.push_back((*m)[1].str() + " " + (*m)[2].str() + " " + (*m)[3].str());
  }
  EXPECT_THAT(boards,
              ElementsAreArray<std::string>({"0 0 ", "1 8 \"range\"", "2 0 ", "3 0 \"frozen\""}))
      << json;

  // One data object: board 1's third cycle, all 8 words with their channels.
  std::vector<std::string> data;
  for (const std::string& line : Lines(FileText(events))) {
    if (line.starts_with(R"({"type":"data",)")) {
      data.push_back(line);
    }
  }
  ASSERT_EQ(data.size(), 1u);
  EXPECT_THAT(data[0], HasSubstr(R"("board":1,"cycle":3,"range":1,"range_errors":8,"words":[)"));
  EXPECT_THAT(data[0], EndsWith(R"("channels":[0,1,2,3,4,5,6,7]})"));

  // What a CI server and a person in a browser see.
  const std::string check = std::string(DEBIAN_PYTHON) + " " + REPORT_CHECKS + "/check_rack.py " +
                            junit + " " + report + " > " + folder.File("check.txt") + " 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << FileText(folder.File("check.txt"));
}

// What a killed run left beside its files goes at the next run's start; a
// living process's temporary file stays.
TEST(Program, ATemporaryFileOfAKilledRunIsRemovedAtTheNextStart) {
  const std::string folder = support::NewScratchFolder("left-temporaries");
  const pid_t gone = fork();
  if (gone == 0) {
    _exit(0);
  }
  waitpid(gone, nullptr, 0);
  const std::string left = folder + "/.r.html.tmp-" + std::to_string(gone) + "-0-12345";
  const std::string living = folder + "/.r.html.tmp-" + std::to_string(getpid()) + "-0-12345";
  const std::string other = folder + "/.other.html.tmp-" + std::to_string(gone) + "-0-12345";
  for (const std::string& path : {left, living, other}) {
    std::ofstream(path) << "<html";
  }
  const TResult result = RunProgram({"-n", "1", "--report", folder + "/r.html"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(access(left.c_str(), F_OK), -1);
  EXPECT_EQ(access(living.c_str(), F_OK), 0);
  EXPECT_EQ(access(other.c_str(), F_OK), 0);
  EXPECT_THAT(FileText(folder + "/r.html"), HasSubstr("</html>"));
}

// A run stopped before its limits says so in every record, with what was
// planned; the status and the records always agree.
TEST(Program, AStoppedRunNeverReadsAsAPass) {
  const std::string junit = TempPath("stopped.xml");
  const std::string report = TempPath("stopped.html");
  const std::string events = TempPath("stopped.jsonl");
  const TResult result = RunProgram(
      {"-s", "-t", "1h", "--json", "--junit", junit, "--report", report, "--events", events}, {},
      [](pid_t pid) { kill(pid, SIGTERM); });
  EXPECT_EQ(result.status, 143);
  EXPECT_THAT(Lines(result.out).back(), HasSubstr(R"("interrupted":true,)"));
  EXPECT_THAT(Lines(result.out).back(), HasSubstr(R"("end_reason":"signal","planned_cycles":null,)"
                                                  R"("planned_duration_seconds":3600,)"));
  const std::string xml = FileText(junit);
  EXPECT_THAT(xml, HasSubstr(R"(tests="1" failures="0" errors="1")"));
  EXPECT_THAT(xml, testing::ContainsRegex(
                       R"(<error message="stopped by SIGTERM after [0-9]+\.[0-9] s of 1 h" )"
                       R"(type="stopped">)"));
  EXPECT_THAT(xml, HasSubstr(R"(<property name="planned_duration_seconds" value="3600"/>)"));
  const std::string page = FileText(report);
  EXPECT_THAT(page,
              testing::ContainsRegex(R"(id="overall">STOPPED by SIGTERM after [0-9.]+ s of 1 h: )"
                                     R"(1 of 1 board right so far<)"));
  EXPECT_THAT(page, testing::Not(HasSubstr("PASS")));
  EXPECT_THAT(page, HasSubstr(R"(<td class="verdict">STOPPED, right so far</td>)"));
  EXPECT_THAT(page, HasSubstr("<td>1 h</td>"));
  EXPECT_THAT(Lines(FileText(events)).front(),
              HasSubstr(R"("planned_cycles":null,"planned_duration_seconds":3600})"));

  // A signal at any moment, also while the final records are written: the
  // status is the signal's exactly when the records say it stopped the run.
  for (int delayUs = 0; delayUs < 60'000; delayUs += 3'000) {
    SCOPED_TRACE(delayUs);
    const TResult run = RunProgram({"-s", "-n", "3", "-i", "10", "--json", "--junit", junit}, {},
                                   [delayUs](pid_t pid) {
                                     usleep(static_cast<useconds_t>(delayUs));
                                     kill(pid, SIGTERM);
                                   },
                                   {});
    const bool interrupted = run.out.find(R"("interrupted":true)") != std::string::npos;
    EXPECT_EQ(run.status, interrupted ? 143 : 0) << run.out;
    EXPECT_EQ(FileText(junit).find("stopped by SIGTERM") != std::string::npos, interrupted);
  }
}

// Control characters of a file name never reach the terminal raw.
TEST(Program, QuotesFileNamesInMessages) {
  const std::string path = "/nonexistent-dir/a\033[2Jb\a";
  const TResult result = RunProgram({"--events", path});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "fifo-depth-check: cannot write '/nonexistent-dir/a'$'\\033''[2Jb'$'\\a': "
            "No such file or directory\n");
}

// A port on 127.0.0.1 that another socket listens on while the object lives.
class TBusyPort {
 public:
  TBusyPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1: " << errno;
    }
    port_ = ntohs(address.sin_port);
  }
  ~TBusyPort() { close(fd_); }
  TBusyPort(const TBusyPort&) = delete;
  TBusyPort& operator=(const TBusyPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  return TBusyPort().Port();
}

TEST(Program, ABusyMetricsPortIsStatusTwoBeforeTheBoardIsTouched) {
  const TBusyPort busy;
  for (const std::string host : {"127.0.0.1", "0.0.0.0"}) {
    const std::string address = host + ":" + std::to_string(busy.Port());
    const std::string trace = TempPath("busy-port");
    const TResult result = RunProgram({"-n", "2", "--metrics-listen=" + address}, {.trace = trace});
    EXPECT_EQ(result.status, 2) << address;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "fifo-depth-check: cannot listen on " + address + ": Address already in use\n");
    EXPECT_THAT(TracedCalls(trace), testing::IsEmpty());
  }
}

// An IPv6 address goes in brackets and is listened on as given: the run
// with it is the run without it.
TEST(Program, AnIpv6MetricsAddressIsListenedOn) {
  const std::string address = "[::1]:" + std::to_string(FreePort());
  const TResult result = RunProgram({"-n", "2", "--metrics-listen=" + address});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST(Program, WithTheMetricsEndpointAReaderThatHasGoneIsAWriteError) {
  // The HTTP server ignores SIGPIPE for the whole process, so a reader of
  // the output that has gone is a failed write, whatever the program was
  // started with.
  const int port = FreePort();
  const TResult result =
      RunProgram({"-n", "100000", "-i", "0", "--metrics-listen=127.0.0.1:" + std::to_string(port)},
                 {.scenario = "shortfall.scn"}, nullptr, {.readerGone = true});
  if (result.status == 2) {
    GTEST_SKIP() << "port " << port << " was taken meanwhile: " << result.err;
  }
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "fifo-depth-check: write error: Broken pipe\n");
}

}  // namespace

namespace {

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether every line of an event log is whole and the last one has the type.
void ExpectWholeEventLines(const std::string& text, const std::string& lastType) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (const std::string& line : Lines(text)) {
    EXPECT_THAT(line, StartsWith("{\"type\":\""));
    EXPECT_THAT(line, EndsWith("}"));
  }
  if (!lastType.empty()) {
    EXPECT_THAT(Lines(text).back(), StartsWith("{\"type\":\"" + lastType + "\""));
  }
}

}  // namespace

// A dropped ssh session, a stray kill or alarm: each stops the run as SIGTERM
// does, with every record written and the signal's status.
TEST(Program, EveryStopSignalStopsTheRunWithEveryRecordWritten) {
  // clang-format off
  const struct { int signal; const char* name; } rows[] = {
      {SIGHUP,  "SIGHUP" },
      {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"},
      {SIGALRM, "SIGALRM"},
      {SIGTERM, "SIGTERM"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = support::NewScratchFolder("stop-signal");
    const std::string events = folder + "/h.jsonl";
    const std::string junit = folder + "/h.xml";
    const std::string report = folder + "/h.html";
    const TResult result =
        RunProgram({"-s", "-t", "60", "--json", "--events", events, "--junit", junit, "--report",
                    report, "--metrics-file", folder + "/h.prom"},
                   {}, [&](pid_t pid) { kill(pid, row.signal); });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 128 + row.signal);
    ASSERT_FALSE(result.out.empty());
    EXPECT_THAT(Lines(result.out).back(), HasSubstr(R"("interrupted":true,)"));
    EXPECT_THAT(Lines(result.out).back(), HasSubstr(R"("end_reason":"signal",)"));
    const std::string log = FileText(events);
    ExpectWholeEventLines(log, "end");
    EXPECT_THAT(Lines(log).back(), HasSubstr(R"("reason":"signal")"));
    EXPECT_THAT(FileText(junit), HasSubstr(std::string("stopped by ") + row.name));
    EXPECT_THAT(FileText(report), HasSubstr("STOPPED"));
    // No temporary file left beside them.
    EXPECT_THAT(FolderNames(folder), ElementsAreArray({"h.html", "h.jsonl", "h.prom", "h.xml"}));
  }
}

// A small file system of the test's own that fills, unmounted whatever the
// outcome; none where this machine cannot mount one.
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::string& size) : folder_(support::NewScratchFolder("small-disk")) {
    const std::string options = "size=" + size + ",mode=0700";
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    why_ = mounted_ ? "" : std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~TSmallDisk() {
    if (mounted_) {
      umount2(folder_.c_str(), MNT_DETACH);
    }
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

// A file size limit (ulimit -f, SIGXFSZ at its default) or a disk that fills
// during the run: a write error like any other, the cut line taken back,
// status 3, every other record written; the JUnit file had its room taken
// at the start.
TEST(Program, AFileSizeLimitOrAFullDiskIsAWriteErrorWithTheOtherRecordsWritten) {
  struct TRow {
    std::string what;
    rlim_t limit;     // RLIMIT_FSIZE; 0: a small disk instead
    bool eventsFill;  // the event log is what fills; otherwise standard output
  };
  // clang-format off
  const TRow rows[] = {
      {"events over the limit",   60000, true },
      {"stdout over the limit",   60000, false},
      {"events fill the disk",    0,     true },
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<TSmallDisk> disk;
    std::string folder;
    if (row.limit == 0) {
      disk = std::make_unique<TSmallDisk>("256k");
      if (!disk->Mounted()) {
        GTEST_SKIP() << disk->Why();
      }
      folder = disk->Folder();
    } else {
      folder = support::NewScratchFolder("file-limit");
    }
    const std::string events = folder + "/e.jsonl";
    const std::string junit = folder + "/j.xml";
    std::vector<std::string> args = {"-n", "100000", "-i", "0", "--junit", junit};
    TLaunch launch{.fileSizeLimit = row.limit};
    if (row.eventsFill) {
      args.insert(args.end(), {"--events", events, "--events-detail", "0"});
    } else {
      args.push_back("-s");
      launch.stdoutPath = folder + "/out.txt";
    }
    const TResult result = RunProgram(args, {.scenario = "shortfall.scn"}, nullptr, launch);
    EXPECT_EQ(result.signal, 0);  // never SIGXFSZ
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.err,
                HasSubstr(row.limit == 0 ? "No space left on device" : "File too large"));
    if (row.eventsFill) {
      ExpectWholeEventLines(FileText(events), "");
      EXPECT_THAT(result.out, HasSubstr("NO VERDICT: output was lost"));
    }
    // The JUnit file whole, with the first wrong cycles' lines in its body.
    const std::string xml = FileText(junit);
    EXPECT_THAT(xml,
                HasSubstr(R"(type="stopped after a failure">stopped by a write error after )"));
    EXPECT_THAT(xml, HasSubstr("cycle 5 at "));
    EXPECT_THAT(xml, EndsWith("</testsuites>\n"));
  }
}

// What shows a file unchanged: its text, or for a program (too large to
// read in an unoptimised test) its inode, size and modification time.
std::string Unchanged(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return "missing";
  }
  if (status.st_size < 1'000'000) {
    return FileText(path);
  }
  return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

// A mistyped path never turns what the run reads, a program or someone's
// evidence into a record: status 2, nothing touched.
TEST(Program, RefusesAPathThatHoldsSomethingElseThanItsRecord) {
  const std::string folder = support::NewScratchFolder("not-a-record");
  const std::string field = folder + "/field.txt";  // a recording, as the trace writes one
  std::ofstream(field) << "# tarnix trace 1\n0.000001 BRD_GetHighestBoardIndex -> 0\n";
  const std::string replaying = folder + "/replay.scn";
  std::ofstream(replaying) << "# the field session\nreplay field.txt\n";
  const std::string quoted = folder + "/quoted.scn";
  std::ofstream(quoted) << "  replay \"field.txt\" timed # again\n";
  const std::string scenario = folder + "/f.scn";
  std::ofstream(scenario) << "boards 1\n";
  const std::string self = folder + "/self";  // a program's start: the program itself is an input
  std::ofstream(self, std::ios::binary) << std::string(
                                               "\x7F"
                                               "ELF\x02\x01\x01\0",
                                               8)
                                        << std::string(4000, '\0');
  const std::string otherJunit = folder + "/other.xml";
  std::ofstream(otherJunit) << "<?xml version=\"1.0\"?>\n<!-- CI -->\n<testsuite name=\"x\"/>\n";
  const std::string otherProm = folder + "/node.prom";
  std::ofstream(otherProm) << "# HELP node_thing A thing.\nnode_thing 1\n";
  const std::string notes = folder + "/notes.html";
  std::ofstream(notes) << "<!DOCTYPE html>\n<title>Shift notes</title>\n";
  struct TRow {
    std::vector<std::string> args;
    std::string scenario;  // TARNIX_SIM_SCENARIO
    std::string message;   // the start of standard error after the program's name
    std::string kept;      // the file that must stay as it was
  };
  // clang-format off
  const TRow rows[] = {
      {{"--report", field},             replaying, "--report names the recording the scenario replays, '" + field, field},
      {{"--events", field},             quoted,    "--events names the recording the scenario replays, '" + field, field},
      {{"--junit", scenario},           scenario,  "--junit names TARNIX_SIM_SCENARIO, '" + scenario,              scenario},
      {{"--metrics-file", scenario},    scenario,  "--metrics-file names TARNIX_SIM_SCENARIO, '" + scenario,       scenario},
      {{"--report", CHECK_PROGRAM},     "",        "--report names the program, '",                                CHECK_PROGRAM},
      {{"--report", self},              "",        "refusing to replace '" + self + "' with a report of this program: it holds a program or library (ELF)", self},
      {{"--junit", field},              "",        "refusing to replace '" + field + "' with a JUnit file: it holds text starting '# tarnix trace 1'", field},
      {{"--report", otherJunit},        "",        "refusing to replace '" + otherJunit + "' with a report of this program: it holds a JUnit file", otherJunit},
      {{"--report", notes},             "",        "refusing to replace '" + notes + "' with a report of this program: it holds text starting '<!DOCTYPE html>'", notes},
      {{"--metrics-file", otherProm},   "",        "refusing to replace '" + otherProm + "' with metrics of this program: it holds text starting '# HELP node_thing A thing.'", otherProm},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const std::string before = Unchanged(row.kept);
    const std::string trace = folder + "/trace.txt";
    std::remove(trace.c_str());
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), {"-n", "1"});
    const TResult result = RunProgram(args, {.scenario = row.scenario, .trace = trace});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("fifo-depth-check: " + row.message));
    EXPECT_EQ(Unchanged(row.kept), before);
    EXPECT_THAT(TracedCalls(trace), testing::IsEmpty());
  }
  // A JUnit file of another tool is a JUnit file; an empty file holds
  // nothing; this program's own records are replaced run after run.
  const std::string empty = folder + "/empty.html";
  std::ofstream(empty).flush();
  const std::vector<std::string> records = {"--junit", otherJunit,       "--report",
                                            empty,     "--metrics-file", folder + "/fifo.prom"};
  std::vector<std::string> args = {"-n", "1"};
  args.insert(args.end(), records.begin(), records.end());
  EXPECT_EQ(RunProgram(args).status, 0);
  const TResult again = RunProgram(args);
  EXPECT_EQ(again.status, 0) << again.err;
}

// The event log in a sticky, world-writable folder follows a symbolic link
// only when it is the user's own or the folder owner's, as the kernel's
// fs.protected_symlinks would (which may be off): another user's link to a
// file they may not write is refused.
TEST(Program, TheEventLogRefusesAnotherUsersLinkInASharedFolder) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making a link as another user needs root";
  }
  // Straight in the temporary folder, not in the scratch folder, which only
  // its owner may enter: the other user must reach it.
  std::string shared = testing::TempDir() + "fifo-depth-shared-XXXXXX";
  ASSERT_NE(mkdtemp(shared.data()), nullptr) << errno;
  const std::unique_ptr<void, std::function<void(void*)>> removeShared(
      &shared, [&](void*) { std::system(("rm -rf '" + shared + "'").c_str()); });
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string rootOnly = support::NewScratchFolder("root-only");
  const std::string secret = rootOnly + "/secret";
  std::ofstream(secret) << "root's own\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string planted = shared + "/ev.jsonl";
  const std::string plantedFolder = shared + "/logs";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool made = setgid(65534) == 0 && setuid(65534) == 0 &&
                      symlink(secret.c_str(), planted.c_str()) == 0 &&
                      symlink(rootOnly.c_str(), plantedFolder.c_str()) == 0;
    _exit(made ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody could not make the links";
  const std::string own = shared + "/own.jsonl";
  ASSERT_EQ(symlink((shared + "/own-target.jsonl").c_str(), own.c_str()), 0);
  const std::string refused =
      "a symbolic link of another user in a sticky, world-writable folder; it is not followed\n";
  // clang-format off
  const struct { std::string path; int status; std::string err; } rows[] = {
      {planted,                   2, "fifo-depth-check: cannot write '" + planted + "': " + refused},
      {plantedFolder + "/secret", 2, "fifo-depth-check: cannot write '" + plantedFolder + "/secret': '" + plantedFolder + "' is " + refused},
      {own,                       0, ""},  // root's own link
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const TResult result = RunProgram({"-n", "1", "--events", row.path});
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.err, row.err);
  }
  EXPECT_EQ(FileText(secret), "root's own\n");
  ExpectWholeEventLines(FileText(shared + "/own-target.jsonl"), "end");
}

// What the user typed, the environment's paths and the board names reach the
// terminal and the records with every control character escaped.
TEST(Program, QuotesControlCharactersInEveryMessageAndRecord) {
  struct TRow {
    std::vector<std::string> args;
    std::string err;  // standard error, whole
  };
  // clang-format off
  const TRow rows[] = {
      {{"-b", "1\033]0;X\a"},                       "fifo-depth-check: invalid board index '1'$'\\033'']0;X'$'\\a'\n"},
      {{"-n", "\xC2\x9B" "2"},                      "fifo-depth-check: invalid number of cycles ''$'\\302\\233''2'\n"},
      {{"--metrics-listen", "1.2.3.4:\033[2J"},     "fifo-depth-check: invalid address '1.2.3.4:'$'\\033''[2J' for --metrics-listen: the port must be a number from 1 to 65535\n"},
      {{"--bogus\033"},                             "fifo-depth-check: unrecognized option '--bogus'$'\\033'\n"},
      {{"-\a"},                                     "fifo-depth-check: invalid option -- ''$'\\a'\n"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const TResult result = RunProgram(row.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(Lines(result.err).front() + "\n", row.err);
  }
}

// A board name with C0 and C1 controls (the code page's undefined bytes
// come as U+0081 and U+009D) is escaped in the summary's lines, its JSON and
// the metrics file; the scenario's path with controls in the library's
// message is the simulated library's to quote.
TEST(Program, EscapesControlCharactersInBoardNames) {
  const std::string folder = support::NewScratchFolder("control-names");
  const std::string scenario = folder + "/names.scn";
  std::ofstream(scenario) << "boards 1\nboard 0 name \"a\\x1B]0;X\\x07b\\x81c\\x9Dd\"\n";
  const std::string metrics = folder + "/m.prom";
  // clang-format off
  const struct { std::vector<std::string> args; std::string expected; } rows[] = {
      {{"-n", "1"},           R"(board 0 "a\u001B]0;X\u0007b\u0081c\u009Dd": PASS (0 wrong cycles of 1))"},
      {{"-n", "1", "--json"}, R"("name":"a\u001B]0;X\u0007b\u0081c\u009Dd")"},
  };
  // clang-format on
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--metrics-file", metrics});
    const TResult result = RunProgram(args, {.scenario = scenario});
    SCOPED_TRACE(result.out);
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr(row.expected));
    for (const char control : {'\x1B', '\x07'}) {
      EXPECT_EQ(result.out.find(control), std::string::npos);
    }
    EXPECT_EQ(result.out.find("\xC2\x81"), std::string::npos);
    const std::string prom = FileText(metrics);
    EXPECT_THAT(prom, HasSubstr("name=\"a\uFFFD]0;X\uFFFDb\uFFFDc\uFFFDd\""));
    EXPECT_EQ(prom.find('\x1B'), std::string::npos);
    EXPECT_EQ(prom.find("\xC2\x81"), std::string::npos);
  }
}

// The metrics file's first write is part of the start, as the other
// records' are: a folder that takes no file is status 2, no board set up, no
// other record started.
TEST(Program, AMetricsFileWithoutRoomIsRefusedBeforeAnyBoardIsSetUp) {
  struct TRow {
    std::string what;
    rlim_t limit;  // RLIMIT_FSIZE; 0: a full disk instead
    std::string reason;
  };
  // clang-format off
  const TRow rows[] = {
      {"a full disk",    0,   "No space left on device"},
      {"ulimit -f",      2000, "File too large"},  // the trace and the start event fit
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<TSmallDisk> disk;
    std::string full;
    if (row.limit == 0) {
      disk = std::make_unique<TSmallDisk>("64k");
      if (!disk->Mounted()) {
        GTEST_SKIP() << disk->Why();
      }
      full = disk->Folder();
      // Filled to the last block; a new empty file still fits.
      std::ofstream filler(full + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    } else {
      full = support::NewScratchFolder("metrics-limit");
    }
    const std::string others = support::NewScratchFolder("metrics-others");
    const std::string trace = others + "/trace.txt";
    const TResult result =
        RunProgram({"-n", "2", "--metrics-file", full + "/m.prom", "--events", others + "/e.jsonl",
                    "--junit", others + "/j.xml", "--report", others + "/r.html"},
                   {.trace = trace}, nullptr, {.fileSizeLimit = row.limit});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("fifo-depth-check: cannot write '" + full + "/m.prom': "));
    EXPECT_THAT(result.err, EndsWith(row.reason + "\n"));
    for (const std::string& call : TracedCalls(trace)) {
      EXPECT_FALSE(call.starts_with("BRD_Reset") || call.starts_with("PIO_")) << call;
    }
    // The event log opened empty before the run; nothing else was made.
    EXPECT_EQ(FileText(others + "/e.jsonl"), "");
    EXPECT_THAT(FolderNames(others), ElementsAreArray({"e.jsonl", "trace.txt"}));
    EXPECT_EQ(access((full + "/m.prom").c_str(), F_OK), -1);
  }
}

// A refused run (status 2) after a good one leaves the good run's records
// as they were, whichever step refused it.
TEST(Program, ARefusedRunLeavesThePreviousRecordsAsTheyWere) {
  struct TRow {
    std::string what;
    std::vector<std::string> args;
    rlim_t limitAboveEvents;  // RLIMIT_FSIZE, over the event log's size; 0: none
  };
  // clang-format off
  const TRow rows[] = {
      {"a board the library does not report", {"-b", "7"},                             0   },
      {"no room for the JUnit file",          {},                                      200 },
      {"no room for the report's first page", {},                                      1500},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = support::NewScratchFolder("refused-after-good");
    const std::vector<std::string> records = {"--events", folder + "/e.jsonl",
                                              "--junit",  folder + "/j.xml",
                                              "--report", folder + "/r.html"};
    std::vector<std::string> args = {"-n", "2"};
    args.insert(args.end(), records.begin(), records.end());
    ASSERT_EQ(RunProgram(args).status, 0);
    const std::vector<std::string> names = FolderNames(folder);
    std::vector<std::string> before;
    for (const std::string& name : names) {
      before.push_back(FileText(folder + "/" + name));
    }
    args.insert(args.end(), row.args.begin(), row.args.end());
    const rlim_t limit = row.limitAboveEvents == 0 ? 0 : before[0].size() + row.limitAboveEvents;
    ASSERT_LT(limit, before[2].size()) << "the report must not fit";
    const TResult refused = RunProgram(args, {}, nullptr, {.fileSizeLimit = limit});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(FolderNames(folder), names);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(FileText(folder + "/" + names[i]), before[i]) << names[i];
    }
  }
}

// --fault-replays: a folder that cannot take the files stops the run before
// the board is touched; a file that cannot be written during the run is
// said and counted, the run goes on, and its status is the lost output's.
TEST(Program, FaultReplaysNeedAWritableFolderAndALostOneIsStatusThree) {
  const std::string file = TempPath("not-a-folder");
  std::ofstream(file) << "x";
  // clang-format off
  const struct { std::string dir; std::string reason; } rows[] = {
      {"/nonexistent-dir/replays", "No such file or directory"},
      {file,                       "Not a directory"},
  };
  // clang-format on
  for (const auto& row : rows) {
    const std::string trace = TempPath("refused-replays");
    const TResult result = RunProgram({"-n", "2", "--fault-replays=" + row.dir}, {.trace = trace});
    SCOPED_TRACE(row.dir);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "fifo-depth-check: cannot write fault replays to '" + row.dir +
                              "': " + row.reason + "\n");
    EXPECT_THAT(TracedCalls(trace), testing::IsEmpty());
  }

  // Each file would be larger than the process may write.
  const std::string folder = support::NewScratchFolder("replays-lost");
  const TResult lost = RunProgram({"-n", "3", "-i", "0", "--fault-replays=" + folder},
                                  {.scenario = "shortfall.scn"}, nullptr, {.fileSizeLimit = 600});
  EXPECT_EQ(lost.status, 3);
  EXPECT_THAT(lost.out, HasSubstr("cycles run: 3\n"));  // the run went on
  EXPECT_THAT(lost.err, HasSubstr("the fault replay is lost, the run goes on"));
  EXPECT_THAT(lost.out, HasSubstr("fault replays: 0 written, 0 not kept, 3 lost\n"));
  EXPECT_THAT(lost.out, EndsWith("NO VERDICT: output was lost\n"));
}

namespace {

// The documented values of the data checks (cli/README.md, --help) on every
// healthy simulated board: both layouts, both input modes, the ranges in use,
// runs of the given lengths. A value that fails here is advice that fails a
// good board. `limits`: the options, or the shipped example station file.
void ExpectTheDocumentedValuesPass(const std::vector<std::string>& lengths,
                                   const std::vector<std::string>& limits = {
                                       "--require-toggling=0x00FF", "--max-repeats=8"}) {
  const std::vector<std::string> ranges = {"0", "1", "2", "7"};
  for (const std::string& range : ranges) {
    for (const bool differential : {false, true}) {
      for (const std::string& cycles : lengths) {
        // The data checks alone: a busy machine's slow cycle would warn.
        std::vector<std::string> args = {
            "-b", "all", "-r", range, "-n", cycles, "-i", "0", "--max-cycle-time=off", "--json"};
        args.insert(args.end(), limits.begin(), limits.end());
        if (differential) {
          args.push_back("-d");
        }
        const TResult result = RunProgram(args);
        SCOPED_TRACE("-r " + range + (differential ? " -d" : "") + " -n " + cycles);
        EXPECT_EQ(result.status, 0) << result.out.substr(result.out.rfind('{'));
        const std::string json = Lines(result.out).back();
        EXPECT_THAT(json, Not(HasSubstr(R"("data_faults":[")")));
        EXPECT_THAT(json, Not(HasSubstr(R"("warnings":[")")));
      }
    }
  }
}

TEST(Program, TheDocumentedDataChecksPassEveryHealthyBoard) {
  ExpectTheDocumentedValuesPass({"10", "100", "1000"});
}

// The example says maker; the command line wins, so it runs here as shipped.
TEST(Program, TheExampleStationFilePassesEveryHealthyBoard) {
  ExpectTheDocumentedValuesPass({"100", "1000"},
                                {"--station=" STATION_EXAMPLE, "--expect-library=simulated"});
}

// The same over 10000 cycles: about 20 s a run, so the soak label runs it
// (tests/cli/CMakeLists.txt), not every CI run.
TEST(Program, DISABLED_TheDocumentedDataChecksPassEveryHealthyBoardOver10000Cycles) {
  ExpectTheDocumentedValuesPass({"10000"});
}

// What fails, warns or passes by default, and what the switches change.
// A delay sleeps at least its time, so a slow cycle is never shorter than its
// delays (18 reads a cycle): the stall and its warning hold by that alone. The
// warning's cycle (5.4 s) leaves 4.6 s under its limit for a busy machine:
// thirty times the 0.14 s that load 28 added to a 0.36 s cycle, twice the
// 2.3 s added to a 2.7 s one by busy loops that left the test 1% of each
// core (each delay ends in a spin of a millisecond).
TEST(Program, StallsAndFrozenBoardsFailByDefaultAndFindingsWarn) {
  struct TRow {
    std::string scenario;
    std::vector<std::string> args;
    int status;
    std::string verdict;  // the board's verdict line, after its name
    std::string run;      // the run's line
  };
  // clang-format off
  const TRow rows[] = {
      {"fault delay 20000 PIO_In32 at 3",  {"--max-cycle-time=200ms"}, 1, "FAIL (0 wrong cycles of 120; stalled)",                          "FAIL: 1 of 1 board failed"},
      {"fault delay 20000 PIO_In32 at 3",  {"--max-cycle-time=off"},   0, "PASS (0 wrong cycles of 120)",                                   "PASS: 1 of 1 board"},
      {"fault delay 300000 PIO_In32 at 3", {"--max-cycle-time=10s"},   0, "WARN (0 wrong cycles of 120; 1 cycle longer than half the limit of 10 s)", "PASS: 1 of 1 board, 1 with warnings"},
      {"fault frozen from 5",              {},                         1, "FAIL (0 wrong cycles of 120; frozen board)",                     "FAIL: 1 of 1 board failed"},
      {"fault frozen from 5",              {"--max-frozen-cycles=0"},  0, "WARN (0 wrong cycles of 120; still bits",                        "PASS: 1 of 1 board, 1 with warnings"},
      {"fault stuck0 0x00000004 from 1",   {},                         0, "WARN (0 wrong cycles of 120; still bits 0x0004 on channels 0-15)", "PASS: 1 of 1 board, 1 with warnings"},
      {"fault stuck0 0x00000004 from 1",   {"--warnings-fail"},        1, "FAIL (0 wrong cycles of 120; still bits)",                       "FAIL: 1 of 1 board failed"},
      {"fault stuck0 0x00000004 from 1",   {"--min-cycles=200"},       0, "PASS (0 wrong cycles of 120)",                                   "PASS: 1 of 1 board"},
      {"",                                 {"-r", "4"},                0, "WARN (0 wrong cycles of 120; still bits 0x00FF",                  "PASS: 1 of 1 board, 1 with warnings"},
  };
  // clang-format on
  const TTempFolder folder;
  for (const TRow& row : rows) {
    std::vector<std::string> args = {"-n", "120", "-i", "0"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const TResult result =
        RunProgram(args, {.scenario = folder.File("verdict.scn", row.scenario + "\n")});
    SCOPED_TRACE(row.scenario + " " +
                 result.out.substr(result.out.size() > 600 ? result.out.size() - 600 : 0));
    EXPECT_EQ(result.status, row.status);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr("\": " + row.verdict));
    EXPECT_EQ(lines.back(), row.run);
  }
}

// A setup mistake or the wrong library is status 2 before any board is
// reset, whatever --board says; the library's kind is in every record.
TEST(Program, ASetupErrorOrTheWrongLibraryIsStatusTwoBeforeAnyReset) {
  const TTempFolder folder;
  const std::string trace = folder.File("setup.trace");
  // A station file's kind is refused at its line, as its other errors are.
  const std::string station =
      folder.File("maker.toml", "name = \"Rack A\"\nexpect-library = \"maker\"\n");
  struct TRow {
    std::string scenario;
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // clang-format off
  const TRow rows[] = {
      {"/nonexistent.scn",                   {"-b", "all"},                  2, "is not set up: scenario error: /nonexistent.scn"},
      {folder.File("typo.scn", "bords 2\n"), {"-b", "all"},                  2, "is not set up: scenario error: "},
      {"",                                   {"--expect-library=maker"},     2, "is simulated, not the board maker's (--expect-library=maker)"},
      {"",                                   {"--expect-library=simulated"}, 0, ""},
      {"",                                   {"--station=" + station},       2, ": " + station + ":2: board library '"},
      {"",                                   {"--station=" + station},       2, "' is simulated, not the board maker's (expect-library = \"maker\")\n"},
      {"",                                   {"--station=" + station, "--expect-library=simulated"}, 0, ""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    std::remove(trace.c_str());
    const TResult result = RunProgram(row.args, {.scenario = row.scenario, .trace = trace});
    SCOPED_TRACE(row.scenario);
    EXPECT_EQ(result.status, row.status);
    if (row.status == 2) {
      EXPECT_EQ(result.out, "");
      EXPECT_THAT(result.err, HasSubstr(row.error));
      EXPECT_THAT(FileText(trace), Not(HasSubstr("BRD_Reset")));
    } else {
      EXPECT_THAT(result.out, HasSubstr("/libtarnix.so (simulated)\n"));
    }
  }
}

// The process stopped during a cycle is not the board's stall.
TEST(Program, ACycleDuringWhichTheProcessWasStoppedIsNotAStall) {
  const TTempFolder folder;
  // The first cycle is wrong, so its line tells the test the run is on;
  // every later one takes about 0.5 s, in which the process is stopped 2.5 s.
  const TResult result =
      RunProgram({"-n", "4", "-i", "0", "--max-cycle-time=2s", "--json"},
                 {.scenario = folder.File(
                      "slow.scn", "fault shortfall 1 at 1\nfault delay 30000 PIO_In32 from 2\n")},
                 [](pid_t pid) {
                   usleep(200'000);
                   kill(pid, SIGSTOP);
                   usleep(2'500'000);
                   kill(pid, SIGCONT);
                 });
  EXPECT_THAT(result.out, HasSubstr(R"("stalls":0,)"));
  EXPECT_THAT(result.out, HasSubstr(R"("paused_cycles":1,)"));
}

}  // namespace

namespace {

// Past --print-detail wrong cycles a board's lines are no longer printed:
// one line says so, the summary counts what was left out.
TEST(Program, StandardOutputIsBoundedByPrintDetail) {
  struct TRow {
    std::vector<std::string> args;
    size_t errorLines;    // "Error, FIFO has wrong amount" lines printed
    std::string omitted;  // the summary's count; empty: no such line
  };
  // clang-format off
  const TRow rows[] = {
      {{"--print-detail=3"},  3,  "wrong cycles not printed: 37"},
      {{"--print-detail=0"},  40, ""},
      {{},                    40, ""},  // under the default of 1000
  };
  // clang-format on
  for (const TRow& row : rows) {
    std::vector<std::string> args = {"-n", "40", "-i", "0"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const TResult result = RunProgram(args, {.scenario = "shortfall.scn"});
    SCOPED_TRACE(row.args.empty() ? "default" : row.args[0]);
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.out);
    EXPECT_EQ(static_cast<size_t>(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("Error, FIFO has"); })),
              row.errorLines);
    if (row.omitted.empty()) {
      EXPECT_THAT(result.out, Not(HasSubstr("not printed")));
    } else {
      EXPECT_THAT(lines, testing::Contains(row.omitted));
      EXPECT_THAT(result.out, HasSubstr("past 3 wrong cycles their lines are no longer printed"));
    }
  }
}

}  // namespace
