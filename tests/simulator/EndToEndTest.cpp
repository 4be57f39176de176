// The acquisition cycle through the real libtarnix.so and its C calls. Each
// suite runs in a process of its own (the table at the end), with the
// scenario and the trace file set in its environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "InstantCounter.h"
#include "LineFormat.h"
#include "ProcessOfItsOwn.h"
#include "RecordingPanes.h"
#include "ScratchFolder.h"
#include "TestCycle.h"
#include "tarnix.h"

namespace {

// Gives an empty string when the variable is unset.
std::string TracePath() {
  const char* path = std::getenv("TARNIX_SIM_TRACE");
  return path != nullptr ? path : "";
}

// Empties the trace before the library's first call in this process.
class TFreshTrace final : public testing::Environment {
 public:
  // Runs once before any test. The parent process has no child-case variable and only starts
  // children, so only a child empties its own trace.
  void SetUp() override {
    // The parent only starts the children; the trace is theirs.
    if (std::getenv(support::ChildCaseVariable) == nullptr) {
      return;
    }
    support::PlaceInScratchFolder("TARNIX_SIM_TRACE");
    // Creating the stream with trunc and destroying it at once leaves an empty file, so each
    // TTraceReader made later starts counting from the file's real end.
    if (!TracePath().empty()) {
      std::ofstream(TracePath(), std::ios::trunc);
    }
  }
};
// Registration happens during static initialization, before main, and gtest takes ownership of the
// environment.
const auto* const FreshTrace = testing::AddGlobalTestEnvironment(new TFreshTrace);

// One trace line split on whitespace: the tokens before "->" are the arguments, and those after it
// are the results, with the status or return value first.
struct TCall {
  int64_t us = 0;
  std::string operation;
  std::vector<std::string> arguments;
  std::vector<std::string> results;
};

// The trace lines written since construction; none when the trace is not a
// regular file (/dev/full reads as endless zeros).
class TTraceReader {
 public:
  // Records the file's size now, so Calls sees only the lines appended by this reader's own calls.
  TTraceReader() : start_(Size()) {}

  std::vector<TCall> Calls() const {
    if (!std::filesystem::is_regular_file(TracePath())) {
      return {};
    }
    std::ifstream file(TracePath(), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(start_));
    std::vector<TCall> calls;
    std::string line;
    while (std::getline(file, line)) {
      if (line.starts_with('#')) {
        continue;  // the version line
      }
      std::istringstream tokens(line);
      TCall call;
      // The first token is the time and the second is the operation name.
      tokens >> call.us >> call.operation;
      bool result = false;
      for (std::string token; tokens >> token;) {
        if (token == "->") {
          result = true;
        } else {
          (result ? call.results : call.arguments).push_back(token);
        }
      }
      calls.push_back(call);
    }
    return calls;
  }

 private:
  // Opening at the end makes tellg the file length. A file that cannot be opened counts as 0
  // bytes.
  static size_t Size() {
    std::ifstream file(TracePath(), std::ios::binary | std::ios::ate);
    return file ? static_cast<size_t>(file.tellg()) : 0;
  }
  size_t start_;
};

// Eight hex digits, as the trace writes values and statuses. Hex2 writes offsets, so 0 becomes
// 0x00 and 0x38 stays 0x38.
std::string Hex8(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

std::string Hex2(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%02X", v);
  return buffer;
}

struct TCycle {
  support::TRecordingPanes panes;
  std::vector<TCall> calls;
  std::vector<uint32_t> words;  // what the data register returned, in order
};

TCycle Cycle(int32_t board, int32_t range = 1) {
  board::TTarnixLibrary library;
  // Every wait is over at the counter's next reading.
  support::TInstantCounter counter;
  // The counter runs at 1,000,000 ticks per second with a step of 1000.
  counter.frequency = 1'000'000;
  counter.step = 1000;
  TCycle cycle;
  const TTraceReader trace;
  // The same character is passed to SampleLine in ExpectedSamples, so the program's pane lines and
  // the expected lines are built alike.
  acquisition::RunTestCycle(library, board, range, cycle.panes, counter, U'.');
  cycle.calls = trace.Calls();
  for (const TCall& call : cycle.calls) {
    // Data reads are PIO_In32 calls at offset 0x30. stoul with base 16 accepts the 0x prefix, and
    // the words are kept in call order.
    if (call.operation == "PIO_In32" && call.arguments.at(1) == "0x30") {
      cycle.words.push_back(static_cast<uint32_t>(std::stoul(call.results.at(0), nullptr, 16)));
    }
  }
  return cycle;
}

// The program's start-up enumeration: highest index and every name.
struct TNames {
  int32_t highest = 0;
  std::vector<uint32_t> statuses;
  std::vector<std::string> names;
};

TNames Enumerate() {
  board::TTarnixLibrary library;
  TNames result;
  result.highest = library.BRD_GetHighestBoardIndex();
  // A highest index of -1 means no names are asked for.
  for (int32_t i = 0; i <= result.highest; ++i) {
    char name[260] = {};
    uint32_t length = 260;
    result.statuses.push_back(library.BRD_GetNameA(i, 260, name, &length));
    // The string takes exactly the reported length, not the text up to the first NUL.
    result.names.emplace_back(name, length);
  }
  return result;
}

// Lines are capped at 32, the most the program prints, as CountBeyond32Scenario shows.
std::vector<std::string> ExpectedSamples(const std::vector<uint32_t>& words, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count && i < 32; ++i) {
    lines.push_back(acquisition::SampleLine(static_cast<int32_t>(i), words.at(i), U'.'));
  }
  return lines;
}

TEST(DefaultBoards, EnumerateAsTwoSimulatedBoards) {
  const TNames names = Enumerate();
  ASSERT_EQ(names.highest, 1);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(names.statuses[i], 0u);
    // Each default name carries the byte 0xB1, which the trace test below expects to be escaped.
    EXPECT_NE(names.names[i].find("imulated"), std::string::npos);
    EXPECT_NE(names.names[i].find('\xB1'), std::string::npos);
  }
}

