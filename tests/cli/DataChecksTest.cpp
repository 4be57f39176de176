/*
 * Checks how the per-cycle data checks judge a board and how every output reports the result.
 * JudgeCycle folds one cycle's words into a board record: range codes over the counted words, and
 * per-channel samples, still bits, repeats, saturation and timing from right-count cycles only.
 * DataFaults, Warnings, their messages, BoardFailed and BoardWarned read that record, and the
 * summary, JSON, JUnit and HTML writers show it. The helpers Judged and JudgedWithDefaults stand
 * in for the run loop, tallying each cycle on the record before judging it. Most tests are tables
 * whose rows are traced one by one under SCOPED_TRACE.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CheckDoubles.h"
#include "CheckRun.h"
#include "DataChecks.h"
#include "FakeBoard.h"
#include "HtmlDocument.h"
#include "HtmlReport.h"
#include "InstantCounter.h"
#include "JunitReport.h"
#include "MallinfoCounts.h"
#include "Report.h"
#include "RunRecordBuilder.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;

namespace {

// The range code sits in bits 16 and up of a word and the sample in the low 16. Code 1 is what the
// messages call commanded, and the rows below count codes 0, 3, 6 and 7 alike as range errors.
constexpr uint32_t Range1 = 1u << 16;

// One cycle's words as the run loop hands them over.
struct TCycle {
  uint32_t count;
  std::vector<uint32_t> words;
  // Config 0x800 makes 16 the right count; the DataJson test relies on config 0 making it 8.
  uint32_t config = 0x800;
};

// Mirrors the run loop. The cycle is tallied on the record, and so is a wrong cycle when the count
// differs from twice ChannelsPerConverter of its config; only then is the cycle judged with both
// counts. requireToggling and maxRepeats switch on the stuck-bits and frozen checks, which stay
// off at 0 and nullopt.
cli::TBoardRecord Judged(const std::vector<TCycle>& cycles, uint16_t requireToggling = 0,
                         std::optional<int64_t> maxRepeats = std::nullopt) {
  cli::TBoardRecord board;
  board.data.requireToggling = requireToggling;
  board.data.maxRepeats = maxRepeats;
  for (const TCycle& cycle : cycles) {
    ++board.cycles;
    const uint32_t expected = 2 * acquisition::ChannelsPerConverter(cycle.config);
    if (cycle.count != expected) {
      ++board.wrongCount;
    }
    cli::JudgeCycle(board, {
                               cycle.config, {cycle.count, expected},
                                cycle.words
    });
  }
  return board;
}

// Sixteen words of range 1, channel c holding base + c.
std::vector<uint32_t> Words(uint16_t base, uint32_t range = Range1) {
  std::vector<uint32_t> words;
  for (uint16_t c = 0; c < 16; ++c) {
    words.push_back(range | static_cast<uint16_t>(base + c));
  }
  return words;
}

TEST(JudgeCycle, ChecksTheReadoutsRangeCodesButNotWhatIsReadPastIt) {
  std::vector<uint32_t> shortWords = Words(0, 6u << 16);  // 13 counted, 4 read beyond
  // A copy of the last word makes 17, so the row shows that words past the count of 13 are left
  // unjudged whatever they hold.
  shortWords.push_back(shortWords.back());
  struct TRow {
    TCycle cycle;
    int64_t errors;
    std::vector<int64_t> byChannel;  // empty: no right-count cycle, no channels
  };
  std::vector<uint32_t> mixed = Words(0);
  // Channel 3 gets code 0 and channel 9 code 7, with their samples kept, so a code below 1 and one
  // above it each count once, each on its own channel.
  mixed[3] = (mixed[3] & 0xFFFF) | (0u << 16);
  mixed[9] = (mixed[9] & 0xFFFF) | (7u << 16);
  std::vector<uint32_t> beyond = Words(0);
  beyond.resize(13);
  for (int i = 0; i < 4; ++i) {
    beyond.push_back(0xFFFFFFFF);  // the reads past the count carry anything
  }
  // Thirty-two words for a count of 40, all under code 6, so the row counts 32 errors and no more.
  std::vector<uint32_t> many(32, 6u << 16);
  // clang-format off
  const TRow rows[] = {
      {{16, Words(0)},            0, std::vector<int64_t>(16, 0)},
      {{16, mixed},               2, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {{13, beyond},              0, {}},
      {{13, shortWords},          13, {}},
      {{40, many},                32, {}},  // at most 32 read
      {{0x90000000, {}},          0, {}},   // a negative count reads nothing
      {{16, Words(0, 6u << 16)},  16, std::vector<int64_t>(16, 1)},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Each row is one cycle. A wrong count leaves data.channels empty, since channel figures come
    // only from right-count cycles, while its range codes are still counted.
    const cli::TBoardRecord board = Judged({row.cycle});
    SCOPED_TRACE(row.cycle.count);
    EXPECT_EQ(board.rangeErrors, row.errors);
    std::vector<int64_t> byChannel;
    for (const cli::TChannelData& channel : board.data.channels) {
      byChannel.push_back(channel.rangeErrors);
    }
    EXPECT_EQ(byChannel, row.byChannel);
    // However many words carry a bad code, the range errors make a single fault.
    EXPECT_EQ(cli::DataFaults(board).size(), row.errors > 0 ? 1u : 0u);
  }
}

// Six of the seven cycles have the right count. Channel 0 reads 0x0100 four times, then 0x0102 and
// 0x7FFF. Channel 1 reads 0x0101 four times, then 0x0103 and 0x8000, which as a signed sample is
// -32768 and, like 0x7FFF, counts as saturated.
TEST(JudgeCycle, KeepsStillBitsRepeatsSaturationAndTheRangePerChannel) {
  std::vector<uint32_t> extremes = Words(0);
  extremes[0] = Range1 | 0x7FFF;
  extremes[1] = Range1 | 0x8000;
  std::vector<TCycle> cycles = {
      {16, Words(0x0100)},
      {16, Words(0x0100)},
      {16, Words(0x0100)}, // three alike
      {13, Words(0x0100)}, // a wrong count ends the run of repeats
      {16, Words(0x0100)},
      {16, Words(0x0102)},
      {16, extremes     },
  };
  // requireToggling 0x00FF asks bits 0 to 7 of every channel to move. maxRepeats 2 allows a word
  // twice in a row, so the three alike cycles break it.
  const cli::TBoardRecord board = Judged(cycles, 0x00FF, 2);
  ASSERT_EQ(board.data.channels.size(), 16u);
  const cli::TChannelData& c0 = board.data.channels[0];
  EXPECT_EQ(c0.samples, 6);  // right-count cycles only
  // The wrong-count cycle between the third and fourth 0x0100 cuts the run, so the later 0x0100
  // starts a new run instead of making four.
  EXPECT_EQ(c0.longestRepeat, 3);
  EXPECT_EQ(c0.saturated, 1);
  EXPECT_EQ(c0.min, 0x0100);
  EXPECT_EQ(c0.max, 0x7FFF);
  EXPECT_EQ(board.data.channels[1].min, -32768);
  EXPECT_EQ(board.data.channels[1].saturated, 1);
  // Channel 0 went 0x0100, 0x0102, 0x7FFF: bits 1 and 9-14 moved.
  EXPECT_EQ(c0.StillBits(), 0x8100);  // 0x0100, 0x0102 and 0x7FFF share bits 8 and 15
  // Channels 2 to 15 went 0x0100 + c, 0x0102 + c and c: low bits kept still.
  EXPECT_THAT(cli::DataFaults(board), ElementsAre("stuck_bits", "frozen"));
  // The messages follow the order of DataFaults; the frozen one names the longest run, 3, against
  // the 2 allowed.
  EXPECT_EQ(cli::DataFaultMessages(board)[1],
            "frozen words on channels 0-15: one word in up to 3 consecutive cycles, at most 2 "
            "allowed");
  EXPECT_TRUE(cli::BoardFailed(board));
  // Without the options, the same words fail nothing.
  EXPECT_TRUE(cli::DataFaults(Judged(cycles)).empty());
  // With three repeats allowed the run of 3 passes, and with no toggling asked no bit is judged
  // stuck.
  EXPECT_TRUE(cli::DataFaults(Judged(cycles, 0, 3)).empty());
}

TEST(JudgeCycle, GroupsChannelsByTheBitsThatStuck) {
  std::vector<uint32_t> a = Words(0);
  std::vector<uint32_t> b = Words(0);
  // b flips bits 4-7 on channels 0-3, every low bit but bit 2 on channel 9 (0xFB leaves it), and
  // all eight on the rest. With 0x000F required, channels 0-3 keep 0x000F still and channel 9
  // keeps 0x0004.
  for (size_t c = 0; c < 16; ++c) {
    b[c] ^= c < 4 ? 0x00F0 : (c == 9 ? 0x00FB : 0x00FF);
  }
  const cli::TBoardRecord board = Judged(
      {
          {16, a},
          {16, b}
  },
      0x000F);
  // Channels that share a stuck mask are grouped into ranges. Channels whose moved bits cover the
  // required mask, here 4-8 and 10-15, are left out.
  EXPECT_EQ(cli::DataFaultMessages(board),
            std::vector<std::string>{"stuck bits 0x000F on channels 0-3, 0x0004 on channel 9"});
}

TEST(JudgeCycle, ABoardThatNeverAnsweredIsNamedSo) {
  // Both the configuration and the count read 0xFFFFFFFF, and NeverAnswered needs that in every
  // cycle. As the last checks show, a count of 0xFFFFFFFF under the default config does not match.
  const TCycle silent{0xFFFFFFFF, {}, 0xFFFFFFFF};
  const cli::TBoardRecord never = Judged({silent, silent});
  EXPECT_TRUE(cli::NeverAnswered(never));
  EXPECT_THAT(cli::DataFaults(never), ElementsAre("no_answer"));
  EXPECT_EQ(cli::DataFaultMessages(never).back(),
            "no answer in 2 cycles: configuration and count read 0xFFFFFFFF; check the board "
            "library and its settings");
  // A board that answered once is a board with wrong counts.
  const cli::TBoardRecord once = Judged({
      silent, {16, Words(0)}
  });
  EXPECT_FALSE(cli::NeverAnswered(once));
  EXPECT_TRUE(cli::DataFaults(once).empty());
  EXPECT_TRUE(cli::BoardFailed(once));
  // An absurd count alone is a count, not a dead board.
  EXPECT_FALSE(cli::NeverAnswered(Judged({
      {0xFFFFFFFF, {}}
  })));
  // A record with no cycles at all is not named silent.
  EXPECT_FALSE(cli::NeverAnswered(cli::TBoardRecord{}));
}

// MaxUs rounds to the nearest microsecond: 999 ns gives 1, 17,400 ns gives 17, and 1,234,567 ns
// gives 1235. P99Us gives the top of the bucket holding the 99th percentile, clamped to MaxUs.
// With 99 of 100 cycles at 1000 us the percentile falls on a 1000 us sample, reported as 1008.
// With 98 of 100 it falls on a 9000 us sample. With 990 of 1000 at 1020 us it is 1024.
TEST(CycleTimes, GiveTheLargestAndThe99thPercentileWithinABucket) {
  struct TRow {
    std::vector<std::pair<int64_t, int64_t>> times;  // ns, how many
    int64_t max;
    int64_t p99;
  };
  // clang-format off
  const TRow rows[] = {
      {{},                                  0,        0},
      {{{999, 1}},                          1,        1},
      {{{17'400, 5}},                       17,       17},       // exact below 32 us, clamped to the largest
      {{{1'000'000, 99}, {9'000'000, 1}},   9000,     1008},     // 1000 us sits in 992..1008
      {{{1'000'000, 98}, {9'000'000, 2}},   9000,     9000},
      {{{1'020'000, 990}, {5'000'000, 10}}, 5000,     1024},
      {{{-5, 1}},                           0,        0},        // a clock that went back
      {{{int64_t{1} << 62, 1}},             (int64_t{1} << 62) / 1000 + 1, (int64_t{1} << 62) / 1000 + 1},
  };
  // clang-format on
  for (const TRow& row : rows) {
    cli::TCycleTimes times;
    int64_t cycles = 0;
    for (const auto& [ns, n] : row.times) {
      for (int64_t k = 0; k < n; ++k) {
        // Each time counts as its own cycle, so Cycles is the sum of the multiplicities; the
        // negative time still counts as one.
        times.Add(ns);
      }
      cycles += n;
    }
    SCOPED_TRACE(row.max);
    EXPECT_EQ(times.Cycles(), cycles);
    EXPECT_EQ(times.MaxUs(), row.max);
    EXPECT_EQ(times.P99Us(), row.p99);
  }
}

TEST(DataJson, GivesEveryFieldInItsPlace) {
  // Eight words, because config 0 makes 8 the right count. Channel 7 gets code 6 and the sample
  // 0x8000, which gives the one range error, a min and max of -32768 and one saturated sample.
  std::vector<uint32_t> words(8, Range1 | 0x0005);
  words[7] = (6u << 16) | 0x8000;
  // maxRepeats 1 with a single cycle: a longest repeat of 1 stays within it, so range is the only
  // fault.
  cli::TBoardRecord board = Judged(
      {
          {8, words, 0x000}
  },
      0, 1);
  // A single time, rounded to 1235 us for both max and p99.
  board.data.cycleTimes.Add(1'234'567);
  // After one sample every bit of a channel counts as still, hence still_bits 0xFFFF.
  std::string json = cli::DataJson(board);
  EXPECT_THAT(json, testing::StartsWith(R"("range_errors":1,"data_faults":["range"],"channels":[)"
                                        R"({"channel":0,"still_bits":"0xFFFF","longest_repeat":1,)"
                                        R"("saturated":0,"min":5,"max":5},)"));
  EXPECT_THAT(json, HasSubstr(R"({"channel":7,"still_bits":"0xFFFF","longest_repeat":1,)"
                              R"("saturated":1,"min":-32768,"max":-32768}],)"));
  // The one sample at 0x8000 warns; nothing else was found.
  EXPECT_THAT(json, testing::EndsWith(R"("cycle_time_us":{"max":1235,"p99":1235},)"
                                      R"("warnings":["saturated"],"stalls":0,"longest_stall_us":0,)"
                                      R"("paused_cycles":0,"longest_frozen_readout":0,)"
                                      R"("saturated_readouts":0,"still_bits_not_judged_yet":[])"));
}

// The run loop: every cycle judged once, the cycle's range errors handed to
// the output, the time from the start write to the last read measured; the
// benchmark's switch turns all of it off.
TEST(RunCheck, JudgesEveryCyclesWordsOnce) {
  for (const bool checkData : {true, false}) {
    support::TFakeBoard board;
    support::TInstantCounter counter;
    support::TManualClock clock;
    support::TRecordingCheckOutput output;
    // Word i carries code 6 only at i == 5, so each cycle has one range error and three cycles
    // make 3.
    board.word = [](uint32_t i) { return (i == 5 ? 6u : 1u) << 16 | i; };
    // 1 us per call: the start write, 16 commands, the count and 16 words.
    board.onCall = [&] { clock.now += 1000; };
    cli::TOptions options{.cycles = 3, .intervalMs = 0};
    options.checkData = checkData;
    cli::TRunRecord run;
    cli::RunCheck(run, {board, counter, clock, options, {0}}, output,
                  [] { return cli::TStop::None; });
    SCOPED_TRACE(checkData);
    const cli::TBoardRecord& record = run.boards[0];
    EXPECT_EQ(record.rangeErrors, checkData ? 3 : 0);
    EXPECT_EQ(record.data.cycleTimes.Cycles(), checkData ? 3 : 0);
    // With the checks on, each cycle's time is kept, and the largest is the 34 us of the calls
    // listed above; with the checks off nothing is kept.
    EXPECT_EQ(record.data.cycleTimes.MaxUs(), checkData ? 34 : 0);
    EXPECT_EQ(record.data.channels.size(), checkData ? 16u : 0u);
    // With the checks on, the range errors make exit status 1; with them off, the same words pass.
    EXPECT_EQ(cli::ExitStatus(cli::Totals(run), 0, false), checkData ? 1 : 0);
  }
}

TEST(Summary, GivesOneLinePerDataFault) {
  cli::TRunRecord run = support::TRunRecordBuilder().Build();
  // Two alike right-count cycles, all under code 6: 32 range errors, and each channel's word
  // repeats twice against maxRepeats 1.
  run.boards.push_back(Judged(
      {
          {16, Words(0, 6u << 16)},
          {16, Words(0, 6u << 16)}
  },
      0, 1));
  run.boards[0].index = 4;
  // With one board the lines carry no prefix. Once a second board is added, every line is prefixed
  // with its board's index, not its position, as 4 and 5 show.
  EXPECT_THAT(cli::SummaryText(run),
              HasSubstr("excesses: 0\n"
                        "data fault: range code 6 in 32 words, commanded 1\n"
                        "data fault: frozen words on channels 0-15: one word in up to 2 "
                        "consecutive cycles, at most 1 allowed\n"));
  run.boards.push_back(Judged({
      {16, Words(0)}
  }));
  run.boards[1].index = 5;
  const std::string text = cli::SummaryText(run);
  EXPECT_THAT(text, HasSubstr("board 4: excesses: 0\n"
                              "board 4: data fault: range code 6 in 32 words, commanded 1\n"
                              "board 4: data fault: frozen words on channels 0-15"));
  EXPECT_THAT(text, HasSubstr("board 5: excesses: 0\ncycles run: 3\n"));
}

TEST(JunitXml, NamesEachDataFaultAndFailsASilentBoard) {
  cli::TRunRecord run = support::TRunRecordBuilder().Build();
  run.boards.push_back(Judged({
      {16, Words(0, 6u << 16)}
  }));
  // A wrong count and a data fault on one board make a single failure: their messages are joined
  // by "; " and its type names both.
  run.boards.push_back(Judged({
      {15,       Words(0) },
      { 16, Words(0, 3u << 16)}
  }));
  run.boards.push_back(Judged({
      {0xFFFFFFFF, {}, 0xFFFFFFFF}
  }));
  run.boards.push_back(Judged({
      {16, Words(0)}
  }));
  const std::string xml = cli::JunitXml(run);
  // Four boards, three of them failing: the range board, the count-and-range board and the silent
  // one.
  EXPECT_THAT(xml, HasSubstr("tests=\"4\" failures=\"3\" errors=\"0\""));
  EXPECT_THAT(xml, HasSubstr("<failure message=\"range code 6 in 16 words, commanded 1\" "
                             "type=\"data fault\">"));
  EXPECT_THAT(xml, HasSubstr("<failure message=\"1 wrong cycle of 2; range code 3 in 16 words, "
                             "commanded 1\" type=\"wrong count and data fault\">"));
  // A board that never answers is a FAIL in every record: a JUnit failure.
  EXPECT_THAT(xml, HasSubstr("<failure message=\"no answer in 1 cycle: configuration and count "
                             "read 0xFFFFFFFF; check the board library and its settings\" "
                             "type=\"no answer\">"));
}

TEST(HtmlReport, NamesTheKindOfFaultAndShowsTheDataByChannel) {
  cli::TRunRecord run = support::TRunRecordBuilder().End("2026-12-16T06:36:20.123Z").Build();
  // Board 0 goes from Words(0) to Words(0x0100), so channel 0 reads 0 then 256 and only bit 8
  // moved. No toggling is asked, so nothing fails on it.
  run.boards.push_back(Judged({
      {16, Words(0)     },
      {16, Words(0x0100)}
  }));
  // The wrong-count cycle still has its 13 counted words judged for range, and the two alike
  // Words(0) exceed maxRepeats 1, so this board fails for count, range and frozen.
  run.boards.push_back(Judged(
      {
          {13, Words(0, 6u << 16)},
          {16,  Words(0)       },
          {16,  Words(0)}
  },
      0, 1));
  // The silent board has no right-count cycles, so its data section is the note looked up as
  // data-2.
  run.boards.push_back(Judged({
      {0xFFFFFFFF, {}, 0xFFFFFFFF}
  }));
  for (int32_t i = 0; i < 3; ++i) {
    run.boards[static_cast<size_t>(i)].index = i;
  }
  const support::THtmlDocument page(cli::THtmlReport(3).Render(run));
  ASSERT_TRUE(page.Parsed());
  EXPECT_THAT(page.Errors(), IsEmpty());
  const support::THtmlElement body = page.Root();
  // The texts of the elements tagged `tag` with class `className`.
  const auto texts = [&](std::string_view tag, std::string_view className) {
    std::vector<std::string> found;
    for (const support::THtmlElement& e : body.Tagged(tag, className)) {
      found.push_back(e.Text());
    }
    return found;
  };
  const std::optional<support::THtmlElement> banner = page.ById("overall");
  ASSERT_TRUE(banner);
  // The banner lists the kinds of fault from all the failing boards.
  EXPECT_EQ(banner->Text(), "FAIL: 2 of 3 boards failed (count, range, frozen, no answer)");
  EXPECT_THAT(texts("td", "verdict"),
              IsSupersetOf({"PASS", "FAIL (count, range, frozen)", "FAIL (no answer)"}));
  EXPECT_THAT(texts("span", "kinds"), IsSupersetOf({"(count, range, frozen)", "(no answer)"}));
  // Channel 0 of board 0: 0 then 0x0100, bit 8 the only one that moved.
  const std::vector<support::THtmlElement> rows = body.Tagged("tr", "channel-row");
  ASSERT_FALSE(rows.empty());
  const std::vector<support::THtmlElement> cells = rows.front().Children();
  ASSERT_GE(cells.size(), 4u);
  EXPECT_EQ(cells[0].Text(), "0");
  EXPECT_EQ(cells[1].Text(), "0");
  EXPECT_EQ(cells[2].Text(), "256");
  const std::vector<support::THtmlElement> bits = cells[3].Tagged("span", "bits");
  ASSERT_EQ(bits.size(), 1u);
  // data-still holds the still mask: every bit but bit 8, 0xFEFF.
  EXPECT_EQ(bits[0].Attribute("data-still"), "0xFEFF");
  const std::optional<support::THtmlElement> note = page.ById("data-2");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->Name(), "p");
  EXPECT_TRUE(note->HasClass("note"));
  EXPECT_EQ(note->Text(), "no right-count cycles");
  EXPECT_THAT(texts("td", "error-text"),
              Contains("no answer in 1 cycle: configuration and count read 0xFFFFFFFF; check the "
                       "board library and its settings"));
  EXPECT_THAT(body.Texts("li"), Contains("range code 6 in 13 words, commanded 1"));
}

// However long the run, a board's checks keep what they kept after its
// first cycle: nothing grows with the cycles judged.
TEST(JudgeCycle, TakesNoMoreMemoryAfterTheFirstCycle) {
  if (!support::MallinfoCounts) {
    GTEST_SKIP() << "the sanitizer's allocator is not counted by mallinfo2";
  }
  cli::TBoardRecord board;
  board.data.requireToggling = 0xFFFF;
  std::vector<uint32_t> words = Words(0);
  // The first cycle is judged before the baseline is taken, so whatever the channel figures need
  // on first use lies outside the measurement.
  cli::JudgeCycle(board, {
                             0x800, {16, 16},
                              words
  });
  const size_t before = mallinfo2().uordblks;
  // Each pass changes one word, gives every seventh changed word code 6, makes every third count
  // 13 and passes a duration of the cycle number times 1 us. Wrong counts, range errors, moving
  // bits and cycle times all vary over 99,999 cycles.
  for (uint32_t cycle = 1; cycle < 100'000; ++cycle) {
    words[cycle % 16] = (cycle % 7 == 0 ? 6u : 1u) << 16 | (cycle & 0xFFFF);
    ++board.cycles;
    cli::JudgeCycle(
        board,
        {
            0x800, {cycle % 3 == 0 ? 13u : 16u, 16},
             words, static_cast<int64_t>(cycle) * 1000
    });
  }
  // Equal in-use bytes: the record kept the same storage however many cycles were judged.
  EXPECT_EQ(mallinfo2().uordblks, before);
  EXPECT_GT(board.rangeErrors, 0);
}

}  // namespace

namespace {

// A board judged with the defaults of the options, over cycles of given
// length (ns) and readouts; paused: the process was stopped in that cycle.
struct TTimedCycle {
  std::vector<uint32_t> words;
  // A default cycle of 1 ms, well within the 1 s limit the messages give.
  int64_t lengthNs = 1'000'000;
  bool paused = false;
};

// Sets the limits the options default to: the cycle limit from DefaultMaxCycleMs, frozen boards
// beyond 3 cycles, and still bits judged from 2 right-count cycles and warned of against
// RecommendedToggling. warningsFail turns the warnings into faults.
cli::TBoardRecord JudgedWithDefaults(const std::vector<TTimedCycle>& cycles,
                                     bool warningsFail = false) {
  cli::TBoardRecord board;
  board.data.maxCycleNs = cli::DefaultMaxCycleMs * 1'000'000;
  board.data.maxFrozenCycles = 3;
  board.data.minCycles = 2;
  board.data.warnStill = cli::RecommendedToggling;
  board.data.warningsFail = warningsFail;
  for (const TTimedCycle& cycle : cycles) {
    ++board.cycles;
    // Every cycle has the right count of 16 under config 0x800; durationNs -1 gives no measured
    // read time, and lengthNs and paused feed the stall checks.
    cli::JudgeCycle(board, {
                               .config = 0x800,
                               .outcome = {16, 16},
                               .words = cycle.words,
                               .durationNs = -1,
                               .lengthNs = cycle.lengthNs,
                               .paused = cycle.paused
    });
  }
  return board;
}

// Every low bit of every channel moves from one cycle to the next.
std::vector<TTimedCycle> Moving(int n) {
  std::vector<TTimedCycle> cycles;
  for (int k = 0; k < n; ++k) {
    std::vector<uint32_t> words;
    for (uint32_t c = 0; c < 16; ++c) {
      words.push_back(Range1 | ((k % 2 == 0 ? 0x0000u : 0x00FFu) ^ c));
    }
    cycles.push_back({words});
  }
  return cycles;
}

// Every channel at 0x7FFF except channel 3 at 0x8000; both values count as saturated.
std::vector<uint32_t> Rails() {
  std::vector<uint32_t> words(16, Range1 | 0x7FFF);
  words[3] = Range1 | 0x8000;
  return words;
}

TEST(JudgeCycle, FailsStallsAndFrozenBoardsAndWarnsOfWhatDoesNotFail) {
  const std::vector<TTimedCycle> moving = Moving(6);
  std::vector<TTimedCycle> stalled = moving;
  // A 90.2 s third cycle stalls the board. When the same cycle is marked paused, it is counted in
  // pausedCycles and fails nothing.
  stalled[2].lengthNs = 90'200'000'000;
  std::vector<TTimedCycle> paused = stalled;
  paused[2].paused = true;
  std::vector<TTimedCycle> slow = moving;
  // 0.6 s is under the 1 s limit but over half of it, which only warns.
  slow[4].lengthNs = 600'000'000;
  std::vector<TTimedCycle> frozen = moving;
  // Six identical readouts in a row exceed maxFrozenCycles 3 on every channel, and because nothing
  // moves, the still bits warn as well.
  for (size_t k = 1; k < frozen.size(); ++k) {
    frozen[k].words = frozen[0].words;
  }
  std::vector<TTimedCycle> railed = moving;
  // These are identical in every cycle too, yet the row expects no frozen board. Readouts at the
  // rails are counted in railReadouts, 6 here, and only warn of still bits and saturation.
  for (TTimedCycle& cycle : railed) {
    cycle.words = Rails();
  }
  std::vector<TTimedCycle> stuck = moving;
  for (TTimedCycle& cycle : stuck) {
    for (uint32_t& word : cycle.words) {
      // Bit 2, cleared everywhere, stays still while bits 0-1 and 3-7 keep moving, so only 0x0004
      // is reported.
      word &= ~0x0004u;
    }
  }
  struct TRow {
    const char* what;
    std::vector<TTimedCycle> cycles;
    bool warningsFail;
    std::vector<std::string_view> faults;
    std::vector<std::string_view> warnings;
    std::string message;  // the first fault's or warning's
  };
  // clang-format off
  const TRow rows[] = {
      {"moving",          moving,             false, {},                    {},               ""},
      {"stalled",         stalled,            false, {"stalled"},           {},               "stalled: a cycle took 90.2 s (limit 1 s)"},
      {"stopped process", paused,             false, {},                    {},               ""},
      {"slow",            slow,               false, {},                    {"slow_cycles"},  "1 cycle longer than half the limit of 1 s"},
      {"frozen",          frozen,             false, {"frozen_board"},      {"still_bits"},             "frozen board: every channel gave the same words in up to 6 consecutive cycles, at most 3 allowed"},
      {"at the rails",    railed,             false, {},                    {"still_bits", "saturated"}, "still bits 0x00FF on channels 0-15"},
      {"stuck bit",       stuck,              false, {},                    {"still_bits"},   "still bits 0x0004 on channels 0-15"},
      {"stuck, strict",   stuck,              true,  {"still_bits"},        {},               "still bits 0x0004 on channels 0-15"},
      {"too short",       {stuck[0]},         false, {},                    {},               ""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const cli::TBoardRecord board = JudgedWithDefaults(row.cycles, row.warningsFail);
    EXPECT_EQ(cli::DataFaults(board), row.faults);
    EXPECT_EQ(cli::Warnings(board), row.warnings);
    // A board fails only on faults, and it warns only when it has warnings and no faults.
    EXPECT_EQ(cli::BoardFailed(board), !row.faults.empty());
    EXPECT_EQ(cli::BoardWarned(board), row.faults.empty() && !row.warnings.empty());
    std::vector<std::string> messages = cli::DataFaultMessages(board);
    const std::vector<std::string> warnings = cli::WarningMessages(board);
    messages.insert(messages.end(), warnings.begin(), warnings.end());
    EXPECT_EQ(messages.empty() ? "" : messages[0], row.message);
  }
  EXPECT_EQ(JudgedWithDefaults(paused).data.pausedCycles, 1);
  EXPECT_EQ(JudgedWithDefaults(railed).data.railReadouts, 6);
  // One cycle is fewer than minCycles 2, so the still bits are not judged, and the note says so
  // instead of a warning.
  EXPECT_EQ(cli::NotJudgedNote(JudgedWithDefaults({stuck[0]})),
            "still bits not judged yet on channels 0-15: fewer than 2 right-count cycles");
}

// WARN in every record: the verdict line, the run line, JSON, JUnit, report.
TEST(Records, ABoardWithAWarningPassesAndSaysSoEverywhere) {
  std::vector<TTimedCycle> stuck = Moving(4);
  for (TTimedCycle& cycle : stuck) {
    for (uint32_t& word : cycle.words) {
      word &= ~0x0004u;
    }
  }
  cli::TBoardRecord warned = JudgedWithDefaults(stuck);
  // The index and name appear in the verdict line. The HTML ids below go by position: row-0
  // belongs to this board of index 4.
  warned.index = 4;
  warned.name = "Rack A slot 5";
  cli::TBoardRecord right = JudgedWithDefaults(Moving(4));
  right.index = 5;
  cli::TRunRecord run = support::TRunRecordBuilder().Boards({warned, right}).Build();
  run.endUtc = "2026-12-16T05:37:20.123Z";
  EXPECT_EQ(cli::BoardVerdict(run, warned),
            "board 4 \"Rack A slot 5\": WARN (0 wrong cycles of 4; still bits 0x0004 on "
            "channels 0-15)");
  // Warnings keep the run a PASS and the exit status 0, but the run line counts the boards that
  // warned.
  EXPECT_EQ(cli::RunVerdict(run), "PASS: 2 of 2 boards, 1 with warnings");
  EXPECT_EQ(cli::ExitStatus(cli::Totals(run), 0, false), 0);
  EXPECT_THAT(cli::DataJson(warned), HasSubstr(R"("warnings":["still_bits"])"));
  EXPECT_THAT(cli::DataJson(right), HasSubstr(R"("warnings":[])"));
  const std::string xml = cli::JunitXml(run);
  // In JUnit a warning is no failure: it shows as a warnings property and as a warning line in
  // system-out.
  EXPECT_THAT(xml, HasSubstr(R"(tests="2" failures="0" errors="0")"));
  EXPECT_THAT(xml, HasSubstr(R"(<property name="warnings" value="still_bits"/>)"));
  EXPECT_THAT(xml, HasSubstr("<system-out>warning: still bits 0x0004 on channels 0-15\n"
                             "</system-out>"));
  const support::THtmlDocument page(cli::THtmlReport(2).Render(run));
  ASSERT_TRUE(page.Parsed());
  EXPECT_THAT(page.Errors(), IsEmpty());
  const std::optional<support::THtmlElement> row = page.ById("row-0");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->HasClass("warn"));
  // The HTML row gets class warn and a verdict naming the kinds of warning.
  EXPECT_EQ(row->Tagged("td", "verdict").at(0).Text(), "WARN (still bits)");
  const std::optional<support::THtmlElement> banner = page.ById("overall");
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->Text(), "PASS: 2 of 2 boards, 1 with warnings");
  const std::optional<support::THtmlElement> list = page.ById("warnings-0");
  ASSERT_TRUE(list);
  EXPECT_THAT(list->Texts("li"), ElementsAre("still bits 0x0004 on channels 0-15"));
  // A board without warnings gets no warnings list.
  EXPECT_FALSE(page.ById("warnings-1"));
}

}  // namespace
