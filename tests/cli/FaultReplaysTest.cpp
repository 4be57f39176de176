// Fault replays end to end in one process: the check on the simulated boards
// with a fault writes a recording of the failing cycle; the check on that
// recording alone, as its header says to run it, sees the same cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "CheckRun.h"
#include "DataChecks.h"
#include "FaultReplays.h"
#include "InstantCounter.h"
#include "Recording.h"
#include "Replay.h"
#include "ResolvedBoards.h"
#include "ScenarioParser.h"
#include "ScratchFolder.h"
#include "SimulatedLibrary.h"
#include "Simulator.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A folder of the test's own, empty.
std::string Folder(const std::string& name) {
  const std::string path = support::ScratchFolder() + name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

struct TChecked {
  cli::TRunRecord run;
  support::TRecordingCheckOutput output;
  std::vector<std::string> warnings;
};

// The check over the simulated boards of `scenario`, with fault replays when
// the options name a folder.
void CheckSimulated(const std::string& scenario, const cli::TOptions& options,
                    support::TManualClock& clock, TChecked& checked) {
  const simulator::TParseResult parsed = simulator::ParseScenario(scenario, "row.scn");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  // A call's delay passes on the check's clock: a stall without the wait.
  simulator::TSimulator boards(*parsed.scenario,
                               [&clock](uint32_t us) { clock.now += int64_t{us} * 1000; });
  support::TSimulatedLibrary library(boards);
  cli::TFaultReplays replays(library, options, "rig-7",
                             [&](const std::string& w) { checked.warnings.push_back(w); });
  const cli::TResolvedBoards tested = cli::ResolveBoards(replays.Library(), options);
  ASSERT_FALSE(tested.error) << *tested.error;
  support::TInstantCounter counter;
  cli::RunCheck(checked.run,
                {replays.Library(), counter, clock, options, tested.boards, U'.', &replays},
                checked.output, [] { return cli::TStop::None; });
}

struct TReplayed {
  cli::TRunRecord run;
  support::TRecordingCheckOutput output;
  std::vector<std::string> notes;  // the replay's reports: none when the calls match
  int64_t cycles = 0;
};

// The check on the recording alone, with the board and cycles its header names.
void CheckReplay(const std::string& path, cli::TOptions options, TReplayed& replayed) {
  const std::string text = Read(path);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(fifo-depth-check -b (\d+) -n (\d+))")))
      << text.substr(0, 400);
  const int32_t board = std::stoi(found[1]);
  replayed.cycles = std::stoll(found[2]);
  simulator::TRecordingResult loaded = simulator::LoadRecordingFile(path);
  ASSERT_TRUE(loaded.recording) << loaded.error;
  simulator::TReplay replay(
      std::move(*loaded.recording), false,
      [&](const std::string& note) { replayed.notes.push_back(note); }, [](uint32_t) {});
  support::TSimulatedLibrary library(replay);
  options.boards = {
      {board, board}
  };
  options.allBoards = false;
  options.cycles = replayed.cycles;
  options.faultReplaysDir.clear();
  const cli::TResolvedBoards tested = cli::ResolveBoards(library, options);
  ASSERT_FALSE(tested.error) << *tested.error;
  support::TInstantCounter counter;
  support::TManualClock clock;
  cli::RunCheck(replayed.run, {library, counter, clock, options, tested.boards}, replayed.output,
                [] { return cli::TStop::None; });
}

std::string Kinds(const cli::TBoardRecord& board) {
  std::string kinds;
  for (const std::string& kind : cli::FaultKinds(board)) {
    kinds += (kinds.empty() ? "" : ", ") + kind;
  }
  return kinds;
}

size_t StartWrites(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("PIO_Out32 0 0x00 0x00000040"); at != std::string::npos;
       at = text.find("PIO_Out32 0 0x00 0x00000040", at + 1)) {
    ++n;
  }
  return n;
}

struct TFaultRow {
  const char* name;
  const char* scenario;
  uint16_t requireToggling;
  int64_t maxRepeats;  // 0: none
  int64_t cycles;
  int64_t faultCycle;           // the cycle the first file is of
  const char* kinds;            // the board's verdict, the same in the replay
  int64_t maxFrozenCycles = 0;  // 0: the default
  int64_t maxCycleMs = 0;       // 0: the default
  // The replay's verdict where it differs: replayed untimed, as here, a
  // stall's calls come back at once (its note names the replay timed).
  const char* replayKinds = nullptr;
};

void PrintTo(const TFaultRow& row, std::ostream* out) {
  *out << row.name;
}