// With range 2: the config read, the start write, 8 commands to 0x38 and then 8 to 0x3C, a count
// read giving 0x10 (16), and then one data read per word. Times are left out of the comparison.
TEST(DefaultBoards, OneCycleWritesTheExactRegisterSequence) {
  const TCycle cycle = Cycle(0, 2);
  std::vector<std::string> expected, actual;
  const uint32_t config = 0x00000801;
  expected.push_back("PIO_In32 0 0x38 -> " + Hex8(config));
  expected.push_back("PIO_Out32 0 0x00 0x00000040 -> 0x00000000");
  for (uint32_t reg : {0x38u, 0x3Cu}) {
    for (uint32_t ch = 0; ch < 8; ++ch) {
      expected.push_back("PIO_Out32 0 " + Hex2(reg) + " " +
                         Hex8(acquisition::CommandWord(config, ch, 2)) + " -> 0x00000000");
    }
  }
  expected.push_back("PIO_In32 0 0x28 -> 0x00000010");
  for (uint32_t word : cycle.words) {
    expected.push_back("PIO_In32 0 0x30 -> " + Hex8(word));
  }
  for (const TCall& call : cycle.calls) {
    std::string line = call.operation;
    for (const auto& a : call.arguments) {
      line += " " + a;
    }
    line += " ->";
    for (const auto& r : call.results) {
      line += " " + r;
    }
    actual.push_back(line);
  }
  EXPECT_EQ(actual, expected);
  ASSERT_EQ(cycle.words.size(), 16u);
  EXPECT_EQ(cycle.panes.samples, ExpectedSamples(cycle.words, 16));
  EXPECT_TRUE(cycle.panes.log.empty());
}

TEST(DefaultBoards, EveryChannelShowsADistinctValueUnderTheCommandedRange) {
  for (int32_t board : {0, 1}) {
    for (int32_t range : {0, 1, 5, 7}) {
      const TCycle cycle = Cycle(board, range);
      // Board 1 has the 4-channel layout: 2 converters by 4 channels gives 8 words.
      const size_t n = board == 0 ? 16 : 8;
      ASSERT_EQ(cycle.words.size(), n);
      const std::set<uint32_t> distinct(cycle.words.begin(), cycle.words.end());
      if (range == 5) {
        // ±.3125 V: the outer inputs saturate at both ends of the scale.
        EXPECT_EQ(distinct.count(0x00058000u), 1u);
        EXPECT_EQ(distinct.count(0x00057FFFu), 1u);
      } else {
        EXPECT_EQ(distinct.size(), n);
      }
      for (uint32_t word : cycle.words) {
        EXPECT_EQ((word >> 16) & 7, static_cast<uint32_t>(range));
      }
      EXPECT_EQ(cycle.panes.samples, ExpectedSamples(cycle.words, n));
    }
  }
}

