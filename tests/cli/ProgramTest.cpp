// The real program against the simulated libtarnix.so, one process per run,
// with the simulator's scenario and trace chosen through its environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using testing::ElementsAreArray;
using testing::StartsWith;

namespace {

const std::string Scenarios = SCENARIO_DIR;

struct TResult {
  int status = -1;  // exit status; -1 when not a normal exit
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
  std::string scenario = "";  // a file of the shipped scenarios; empty: the default boards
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
    env.push_back("TARNIX_SIM_SCENARIO=" + Scenarios + "/" + setting.scenario);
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

// Runs the program; afterFirstLine, when given, gets the child's pid once
// its first line of standard output has arrived.
TResult RunProgram(std::vector<std::string> args, const TSetting& setting = {},
                   const std::function<void(pid_t)>& afterFirstLine = nullptr) {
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, CHECK_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << spawned;
    close(out[0]);
    close(err[0]);
    return {};
  }

  TResult result;
  bool signalled = afterFirstLine == nullptr;
  pollfd fds[2] = {
      {out[0], POLLIN, 0},
      {err[0], POLLIN, 0}
  };
  int open = 2;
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
  return result;
}

std::string TempPath(const std::string& name) {
  const std::string path = testing::TempDir() + "fifo-depth-check-" + name;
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
         ",\"differential\":" + b(differential) + "}";
}

TEST(Program, GivesTheVerdictOfEveryScenario) {
  struct Row {
    std::string scenario;  // empty: the default boards
    std::vector<std::string> args;
    int status;
    std::string json;
  };
  // clang-format off
  const Row rows[] = {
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
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back("--json");
    const TResult result = RunProgram(args, {.scenario = row.scenario});
    SCOPED_TRACE(row.scenario + " " + result.out);
    EXPECT_EQ(result.status, row.status);
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(Lines(result.out).back(), row.json);
    EXPECT_EQ(result.err, "");  // and no progress line without a terminal
  }
}

TEST(Program, PrintsTheLogLinesThenTheSummary) {
  const std::regex sample(R"(Ch +[0-9]+: +-?[0-9]+\.[0-9]{7} V +[0-9A-F]+)");
  const std::regex beyond(R"(--- beyond Depth: Ch +[0-9]+: +-?[0-9]+\.[0-9]{7} V +[0-9A-F]+)");
  struct Row {
    std::string scenario;
    std::vector<std::string> args;
    std::string first;  // the first log line, empty for none
    int samples;        // "Ch" lines
    int beyond;         // "--- beyond Depth" lines
    std::string last;   // the last log line
  };
  // clang-format off
  const Row rows[] = {
      {"",                    {},                "",                                                    0,  0, ""},
      {"",                    {"-b", "1", "-s"}, "",                                                    8,  0, ""},
      {"",                    {"-s"},            "",                                                    16, 0, ""},
      {"shortfall.scn",       {},                "Error, FIFO has wrong amount of data: 13 != 16",      13, 4, ""},
      {"shortfall.scn",       {"-s"},            "Error, FIFO has wrong amount of data: 13 != 16",      13, 4, ""},
      {"excess.scn",          {"-b", "1"},       "Error, FIFO has wrong amount of data: 12 != 8",       12, 0, ""},
      {"count-beyond-32.scn", {},                "Error, FIFO has wrong amount of data: 40 != 16",      32, 0,
       "...skipping remaining readings (8)"},
      {"absurd-count.scn",    {},                "Error, FIFO has wrong amount of data: 2415919104 != 16", 0, 0, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    const TResult result = RunProgram(row.args, {.scenario = row.scenario});
    SCOPED_TRACE(row.scenario + "\n" + result.out);
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> summary(lines.end() - 4, lines.end());
    const bool wrong = !row.first.empty();
    EXPECT_THAT(summary,
                ElementsAreArray({std::string("cycles run: 1"),
                                  std::string("wrong count: ") + (wrong ? "1" : "0"),
                                  std::string("shortfalls: ") + (row.beyond ? "1" : "0"),
                                  std::string("excesses: ") + (wrong && !row.beyond ? "1" : "0")}));
    lines.resize(lines.size() - 4);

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
    EXPECT_EQ(lines.size(), (wrong ? 1u : 0u) + static_cast<size_t>(samples + beyondLines) +
                                (row.last.empty() ? 0u : 1u));
  }
}

TEST(Program, WritesTheVoltsWithTheLocaleDecimalSeparator) {
  struct Row {
    std::string source;     // locale source, compiled for UTF-8
    std::string separator;  // its decimal point
  };
  // clang-format off
  const Row rows[] = {
      {"de_DE", ","},
      {"ps_AF", "\u066B"},  // two bytes in UTF-8
  };
  // clang-format on
  const std::vector<std::string> args = {"-b", "1", "-n", "2", "-i", "0", "-s", "--json"};
  const TResult plain = RunProgram(args, {.scenario = "shortfall.scn"});
  ASSERT_EQ(plain.status, 1);
  const std::string localePath = TempPath("locales");
  mkdir(localePath.c_str(), 0700);
  for (const Row& row : rows) {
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
    EXPECT_THAT(Lines(result.out), ElementsAreArray(expected)) << locale;
  }
}

TEST(Program, SendsWhatGoSendsBeforeTheFirstCycle) {
  struct Row {
    std::vector<std::string> args;
    std::string board;
    std::string differential;
  };
  // clang-format off
  const Row rows[] = {
      {{"-n", "3", "-i", "0"},              "0", "0"},
      {{"-b", "1", "-d", "-n", "3", "-i", "0"}, "1", "-1"},
  };
  // clang-format on
  for (const Row& row : rows) {
    const std::string trace = TempPath("setup-" + row.board);
    ASSERT_EQ(RunProgram(row.args, {.trace = trace}).status, 0);
    const std::vector<std::string> calls = TracedCalls(trace);
    ASSERT_GE(calls.size(), 5u);
    EXPECT_THAT(std::vector(calls.begin(), calls.begin() + 5),
                ElementsAreArray<std::string>(
                    {"BRD_GetHighestBoardIndex", "BRD_Reset " + row.board,
                     "ADC_SetDifferential " + row.board + " " + row.differential,
                     "ADC_SetRate " + row.board + " 0 0", "PIO_In32 " + row.board + " 0x38"}));
    int starts = 0;
    for (const std::string& call : calls) {
      starts += call == "PIO_Out32 " + row.board + " 0x00 0x00000040";
    }
    EXPECT_EQ(starts, 3);
  }
}

TEST(Program, RefusesABoardTheLibraryDoesNotReport) {
  struct Row {
    std::string scenario;
    std::string board;
    std::string error;
  };
  // clang-format off
  const Row rows[] = {
      {"",              "2", "board 2 is not reported by the library (it reports boards 0 to 1)"},
      {"no-boards.scn", "0", "board 0 is not reported by the library (it reports no boards)"},
  };
  // clang-format on
  for (const Row& row : rows) {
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
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  // clang-format off
  const Row rows[] = {
      {{"-r", "8"},         "range code '8' out of range (0 to 7)"},
      {{"--cycles=0"},      "number of cycles '0' out of range (1 or more)"},
      {{"-i", "abc"},       "invalid interval 'abc'"},
      {{"-t", "0s"},        "duration '0s' out of range (1s to 8760h)"},
      {{"-b", "-1"},        "board index '-1' out of range (0 to 2147483647)"},
      {{"--bogus"},         "unrecognized option '--bogus'"},
      {{"-n"},              "option requires an argument -- 'n'"},
      {{"now"},             "unexpected argument 'now'"},
  };
  // clang-format on
  for (const Row& row : rows) {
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
  EXPECT_EQ(help.err, "");
  const TResult version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, StartsWith("fifo-depth-check "));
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
                                  R"("differential":false\})"));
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

}  // namespace
