#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "HtmlReport.h"
#include "MallinfoCounts.h"
#include "RunRecordBuilder.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr uint32_t Range1 = 1u << 16;  // ±5V: 16000 counts are 5 V

uint32_t Word(int16_t sample) {
  return Range1 | static_cast<uint16_t>(sample);
}

using support::Board;
using support::Failed;

cli::TRunRecord SampleRun(std::vector<cli::TBoardRecord> boards) {
  return support::TRunRecordBuilder()
      .End("2026-12-16T06:36:20.123Z")
      .Boards(std::move(boards))
      .Build();
}

// The number an attribute of the element with this id holds.
double Attribute(const std::string& html, const std::string& id, const std::string& name) {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no element " << id;
    return -1;
  }
  const std::string tag = html.substr(at, html.find('>', at) - at);
  const size_t value = tag.find(" " + name + "=\"");
  if (value == std::string::npos) {
    ADD_FAILURE() << "no " << name << " on " << id;
    return -1;
  }
  return std::stod(tag.substr(value + name.size() + 3));
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(HtmlReport, HasTheTableAndThreePlotsPerBoardWithEveryTextEscaped) {
  cli::THtmlReport report(3);
  const uint32_t words[] = {Word(16000), Word(-16000), Word(0)};
  report.AddCycle(0, 0.0, 3, 3, words);
  report.AddCycle(1, 0.1, 2, 3, std::span(words, 2));
  cli::TBoardRecord hostile = Board(4, "<script>alert(1)</script>&\x01\xFF\"'", 1);
  hostile.wrongCount = 1;
  const std::string html =
      report.Render(SampleRun({Board(0, "good", 1), hostile, Failed(9, "<gone>")}));
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</html>\n"));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("\x01")));
  EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;&amp;\xEF\xBF\xBD\xEF\xBF\xBD"
                              "&quot;&apos;"));
  EXPECT_THAT(html, HasSubstr("&lt;gone&gt;"));
  // Nothing is fetched: no link, no source, no reference to another address.
  for (const char* fetch : {"<link", "src=", "url(", "@import", "http://", "https://"}) {
    if (std::string(fetch) == "http://") {
      // The SVG namespace is a name, not a fetch.
      EXPECT_EQ(Occurrences(html, fetch),
                Occurrences(html, "xmlns=\"http://www.w3.org/2000/svg\""));
      continue;
    }
    EXPECT_THAT(html, Not(HasSubstr(fetch)));
  }
  EXPECT_EQ(Occurrences(html, "class=\"board-row "), 3u);
  for (const char* verdict : {"id=\"row-0\"><td class", "board-row fail\" id=\"row-1\"",
                              "board-row error\" id=\"row-2\""}) {
    EXPECT_THAT(html, HasSubstr(verdict));
  }
  for (int p = 0; p < 3; ++p) {
    for (const char* plot : {"timeline", "histogram", "volts"}) {
      EXPECT_EQ(Occurrences(html, std::string("id=\"") + plot + "-" + std::to_string(p) + "\""), 1u)
          << plot << p;
    }
  }
  EXPECT_THAT(html, HasSubstr(">5.000</text>"));
  EXPECT_THAT(html, HasSubstr(">-5.000</text>"));
  EXPECT_THAT(html, HasSubstr("no cycles recorded"));
}