// One row per fault the simulator injects. The stall limit and the whole-board
// freeze come with their own checks: one row each here.
// clang-format off
const TFaultRow FaultRows[] = {
  {"shortfall",      "fault shortfall 3 at 4\n",           0,      0, 6,  4, "count"},
  {"excess",         "fault excess 5 at 4\n",              0,      0, 6,  4, "count"},
  {"count_0",        "fault count 0 at 4\n",               0,      0, 6,  4, "count"},
  {"count_all_ones", "fault count 0xFFFFFFFF at 4\n",      0,      0, 6,  4, "count"},
  {"range",          "fault range 6 at 4\n",               0,      0, 6,  4, "range"},
  {"stuck_bits",     "fault stuck0 0x00000004 from 1\n",   0x0004, 0, 6,  6, "stuck bits"},
  {"frozen",         "fault frozen from 3\n",              0,      2, 6,  4, "frozen"},
  {"no_answer",      "boards 1\nboard 0 absent\n",         0,      0, 3,  1, "no answer"},
  {"past_the_ring",  "fault shortfall 1 at 15\n",          0,      0, 16, 15, "count"},
  {"frozen_board",   "fault frozen from 3\n",              0,      0, 8,  4, "frozen board", 2},
  {"stalled",        "fault delay 60000 PIO_In32 at 4\n",  0,      0, 6,  4, "stalled",      0, 50, ""},
};
// clang-format on

class FaultReplaysTest : public testing::TestWithParam<TFaultRow> {};