TEST(DefaultBoards, DifferentialShiftsEveryChannelByTheCommonMode) {
  board::TTarnixLibrary library;
  const TCycle single = Cycle(0, 1);
  ASSERT_EQ(library.ADC_SetDifferential(0, board::DifferentialOn), 0u);
  const TCycle differential = Cycle(0, 1);
  // Differential mode is turned off again because the later DefaultBoards tests share this
  // process.
  ASSERT_EQ(library.ADC_SetDifferential(0, board::DifferentialOff), 0u);
  for (size_t i = 0; i < 16; ++i) {
    const int16_t a = static_cast<int16_t>(single.words.at(i));
    const int16_t b = static_cast<int16_t>(differential.words.at(i));
    // The casts keep the low half of each word, the signed counts.
    EXPECT_NEAR(b - a, -0.5 * 3200, 0.03 * 3200) << "channel " << i;  // 0.5 V at ±5 V
  }
}

TEST(DefaultBoards, InvalidIndexIsAnAbsentBoard) {
  // Index -1 reads as an absent board, so the count is 0xFFFFFFFF, one wrong-count line is logged
  // and nothing is sampled. Index 2, beyond the highest index 1, logs the same.
  const TCycle cycle = Cycle(-1);
  EXPECT_EQ(cycle.panes.log, std::vector<std::string>{acquisition::WrongCountLine(0xFFFFFFFF, 16)});
  EXPECT_TRUE(cycle.panes.samples.empty());
  EXPECT_EQ(Cycle(2).panes.log, cycle.panes.log);

  char name[4] = "abc";
  uint32_t length = 99;
  EXPECT_NE(BRD_GetNameA(-1, sizeof name, name, &length), 0u);
  // A failed name call sets the length to 0.
  EXPECT_EQ(length, 0u);
  EXPECT_NE(BRD_GetNameA(0, 0, nullptr, nullptr), 0u);
  EXPECT_NE(BRD_GetNameA(0, sizeof name, name, &length), 0u);  // too small, still terminated
  EXPECT_EQ(std::string(name), "Sim");
  EXPECT_NE(BRD_Reset(INT64_MIN), 0u);
  EXPECT_NE(PIO_Out32(INT64_MAX, 0, 0x40), 0u);
}

// Seven calls, then the last seven trace lines. The leading time is stripped with the regex, and
// the times must never decrease.
TEST(DefaultBoards, TraceLinesHaveTheDocumentedForm) {
  const TTraceReader trace;
  board::TTarnixLibrary library;
  library.BRD_GetHighestBoardIndex();
  library.BRD_Reset(1);
  library.ADC_SetDifferential(1, board::DifferentialOn);
  library.ADC_SetRate(1, 0, 0.0);
  library.ADC_SetRate(1, 2, 1.5e6);
  char name[260] = {};
  uint32_t length = 260;
  library.BRD_GetNameA(1, 260, name, &length);
  library.BRD_GetNameA(0, 260, nullptr, nullptr);

  std::ifstream file(TracePath());
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 7u);
  lines.erase(lines.begin(), lines.end() - 7);
  const std::regex time("^[0-9]+ ");
  const std::string expected[] = {
      "BRD_GetHighestBoardIndex -> 1",
      "BRD_Reset 1 -> 0x00000000",
      "ADC_SetDifferential 1 -1 -> 0x00000000",
      "ADC_SetRate 1 0 0 -> 0x00000000",
      "ADC_SetRate 1 2 1500000 -> 0x00000000",
      "BRD_GetNameA 1 260 -> 0x00000000 length=" + std::to_string(length) + " name=\"" +
          std::string(name).replace(std::string(name).find('\xB1'), 1, "\\xB1") + "\"",
      "BRD_GetNameA 0 260 -> 0x00000002 length=null name=null",
  };
  int64_t previous = 0;
  for (size_t i = 0; i < 7; ++i) {
    std::smatch stamp;
    ASSERT_TRUE(std::regex_search(lines[i], stamp, time)) << lines[i];
    EXPECT_EQ(stamp.suffix().str(), expected[i]);
    const int64_t us = std::stoll(stamp.str());
    EXPECT_GE(us, previous);
    previous = us;
  }
  // The reader made at the start sees exactly these seven calls.
  EXPECT_EQ(trace.Calls().size(), 7u);
}

// The suites below each run under the shipped scenario of the same name.