TEST(HtmlReport, SaysAtTheTopWhetherTheRunPassed) {
  cli::TBoardRecord wrong = Board(1, "w", 5);
  wrong.wrongCount = 2;
  const cli::TBoardRecord right = Board(0, "r", 5);
  struct TRow {
    std::vector<cli::TBoardRecord> boards;
    bool ended;
    std::string banner;
  };
  // clang-format off
  const TRow rows[] = {
      {{right},                           true,  "pass\" id=\"overall\">PASS: every count right on the board<"},
      {{right, right},                    true,  "pass\" id=\"overall\">PASS: every count right on all 2 boards<"},
      {{right, wrong, Failed(2, "x")},    true,  "fail\" id=\"overall\">FAIL: 1 of 3 boards had wrong counts, 1 could not be tested<"},
      {{right, Failed(2, "x")},           true,  "error\" id=\"overall\">ERROR: 1 of 2 boards could not be tested<"},
      {{right, Board(3, "idle")},         true,  "error\" id=\"overall\">NO CYCLES: 1 of 2 boards ran none<"},
      {{},                                true,  "error\" id=\"overall\">NO BOARDS<"},
      {{wrong},                           false, "running\" id=\"overall\">RUNNING, so far: FAIL: 1 of 1 board had wrong counts<"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::THtmlReport report(row.boards.size());
    cli::TRunRecord run = SampleRun(row.boards);
    if (!row.ended) {
      run.endUtc.clear();
    }
    EXPECT_THAT(report.Render(run), HasSubstr("<div class=\"banner " + row.banner));
  }
}

cli::TBoardRecord WrongCycles(int32_t index, int64_t wrong, size_t kept) {
  cli::TBoardRecord board = Board(index, "w", 100);
  board.wrongCount = wrong;
  for (size_t k = 0; k < kept; ++k) {
    const auto count = static_cast<uint32_t>(k % 2 == 0 ? 15 : 40);
    board.firstWrong.push_back({static_cast<int64_t>(k) * 10 + 3,
                                0.5,
                                count,
                                16,
                                {"line"},
                                "2026-12-16T05:36:2" + std::to_string(k) + ".5Z"});
  }
  return board;
}

TEST(HtmlReport, ListsEachBoardsFirstWrongCyclesAndCountsTheRest) {
  struct TRow {
    cli::TBoardRecord board;
    size_t rows;
    std::string more;  // empty: no such line
  };
  // clang-format off
  const TRow rows[] = {
      {Board(0, "r", 100),        0, ""},
      {WrongCycles(0, 1, 1),      1, ""},
      {WrongCycles(0, 5, 5),      5, ""},
      {WrongCycles(0, 6, 5),      5, "... and 1 more wrong cycle"},
      {WrongCycles(0, 9000, 5),   5, "... and 8995 more wrong cycles"},
      // A record with more than it should keep still shows no more than the JUnit file.
      {WrongCycles(0, 7, 7),      5, "... and 2 more wrong cycles"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::THtmlReport report(1);
    const std::string html = report.Render(SampleRun({row.board}));
    EXPECT_EQ(Occurrences(html, "id=\"wrong-cycles-0\""), row.rows > 0 ? 1u : 0u);
    EXPECT_EQ(Occurrences(html, "<tr><td class=\"mono\">"), row.rows);
    EXPECT_EQ(Occurrences(html, "<p class=\"more\">"), row.more.empty() ? 0u : 1u);
    if (!row.more.empty()) {
      EXPECT_THAT(html, HasSubstr("<p class=\"more\">" + row.more + "</p>"));
    }
  }
  const std::string html = cli::THtmlReport(1).Render(SampleRun({WrongCycles(0, 2, 2)}));
  EXPECT_THAT(
      html,
      HasSubstr("<tr><td class=\"mono\">2026-12-16T05:36:20.5Z</td><td class=\"number\">3</td>"
                "<td class=\"number\">15</td><td class=\"number\">16</td><td>shortfall</td></tr>"));
  EXPECT_THAT(
      html,
      HasSubstr("<tr><td class=\"mono\">2026-12-16T05:36:21.5Z</td><td class=\"number\">13</td>"
                "<td class=\"number\">40</td><td class=\"number\">16</td><td>excess</td></tr>"));
}

TEST(HtmlReport, HasAnErrorColumnOnlyWhenABoardHasAnErrorToShow) {
  cli::TBoardRecord unnamed = Board(1, "<Error 3758096401 from BRD_GetName>", 5);
  unnamed.nameStatus = 0xE0000011;
  struct TRow {
    std::vector<cli::TBoardRecord> boards;
    std::vector<std::string> cells;  // the Error cells in order; none: no column
  };
  // clang-format off
  const TRow rows[] = {
      {{Board(0, "a", 5), Board(1, "b", 5)}, {}},
      {{Board(0, "a", 5), unnamed},          {"", "BRD_GetNameA returned 0xE0000011"}},
      {{Failed(2, "<gone>"), Board(0, "a")}, {"&lt;gone&gt;", ""}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const std::string html = cli::THtmlReport(row.boards.size()).Render(SampleRun(row.boards));
    EXPECT_EQ(Occurrences(html, "<th>Error</th>"), row.cells.empty() ? 0u : 1u);
    EXPECT_EQ(Occurrences(html, "<td class=\"error-text\">"), row.cells.size());
    for (const std::string& cell : row.cells) {
      EXPECT_THAT(html, HasSubstr("<td class=\"error-text\">" + cell + "</td></tr>"));
    }
  }
}

TEST(HtmlReport, ShowsTheSettings) {
  cli::TRunRecord run = SampleRun({Board(0, "a", 1)});
  run.libraryPath = "/opt/<lib>/libtarnix.so";
  run.differential = true;
  run.intervalMs = 250;
  const cli::THtmlReport report(1);
  for (const char* row :
       {"<td>Board library</td><td><span class=\"mono\">/opt/&lt;lib&gt;/libtarnix.so</span>",
        "<td>Range</td><td>1 (\xC2\xB1"
        "5V)</td>",
        "<td>Inputs</td><td>differential</td>", "<td>Interval</td><td>250 ms</td>",
        "<td>Start (UTC)</td><td>2026-12-16T05:36:20.123Z</td>",
        "<td>End (UTC)</td><td>2026-12-16T06:36:20.123Z</td>"}) {
    EXPECT_THAT(report.Render(run), HasSubstr(row));
  }
  struct TRow {
    double seconds;
    std::string text;
  };
  // clang-format off
  const TRow rows[] = {
      {12.34,               "12.3 s"},
      {59.96,               "1 min 0 s"},
      {725.4,               "12 min 5 s"},
      {3 * 3600 + 59.7,     "3 h 1 min 0 s"},
      {-1,                  "0.0 s"},
      {std::nan(""),        "0.0 s"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    run.durationSeconds = row.seconds;
    EXPECT_THAT(report.Render(run), HasSubstr("<td>Duration</td><td>" + row.text + "</td>"));
  }
  run.endUtc.clear();
  EXPECT_THAT(report.Render(run), HasSubstr("<td>End (UTC)</td><td>still running</td>"));
}

TEST(HtmlReport, PlotsOnlyTheWordsTheCommandsAskedForAndCountsEveryDifference) {
  cli::THtmlReport report(1);
  const uint32_t words[] = {Word(100), Word(200), Word(300), Word(400)};
  report.AddCycle(0, 0, 4, 2, words);  // two surplus words, not channels
  report.AddCycle(0, 1, 2, 2, words);
  report.AddCycle(0, 2, 500, 2, words);
  const uint32_t reserved[] = {(6u << 16) | 5u};  // range code 6 gives no volts
  report.AddCycle(0, 3, 0, 2, {});
  const std::string html = report.Render(SampleRun({Board(0, "b", 4)}));
  EXPECT_EQ(Occurrences(html, "<g class=\"channel\""), 2u);
  for (const char* bar : {"<title>-2: 1 cycle</title>", "<title>0: 1 cycle</title>",
                          "<title>+2: 1 cycle</title>", "<title>&gt; +32: 1 cycle</title>"}) {
    EXPECT_THAT(html, HasSubstr(bar));
  }

  cli::THtmlReport nan(1);
  nan.AddCycle(0, 0, 1, 1, reserved);
  EXPECT_THAT(nan.Render(SampleRun({Board(0, "b", 1)})), HasSubstr("no volts"));
}

constexpr bool CountedAllocator = support::MallinfoCounts;

constexpr size_t Buckets = 256;
constexpr double Year = 8760.0 * 3600;

// Two boards, 16 channels each: a minute at 100 ms, then a cycle every five
// minutes up to a year, the last one wrong.
struct TYear {
  cli::THtmlReport report{2, Buckets};
  std::vector<uint32_t> words = std::vector<uint32_t>(16);

  void Cycle(double seconds, uint32_t count) {
    for (size_t c = 0; c < words.size(); ++c) {
      words[c] = Word(static_cast<int16_t>(c * 100 + static_cast<int64_t>(seconds) % 50));
    }
    report.AddCycle(0, seconds, count, 16, words);
    report.AddCycle(1, seconds, 16, 16, words);
  }
  void Minute() {
    for (int k = 0; k < 600; ++k) {
      Cycle(k * 0.1, 16);
    }
  }
  void RestOfTheYear() {
    for (double t = 60; t < Year; t += 300) {
      Cycle(t, 16);
    }
    Cycle(Year, 15);
  }
};

TEST(HtmlReport, AYearTakesNoMoreMemoryThanAMinute) {
  if (!CountedAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator is not counted by mallinfo2";
  }
  TYear run;
  run.Minute();
  const size_t before = mallinfo2().uordblks;
  run.RestOfTheYear();
  EXPECT_EQ(mallinfo2().uordblks, before);
}

TEST(HtmlReport, AYearIsPlottedWholeInTheSameBuckets) {
  TYear year;
  year.Minute();
  const cli::TRunRecord run = SampleRun({Board(0, "a"), Board(1, "b")});
  const std::string minute = year.report.Render(run);
  EXPECT_EQ(Attribute(minute, "volts-0", "data-span-seconds"), 59.9);
  year.RestOfTheYear();
  const std::string html = year.report.Render(run);
  for (const char* id : {"timeline-0", "histogram-1", "volts-1"}) {
    EXPECT_EQ(Attribute(html, id, "data-span-seconds"), Year);
    const double buckets = Attribute(html, id, "data-buckets");
    EXPECT_LE(buckets, Buckets);
    EXPECT_GT(buckets, Buckets / 2);  // the plot uses the buckets it has
    EXPECT_GE(buckets * Attribute(html, id, "data-bucket-seconds"), Year);
  }
  EXPECT_THAT(html, HasSubstr("<title>1 wrong of "));
  EXPECT_LT(html.size(), 2 * minute.size());
}

// A stopped run is never shown as a pass, and what was planned stands.
TEST(HtmlReport, SaysAtTheTopThatAStoppedRunWasStopped) {
  cli::TBoardRecord wrong = Board(1, "w", 5);
  wrong.wrongCount = 2;
  const cli::TBoardRecord right = Board(0, "r", 5);
  struct TRow {
    std::vector<cli::TBoardRecord> boards;
    std::string reason;
    std::string banner;
  };
  // clang-format off
  const TRow rows[] = {
      {{right},        "signal",      "stopped\" id=\"overall\">STOPPED by SIGTERM after 4 of 10 cycles and 1.7 s of 1 h: every count right so far<"},
      {{right, wrong}, "signal",      "fail\" id=\"overall\">STOPPED by SIGTERM after 4 of 10 cycles and 1.7 s of 1 h: FAIL: 1 of 2 boards had wrong counts<"},
      {{right},        "write error", "stopped\" id=\"overall\">STOPPED by a write error after 4 of 10 cycles and 1.7 s of 1 h: every count right so far<"},
      {{right},        "cycles",      "pass\" id=\"overall\">PASS: every count right on the board<"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::THtmlReport report(row.boards.size());
    cli::TRunRecord run = SampleRun(row.boards);
    for (cli::TBoardRecord& board : run.boards) {
      board.cycles = 4;
    }
    run.endReason = row.reason;
    run.stopSignal = row.reason == "signal" ? SIGTERM : 0;
    run.durationSeconds = 1.7;
    run.plannedCycles = 10;
    run.plannedDurationMs = 3'600'000;
    const std::string html = report.Render(run);
    EXPECT_THAT(html, HasSubstr("<div class=\"banner " + row.banner));
    EXPECT_THAT(
        html,
        HasSubstr("<tr><td>Planned</td><td>10 cycles or 1 h, whichever comes first</td></tr>"));
  }
}

}  // namespace
