// A rack of 64 simulated boards with random shortfalls, back to back (-i 0),
// for FAULT_REPLAYS_SECONDS (20 by default; the soak test runs it for five
// minutes): every file written replays alone to its wrong count, no board
// gets more files than the bound, and the heap stays flat once every board
// has its first ten files.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "CheckRun.h"
#include "FaultReplays.h"
#include "InstantCounter.h"
#include "MallinfoCounts.h"
#include "Recording.h"
#include "Replay.h"
#include "ResolvedBoards.h"
#include "ScenarioParser.h"
#include "ScratchFolder.h"
#include "SimulatedLibrary.h"
#include "Simulator.h"

namespace {

// Keeps, of each cycle, only the count of those a file was written of.
class TFileCounts final : public cli::TOutput {
 public:
  std::map<std::string, uint32_t> counts;  // by the file's path
  void RunStarted(const cli::TRunRecord&) override {}
  void Line(const std::string&) override {}
  void Waiting(const cli::TRunRecord&, int64_t) override {}
  void CycleDone(const cli::TRunRecord& soFar, const cli::TCycleReport& cycle, int64_t) override {
    const cli::TReplayFiles& files = soFar.boards[cycle.position].replays;
    if (!files.paths.empty() && files.lastCycle == cycle.cycle) {
      counts[files.paths.back()] = cycle.outcome.count;
    }
  }
};

int64_t Seconds() {
  const char* value = std::getenv("FAULT_REPLAYS_SECONDS");
  return value != nullptr && *value != '\0' ? std::atoll(value) : 20;
}

// The last cycle's count of the check on the recording alone, for `board`.
uint32_t ReplayedCount(const std::string& path, int32_t board, std::vector<std::string>& notes) {
  simulator::TRecordingResult loaded = simulator::LoadRecordingFile(path);
  if (!loaded.recording) {
    ADD_FAILURE() << loaded.error;
    return 0;
  }
  int64_t starts = 0;
  for (size_t k = 0; k < loaded.recording->Size(); ++k) {
    starts += loaded.recording->Operation(k) == simulator::TOperation::Out32 &&
                      loaded.recording->Argument(k) == 0
                  ? 1
                  : 0;
  }
  simulator::TReplay replay(
      std::move(*loaded.recording), false, [&](const std::string& n) { notes.push_back(n); },
      [](uint32_t) {});
  support::TSimulatedLibrary library(replay);
  cli::TOptions options;
  options.boards = {
      {board, board}
  };
  options.cycles = starts;
  options.intervalMs = 0;
  const cli::TResolvedBoards tested = cli::ResolveBoards(library, options);
  support::TRecordingCheckOutput output;
  support::TInstantCounter counter;
  support::TManualClock clock;
  cli::TRunRecord run;
  cli::RunCheck(run, {library, counter, clock, options, tested.boards}, output,
                [] { return cli::TStop::None; });
  return output.cycles.empty() ? 0 : output.cycles.back().outcome.count;
}

TEST(FaultReplaysRack, EveryFileReplaysItsWrongCountWithinTheBoundInFlatMemory) {
  const simulator::TParseResult parsed =
      simulator::ParseScenario("boards 64\nfault shortfall 2 random 5\n", "rack.scn");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  simulator::TSimulator boards(*parsed.scenario, [](uint32_t) {});
  support::TSimulatedLibrary library(boards);

  cli::TOptions options;
  options.allBoards = true;
  options.durationMs = Seconds() * 1000;
  options.intervalMs = 0;
  options.faultReplaysDir = support::ScratchFolder() + "rack";
  std::filesystem::remove_all(options.faultReplaysDir);
  std::filesystem::create_directories(options.faultReplaysDir);
  std::vector<std::string> warnings;
  cli::TFaultReplays replays(library, options, "rack",
                             [&](const std::string& w) { warnings.push_back(w); });
  const cli::TResolvedBoards tested = cli::ResolveBoards(replays.Library(), options);
  ASSERT_EQ(tested.boards.size(), 64U);

  support::TInstantCounter counter;
  cli::TMonotonicClock clock;
  TFileCounts output;
  cli::TRunRecord run;
  // The heap once every board has its first ten files (and its first
  // wrong cycles kept for the report), and its most since.
  size_t settled = 0;
  size_t most = 0;
  cli::RunCheck(run, {replays.Library(), counter, clock, options, tested.boards, U'.', &replays},
                output, [&] {
                  const bool full =
                      !run.boards.empty() &&
                      std::all_of(run.boards.begin(), run.boards.end(), [](const auto& b) {
                        return b.replays.written >= cli::FaultReplaysAtOnce;
                      });
                  if (full) {
                    const size_t used = mallinfo2().uordblks;
                    settled = settled == 0 ? used : settled;
                    most = std::max(most, used);
                  }
                  return cli::TStop::None;
                });
  EXPECT_TRUE(warnings.empty()) << warnings[0];

  int64_t files = 0;
  for (const cli::TBoardRecord& board : run.boards) {
    SCOPED_TRACE("board " + std::to_string(board.index));
    const cli::TReplayFiles& kept = board.replays;
    EXPECT_GT(board.wrongCount, 0);
    // The first ten at once, then one a minute, never more than the limit.
    EXPECT_LE(kept.written, std::min<int64_t>(options.faultReplayFiles,
                                              cli::FaultReplaysAtOnce + Seconds() / 60));
    EXPECT_GE(kept.written, std::min<int64_t>(board.wrongCount, cli::FaultReplaysAtOnce));
    EXPECT_EQ(kept.written + kept.notKept, board.wrongCount);
    for (const std::string& path : kept.paths) {
      std::vector<std::string> notes;
      ASSERT_TRUE(output.counts.contains(path)) << path;
      EXPECT_EQ(ReplayedCount(path, board.index, notes), output.counts[path]) << path;
      EXPECT_TRUE(notes.empty()) << notes[0];
      ++files;
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(options.faultReplaysDir),
                          std::filesystem::directory_iterator{}),
            files);
  if (!support::MallinfoCounts) {
    GTEST_SKIP() << "the sanitizer's allocator is not counted by mallinfo2";
  }
  ASSERT_GT(settled, 0U) << "a board got fewer than ten files";
  // A file a minute after the first ten is all that may come, and with it
  // only its name, kept for the records (at most --fault-replay-files a
  // board), twice over for the growth of the list that holds it.
  size_t names = 0;
  for (const cli::TBoardRecord& board : run.boards) {
    for (size_t i = cli::FaultReplaysAtOnce; i < board.replays.paths.size(); ++i) {
      names += 2 * (sizeof(std::string) + board.replays.paths[i].capacity() + 1);
    }
  }
  EXPECT_LT(most - settled, (size_t{64} << 10) + names)
      << "settled at " << settled << ", names " << names;
}

}  // namespace