TEST(ShortfallScenario, ReadsBeyondTheDepth) {
  const TCycle cycle = Cycle(0);
  // Board 1 follows the same rule: 5 words are present and 4 more are read beyond them.
  ASSERT_EQ(cycle.words.size(), 13u + 4u);  // 13 words, then 16 - 13 + 1 beyond them
  std::vector<std::string> samples = ExpectedSamples(cycle.words, 13);
  for (uint32_t i = 13; i <= 16; ++i) {
    EXPECT_EQ(cycle.words[i], cycle.words[12]);  // an empty FIFO repeats its last word
    samples.push_back(acquisition::BeyondDepthLine(static_cast<int32_t>(i), cycle.words[12], U'.'));
  }
  EXPECT_EQ(cycle.panes.samples, samples);
  std::vector<std::string> log{acquisition::WrongCountLine(13, 16)};
  log.insert(log.end(), samples.begin(), samples.end());
  // The log starts with the wrong-count line and then repeats every sample line.
  EXPECT_EQ(cycle.panes.log, log);
  EXPECT_EQ(Cycle(1).words.size(), 5u + 4u);  // 8 - 3 on the 4-channel board
}

TEST(ExcessScenario, ReadsEveryWordTheCountPromises) {
  const TCycle cycle = Cycle(0);
  ASSERT_EQ(cycle.words.size(), 20u);
  for (size_t i = 16; i < 20; ++i) {
    EXPECT_EQ(cycle.words[i], cycle.words[i - 16]);
  }
  const auto samples = ExpectedSamples(cycle.words, 20);
  EXPECT_EQ(cycle.panes.samples, samples);
  std::vector<std::string> log{acquisition::WrongCountLine(20, 16)};
  log.insert(log.end(), samples.begin(), samples.end());
  EXPECT_EQ(cycle.panes.log, log);
  // The 4-channel board gets 8 promised words plus 4 extra.
  EXPECT_EQ(Cycle(1).words.size(), 12u);
}

TEST(CountBeyond32Scenario, SkipsWhatIsBeyond32) {
  const TCycle cycle = Cycle(0);
  ASSERT_EQ(cycle.words.size(), 32u);
  const auto samples = ExpectedSamples(cycle.words, 32);
  EXPECT_EQ(cycle.panes.samples, samples);
  // 1 wrong-count line, 32 samples and 1 skipping line for the 40 - 32 = 8 words left unread.
  ASSERT_EQ(cycle.panes.log.size(), 34u);
  EXPECT_EQ(cycle.panes.log.front(), acquisition::WrongCountLine(40, 16));
  EXPECT_EQ(cycle.panes.log.back(), acquisition::SkippingLine(8));
  EXPECT_TRUE(Cycle(1).panes.log.empty());  // the fault is on board 0 only
}

TEST(AbsurdCountScenario, ReadsNothing) {
  const TCycle cycle = Cycle(0);
  EXPECT_TRUE(cycle.words.empty());
  EXPECT_TRUE(cycle.panes.samples.empty());
  // A count this large makes the program read no data at all.
  EXPECT_EQ(cycle.panes.log, std::vector<std::string>{acquisition::WrongCountLine(0x90000000, 16)});
}

TEST(NameFailsScenario, SecondNameCallFails) {
  const TNames names = Enumerate();
  ASSERT_EQ(names.highest, 1);
  EXPECT_EQ(names.statuses, (std::vector<uint32_t>{0, 0xE0000011}));
  // The failed call leaves the name empty, because the returned length is 0.
  EXPECT_EQ(names.names[1], "");
  EXPECT_EQ(Cycle(1).words.size(), 8u);  // the board itself works
}

TEST(NoBoardsScenario, HighestIndexIsNegative) {
  EXPECT_EQ(Enumerate().highest, -1);
  // Reads from a missing board give all ones.
  EXPECT_EQ(PIO_In32(0, 0x38), 0xFFFFFFFFu);
}

TEST(MalformedScenario, OnlyBoardIsNamedByTheMessage) {
  testing::internal::CaptureStderr();
  const TNames names = Enumerate();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string where = std::string(std::getenv("TARNIX_SIM_SCENARIO")) +
                            ":3: expected at, from, every or random, not \"sometimes\"";
  EXPECT_EQ(err, "tarnix simulator: scenario error: " + where + "\n");
  ASSERT_EQ(names.highest, 0);
  EXPECT_EQ(names.statuses[0], 0u);
  // The scenario error is reported once on stderr, and board 0's name carries the same message.
  // Board 0 yields no words.
  EXPECT_EQ(names.names[0], "Scenario error: " + where);
  EXPECT_TRUE(Cycle(0).words.empty());
}

}  // namespace

