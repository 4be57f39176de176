// Replay against a small recording: the same calls get the recorded answers,
// a program that strays is told once where, each register keeps its own
// sequence, and past the end the last cycle repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Recording.h"
#include "Replay.h"

namespace {

using namespace simulator;

constexpr uint32_t Command = 0x00031080;

// Two cycles of board 0: two words, then one. Board 1's name fails.
const std::string Recorded = std::string(RecordingVersionLine) +
                             "\n"
                             "1 BRD_GetHighestBoardIndex -> 1 took=7\n"
                             "2 BRD_GetNameA 0 260 -> 0x00000000 length=5 name=\"Rig A\"\n"
                             "3 BRD_GetNameA 1 260 -> 0xE0000011 length=0 name=\"\"\n"
                             "4 BRD_Reset 0 -> 0x00000000\n"
                             "5 PIO_In32 0 0x38 -> 0x00000801\n"
                             "6 PIO_Out32 0 0x00 0x00000040 -> 0x00000000\n"
                             "7 PIO_Out32 0 0x38 0x00031080 -> 0x00000000\n"
                             "8 PIO_In32 0 0x28 -> 0x00000002\n"
                             "9 PIO_In32 0 0x30 -> 0x000100A1 took=11\n"
                             "10 PIO_In32 0 0x30 -> 0x000100A2\n"
                             "11 PIO_In32 0 0x38 -> 0x00000801\n"
                             "12 PIO_Out32 0 0x00 0x00000040 -> 0x00000000\n"
                             "13 PIO_Out32 0 0x38 0x00031080 -> 0x00000000\n"
                             "14 PIO_In32 0 0x28 -> 0x00000001\n"
                             "15 PIO_In32 0 0x30 -> 0x000100B1\n";

struct TReplayRun {
  std::vector<std::string> notes;
  std::vector<uint32_t> delays;
  TReplay replay;

  explicit TReplayRun(bool timed = false)
      : replay(
            *ParseRecording(Recorded, "r.txt").recording, timed,
            [this](const std::string& note) { notes.push_back(note); },
            [this](uint32_t us) { delays.push_back(us); }) {}
};

// One cycle as the program runs it: the count, then that many data reads.
std::vector<uint32_t> Cycle(TReplay& replay) {
  std::vector<uint32_t> seen = {replay.In32(0, 0x38)};
  replay.Out32(0, 0x00, 0x40);
  replay.Out32(0, 0x38, Command);
  const uint32_t count = replay.In32(0, 0x28);
  seen.push_back(count);
  for (uint32_t i = 0; i < count && i < 32; ++i) {
    seen.push_back(replay.In32(0, 0x30));
  }
  return seen;
}

void StartUp(TReplay& replay) {
  char name[260];
  uint32_t length = 0;
  EXPECT_EQ(replay.GetHighestBoardIndex(), 1);
  EXPECT_EQ(replay.GetName(0, sizeof name, name, &length), 0u);
  EXPECT_EQ(std::string(name), "Rig A");
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(replay.GetName(1, sizeof name, name, &length), 0xE0000011u);
  EXPECT_EQ(replay.Reset(0), 0u);
}

TEST(ReplayTest, TheRecordedCallsGetTheRecordedAnswersThenTheLastCycleRepeats) {
  TReplayRun run;
  StartUp(run.replay);
  EXPECT_EQ(Cycle(run.replay), (std::vector<uint32_t>{0x801, 2, 0x100A1, 0x100A2}));
  EXPECT_EQ(Cycle(run.replay), (std::vector<uint32_t>{0x801, 1, 0x100B1}));
  EXPECT_TRUE(run.notes.empty());
  EXPECT_TRUE(run.delays.empty());  // not timed

  EXPECT_EQ(Cycle(run.replay), (std::vector<uint32_t>{0x801, 1, 0x100B1}));
  EXPECT_EQ(Cycle(run.replay), (std::vector<uint32_t>{0x801, 1, 0x100B1}));
  EXPECT_EQ(run.replay.GetHighestBoardIndex(), 1);
  ASSERT_EQ(run.notes.size(), 1u);
  EXPECT_EQ(run.notes[0],
            "replay: call 16 (PIO_In32 0 0x38) is past the end of the recording; from here on "
            "the last recorded cycle repeats");
}

TEST(ReplayTest, AStrayProgramIsToldOnceAndEachRegisterKeepsItsSequence) {
  TReplayRun run;
  StartUp(run.replay);
  // Another order: the count twice, the data once.
  EXPECT_EQ(run.replay.In32(0, 0x38), 0x801u);
  run.replay.Out32(0, 0x00, 0x40);
  run.replay.Out32(0, 0x38, Command);
  EXPECT_EQ(run.replay.In32(0, 0x28), 2u);
  EXPECT_EQ(run.replay.In32(0, 0x28), 1u);
  EXPECT_EQ(run.replay.In32(0, 0x30), 0x100A1u);
  // Another range (command) and another board: no second report.
  run.replay.Out32(0, 0x38, Command | 0x100);
  EXPECT_EQ(run.replay.In32(0, 0x30), 0x100A2u);
  ASSERT_EQ(run.notes.size(), 1u);
  EXPECT_EQ(run.notes[0],
            "replay: call 9 differs from the recording: PIO_In32 0 0x28 where line 10 has "
            "PIO_In32 0 0x30; each register goes on with its own recorded sequence");
}

TEST(ReplayTest, CallsTheRecordingNeverSawAnswerAsAnEmptySlot) {
  TReplayRun run;
  char name[8] = {'x', 'x'};
  uint32_t length = 99;
  EXPECT_EQ(run.replay.In32(5, 0x38), TReplay::UnknownValue);
  EXPECT_EQ(run.replay.In32(0, 0x3C), TReplay::UnknownValue);
  EXPECT_EQ(run.replay.Out32(5, 0x00, 0x40), TReplay::UnknownStatus);
  EXPECT_EQ(run.replay.SetRate(0, 0, 0.0), TReplay::UnknownStatus);
  EXPECT_EQ(run.replay.GetName(7, sizeof name, name, &length), TReplay::UnknownStatus);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(run.notes.size(), 1u);  // the first of them differs; the rest are not reported
}

TEST(ReplayTest, NamesAreCopiedWithinTheProgramsCapacity) {
  TReplayRun run;
  run.replay.GetHighestBoardIndex();
  // A smaller buffer than recorded: truncated, still terminated.
  char small[4];
  uint32_t length = 0;
  EXPECT_EQ(run.replay.GetName(0, sizeof small, small, &length), 0u);
  EXPECT_EQ(std::string(small), "Rig");
  EXPECT_EQ(length, 5u);
  // Null pointers: nothing written, the recorded status.
  EXPECT_EQ(run.replay.GetName(1, 260, nullptr, nullptr), 0xE0000011u);
}

TEST(ReplayTest, TimedReplayTakesTheRecordedTimes) {
  TReplayRun run(true);
  StartUp(run.replay);
  Cycle(run.replay);
  EXPECT_EQ(run.delays, (std::vector<uint32_t>{7, 11}));  // calls without took= take none
}

}  // namespace