TEST_P(FaultReplaysTest, TheFileAloneReplaysTheFaultingCycle) {
  const TFaultRow& row = GetParam();
  cli::TOptions options;
  options.cycles = row.cycles;
  options.intervalMs = 0;
  options.requireToggling = row.requireToggling;
  options.minCycles = 1;  // the rows' runs are short: still bits judged at once
  if (row.maxRepeats > 0) {
    options.maxRepeats = row.maxRepeats;
  }
  if (row.maxFrozenCycles > 0) {
    options.maxFrozenCycles = row.maxFrozenCycles;
  }
  options.faultReplaysDir = Folder(row.name);
  options.faultReplayCycles = 10;
  support::TManualClock clock;
  if (row.maxCycleMs > 0) {
    options.maxCycleMs = row.maxCycleMs;
  }
  TChecked checked;
  CheckSimulated(row.scenario, options, clock, checked);
  ASSERT_EQ(checked.run.boards.size(), 1U);
  const cli::TBoardRecord& original = checked.run.boards[0];
  EXPECT_EQ(Kinds(original), row.kinds);
  ASSERT_GE(original.replays.written, 1) << "no file for " << row.name;
  EXPECT_EQ(original.replays.lost, 0);
  EXPECT_TRUE(checked.warnings.empty());

  const std::string& path = original.replays.paths[0];
  const std::string name = std::filesystem::path(path).filename();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(rig-7-0-board0-\d{8}T\d{6}\.\d{3}Z-cycle)" +
                                                std::to_string(row.faultCycle) + R"(\.rec)")))
      << name;
  // Set-up, then the cycles the ring keeps: ten before the faulting one at most.
  const std::string text = Read(path);
  EXPECT_EQ(StartWrites(text), static_cast<size_t>(std::min<int64_t>(row.faultCycle, 11)));
  EXPECT_NE(text.find("BRD_Reset 0"), std::string::npos);
  EXPECT_NE(text.find("BRD_GetHighestBoardIndex"), std::string::npos);
  // Only the file is left in the folder: no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(options.faultReplaysDir),
                          std::filesystem::directory_iterator{}),
            original.replays.written);

  TReplayed replayed;
  CheckReplay(path, options, replayed);
  EXPECT_TRUE(replayed.notes.empty()) << replayed.notes[0];
  ASSERT_EQ(replayed.run.boards.size(), 1U);
  EXPECT_EQ(Kinds(replayed.run.boards[0]), row.replayKinds ? row.replayKinds : row.kinds);
  // Only a stall's note names the replay timed.
  EXPECT_EQ(Read(path).find(" timed\", then ") != std::string::npos, row.maxCycleMs > 0);

  // The faulting cycle, as the original run saw it and as the replay's last.
  const support::TCycleSeen& fault = checked.output.cycles.at(row.faultCycle - 1);
  ASSERT_FALSE(replayed.output.cycles.empty());
  const support::TCycleSeen& again = replayed.output.cycles.back();
  EXPECT_EQ(again.outcome.count, fault.outcome.count);
  EXPECT_EQ(again.outcome.expected, fault.outcome.expected);
  EXPECT_EQ(again.words, fault.words);
  EXPECT_EQ(again.lines, fault.lines);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultReplaysTest, testing::ValuesIn(FaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Warnings are findings of many cycles, not a failing cycle: no file, even
// when --warnings-fail makes them fail the board.
TEST(FaultReplaysWarnings, NeverWriteAFile) {
  struct TWarningRow {
    const char* warning;
    const char* scenario;
    int64_t cycles;
    int64_t maxCycleMs;  // 0: the default
  };
  // clang-format off
  const TWarningRow rows[] = {
    {"still_bits",  "fault stuck0 0x00000004 from 1\n",  6,  0},
    {"repeats",     "fault frozen from 3\n",             20, 0},
    {"saturated",   "fault stuck1 0x00007FFF at 3\n",    6,  0},
    {"slow_cycles", "fault delay 40000 PIO_In32 at 3\n", 5,  1000},
  };
  // clang-format on
  for (const TWarningRow& row : rows) {
    for (const bool warningsFail : {false, true}) {
      cli::TOptions options;
      options.cycles = row.cycles;
      options.intervalMs = 0;
      options.minCycles = 1;
      options.warningsFail = warningsFail;
      options.faultReplaysDir = Folder("warnings");
      support::TManualClock clock;
      if (row.maxCycleMs > 0) {
        options.maxCycleMs = row.maxCycleMs;
      }
      TChecked checked;
      CheckSimulated(row.scenario, options, clock, checked);
      ASSERT_EQ(checked.run.boards.size(), 1U);
      const cli::TBoardRecord& board = checked.run.boards[0];
      const std::vector<std::string_view> found =
          warningsFail ? cli::DataFaults(board) : cli::Warnings(board);
      EXPECT_NE(std::find(found.begin(), found.end(), row.warning), found.end())
          << row.warning << (warningsFail ? " with --warnings-fail" : "");
      EXPECT_EQ(board.replays.written, 0) << row.warning;
      EXPECT_EQ(board.replays.notKept, 0) << row.warning;
      EXPECT_TRUE(std::filesystem::is_empty(options.faultReplaysDir)) << row.warning;
    }
  }
}

// Bits that never changed are judged after --min-cycles right-count cycles:
// the file's command carries the run's, and a file with fewer cycles says
// that it cannot show them again.
TEST(FaultReplaysNotes, NameMinCyclesAndWhenTheFileHasTooFewForIt) {
  struct TMinRow {
    int64_t minCycles;
    int64_t cycles;
    const char* tail;  // the command's end: the default is left out
    bool tooFew;
  };
  // clang-format off
  const TMinRow rows[] = {
    {5,   20,  " --require-toggling=0x0004 --min-cycles=5", false},
    {100, 120, " --require-toggling=0x0004",                true},
  };
  // clang-format on
  for (const TMinRow& row : rows) {
    cli::TOptions options;
    options.cycles = row.cycles;
    options.intervalMs = 0;
    options.requireToggling = 0x0004;
    options.minCycles = row.minCycles;
    options.faultReplaysDir = Folder("min-cycles");
    support::TManualClock clock;
    TChecked checked;
    CheckSimulated("fault stuck0 0x00000004 from 1\n", options, clock, checked);
    const cli::TBoardRecord& board = checked.run.boards.at(0);
    EXPECT_EQ(Kinds(board), "stuck bits") << row.minCycles;
    ASSERT_EQ(board.replays.paths.size(), 1U) << row.minCycles;
    const std::string text = Read(board.replays.paths[0]);
    std::smatch command;
    ASSERT_TRUE(std::regex_search(text, command, std::regex("then (fifo-depth-check [^\\n]*)")));
    EXPECT_TRUE(command.str(1).ends_with(row.tail)) << command.str(1);
    EXPECT_EQ(text.find("# fewer cycles than --min-cycles=100 needs to judge the still bits "
                        "again\n") != std::string::npos,
              row.tooFew)
        << text;
  }
}

TEST(FaultReplaysBound, TheFirstTenThenOneAMinuteUpToTheLimit) {
  struct TBoundRow {
    int64_t files;
    int64_t intervalMs;
    int64_t cycles;
    int64_t written;
  };
  // Every cycle fails. 10 s apart: ten at once, then at 150, 210 and 270 s.
  // clang-format off
  const TBoundRow rows[] = {
    {20, 10'000, 30, 13},
    {3,  10'000, 30, 3},
    {0,  10'000, 5,  0},
    {20, 0,      40, 10},
  };
  // clang-format on
  for (const TBoundRow& row : rows) {
    cli::TOptions options;
    options.cycles = row.cycles;
    options.intervalMs = row.intervalMs;
    options.faultReplaysDir = Folder("bound");
    options.faultReplayFiles = row.files;
    support::TManualClock clock;
    TChecked checked;
    CheckSimulated("fault shortfall 1 from 1\n", options, clock, checked);
    const cli::TReplayFiles& files = checked.run.boards.at(0).replays;
    EXPECT_EQ(files.written, row.written) << row.files << " files, " << row.intervalMs << " ms";
    EXPECT_EQ(files.notKept, row.cycles - row.written);
    EXPECT_EQ(static_cast<int64_t>(files.paths.size()), row.written);
    // The event of each cycle points at its file, or at none.
    int64_t pointed = 0;
    for (const std::string& path : files.paths) {
      pointed += std::filesystem::exists(path) ? 1 : 0;
    }
    EXPECT_EQ(pointed, row.written);
  }
}

TEST(FaultReplaysLost, AFileThatCannotBeWrittenIsCountedAndTheRunGoesOn) {
  cli::TOptions options;
  options.cycles = 5;
  options.intervalMs = 0;
  options.faultReplaysDir = support::ScratchFolder() + "no-such-folder";
  support::TManualClock clock;
  TChecked checked;
  CheckSimulated("fault shortfall 2 at 2\nfault shortfall 2 at 4\n", options, clock, checked);
  const cli::TBoardRecord& board = checked.run.boards.at(0);
  EXPECT_EQ(board.cycles, 5);
  EXPECT_EQ(board.replays.written, 0);
  EXPECT_EQ(board.replays.lost, 2);
  ASSERT_EQ(checked.warnings.size(), 2U);
  EXPECT_NE(checked.warnings[0].find("no-such-folder"), std::string::npos) << checked.warnings[0];
  EXPECT_TRUE(cli::FaultReplaysLost(checked.run));
  EXPECT_EQ(cli::ExitStatus(cli::Totals(checked.run), 0, cli::FaultReplaysLost(checked.run)),
            cli::WriteErrorStatus);
  EXPECT_EQ(cli::RunVerdict(checked.run, cli::FaultReplaysLost(checked.run)),
            "NO VERDICT: output was lost");
}

TEST(FaultReplaysFolder, AFolderThatCannotTakeTheFilesIsRefusedAtTheStart) {
  const std::string file = support::ScratchFolder() + "a-file";
  std::ofstream(file) << "x";
  // clang-format off
  const struct { std::string dir; const char* why; } rows[] = {
    {support::ScratchFolder() + "missing", "No such file or directory"},
    {file,                                 "Not a directory"},
  };
  // clang-format on
  for (const auto& row : rows) {
    const std::optional<std::string> error = cli::FaultReplayFolderError(row.dir);
    ASSERT_TRUE(error) << row.dir;
    EXPECT_NE(error->find(row.why), std::string::npos) << *error;
  }
  EXPECT_FALSE(cli::FaultReplayFolderError(Folder("fine")));
}

TEST(FaultReplayRing, TakesTheMemoryTheReadmeStates) {
  // cli/README.md: about 25 KiB per board with the default ten cycles.
  EXPECT_GT(cli::TReplayRing::BytesPerBoard(10), size_t{23} << 10);
  EXPECT_LT(cli::TReplayRing::BytesPerBoard(10), size_t{26} << 10);
}

TEST(FaultReplayName, EveryPartStaysInsideTheFolder) {
  constexpr int64_t Utc = 1'797'399'380'123'000'000;  // 2026-12-16T05:36:20.123Z
  // clang-format off
  const struct { std::string station; std::optional<std::string> serial; const char* name; } rows[] = {
    {"rig-7",     std::nullopt,       "rig-7-3-board3-20261216T053620.123Z-cycle42.rec"},
    {"rig-7",     "SN 0042/b",        "rig-7-3-SN_0042_b-20261216T053620.123Z-cycle42.rec"},
    {"../up",     "..",               "_.._up-3-_..-20261216T053620.123Z-cycle42.rec"},
    {"",          "",                 "_-3-_-20261216T053620.123Z-cycle42.rec"},
    {"h\xC3\xA9", std::nullopt,       "h__-3-board3-20261216T053620.123Z-cycle42.rec"},
  };
  // clang-format on
  for (const auto& row : rows) {
    EXPECT_EQ(cli::FaultReplayName(row.station, 3, row.serial, Utc, 42), row.name);
  }
}

}  // namespace