namespace {

TEST(DirectoryScenario, IsReportedAsAScenarioError) {
  testing::internal::CaptureStderr();
  const TNames names = Enumerate();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string where =
      std::string(std::getenv("TARNIX_SIM_SCENARIO")) + ": cannot be opened (Is a directory)";
  EXPECT_EQ(err, "tarnix simulator: scenario error: " + where + "\n");
  ASSERT_EQ(names.highest, 0);
  EXPECT_EQ(names.names[0], "Scenario error: " + where);
  // The count register reads all ones, so the board acts as absent.
  EXPECT_EQ(PIO_In32(0, 0x28), 0xFFFFFFFFu);
}

TEST(TraceOnFullDevice, OneReportAndTheProgramGoesOn) {
  testing::internal::CaptureStderr();
  const TNames names = Enumerate();
  const TCycle first = Cycle(0);
  const TCycle second = Cycle(0);
  const std::string err = testing::internal::GetCapturedStderr();
  // Failing trace writes are reported once across the enumeration and both cycles, and then the
  // trace stops.
  EXPECT_EQ(err,
            "tarnix simulator: '/dev/full': cannot write the trace (No space left on device); the "
            "trace stops\n");
  EXPECT_EQ(names.highest, 1);
  EXPECT_EQ(first.panes.samples.size(), 16u);
  EXPECT_EQ(second.panes.samples.size(), 16u);
  // The program goes on: the second cycle still gives 16 samples and logs nothing.
  EXPECT_TRUE(second.panes.log.empty());
}

// Every suite above in a process of its own. A trace by bare name: the
// child puts it in a folder of its own.
struct TEndToEndCase {
  std::string suite;
  std::string scenario;  // TARNIX_SIM_SCENARIO
  // Relative to the child's scratch folder, as the comment above says.
  std::string trace;     // TARNIX_SIM_TRACE; empty: a file of the suite's own
};

std::vector<TEndToEndCase> EndToEndCases() {
  // Both paths come from macros that the build defines.
  const std::string scenarios = SCENARIO_DIR;
  const std::string here = TEST_SOURCE_DIR;
  // clang-format off
  return {
      {"DefaultBoards",         "",                                   ""},
      {"ShortfallScenario",     scenarios + "/shortfall.scn",         ""},
      {"ExcessScenario",        scenarios + "/excess.scn",            ""},
      {"CountBeyond32Scenario", scenarios + "/count-beyond-32.scn",   ""},
      {"AbsurdCountScenario",   scenarios + "/absurd-count.scn",      ""},
      {"NameFailsScenario",     scenarios + "/name-fails.scn",        ""},
      {"NoBoardsScenario",      scenarios + "/no-boards.scn",         ""},
      {"MalformedScenario",     here + "/malformed.scn",              ""},
      {"DirectoryScenario",     here,                                 ""},
      {"TraceOnFullDevice",     "",                                   "/dev/full"},
  };
  // clang-format on
}

// gtest shows a case by its suite.
void PrintTo(const TEndToEndCase& row, std::ostream* out) {
  *out << row.suite;
}

class EndToEndCaseTest : public testing::TestWithParam<TEndToEndCase> {};

TEST_P(EndToEndCaseTest, PassesInAProcessOfItsOwn) {
  const TEndToEndCase& row = GetParam();
  // For example, ShortfallScenario writes to trace-ShortfallScenario.txt.
  const std::string trace = row.trace.empty() ? "trace-" + row.suite + ".txt" : row.trace;
  // The variables are given to the child that runs this suite alone, so each scenario's library
  // state starts fresh.
  support::ExpectSuitePassesAlone(
      row.suite, row.suite,
      {
          {"TARNIX_SIM_SCENARIO", row.scenario},
          {"TARNIX_SIM_TRACE",    trace       }
  });
}

INSTANTIATE_TEST_SUITE_P(Simulator, EndToEndCaseTest, testing::ValuesIn(EndToEndCases()),
                         [](const testing::TestParamInfo<TEndToEndCase>& info) {
                           // Each case is named by its suite instead of a running number.
                           return info.param.suite;
                         });

}  // namespace

int main(int argc, char** argv) {
  // The pattern matches the full names INSTANTIATE_TEST_SUITE_P gives the cases: the Simulator
  // prefix, EndToEndCaseTest, and then each suite name.
  return support::RunTests(argc, argv, "Simulator/EndToEndCaseTest.*");
}
