/*
 * Tests that the HTML report renders a self-contained, well-formed page from a run record and from
 * the cycles fed to it. Each test builds boards with the support builders, feeds samples through
 * AddCycle where the plots matter, and calls Render. It then parses the page with THtmlDocument,
 * which records any markup it had to repair, and reads elements back by id, class and tag. Parse,
 * ById, Number, CellTexts, Setting and Banner wrap those lookups so that a missing element fails
 * the test instead of crashing it. Ids such as row-N, timeline-N and volts-N follow a board's
 * position in the record, not its index field.
 */
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HtmlDocument.h"
#include "HtmlReport.h"
#include "MallinfoCounts.h"
#include "RunRecordBuilder.h"

using support::THtmlDocument;
using support::THtmlElement;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

constexpr uint32_t Range1Bits = 1u << 16;  // ±5V: 16000 counts are 5 V

// Packs a sample as the driver word: range code 1 in the upper half and the sample's
// two's-complement bits in the lower half. For example, Word(-16000) is 0x10000 | 0xC180, because
// -16000 + 65536 = 49536 = 0xC180.
uint32_t Word(int16_t sample) {
  return Range1Bits | static_cast<uint16_t>(sample);
}

using support::Board;
using support::Failed;

// Builds an ended run record holding the given boards; tests that need a run still going clear
// endUtc afterward.
cli::TRunRecord SampleRun(std::vector<cli::TBoardRecord> boards) {
  return support::TRunRecordBuilder()
      .End("2026-12-16T06:36:20.123Z")
      .Boards(std::move(boards))
      .Build();
}

// The page as a document; a page the parser cannot read, or had to
// repair, fails the test.
THtmlDocument Parse(const std::string& html) {
  THtmlDocument document(html);
  // These are EXPECT rather than ASSERT, so the caller still gets the document and can report
  // further mismatches in the same run.
  EXPECT_TRUE(document.Parsed());
  EXPECT_THAT(document.Errors(), IsEmpty());
  return document;
}

// The reader is as strict as the tests need: each of these pages the
// parser reads and repairs is an error, the well-formed one none.
TEST(HtmlDocument, KeepsTheErrorsOfAPageItRepaired) {
  const std::string head = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>";
  const std::string tail = "</body></html>\n";
  struct TRow {
    std::string body;
    bool wellFormed;
  };
  // clang-format off
  const TRow rows[] = {
      {R"(<section><table><tr><td class="verdict">PASS</td></tr></table></section>)",  true},
      {R"(<svg viewBox="0 0 10 10"><g><rect x="1" y="2"/></g></svg><svg><text>a</text></svg>)", true},
      {R"(<p>a &amp; b &lt; c &gt; d &quot; &apos; &#x2212;</p>)",                     true},
      {R"(<table><tr><td class="verdict>PASS</td></tr></table><p class="x">y</p>)",     false},  // a lost quote
      {R"(<svg viewBox="0 0 10 10"><rect x="1 y="2"/></svg>)",                          false},
      {R"(<td class="verdict"><span class="kinds">(count)</td>)",                       false},  // left open
      {R"(<div><p>a</p>)",                                                              false},
      {R"(<table><tr><td>1</tr></table>)",                                              false},
      {R"(<svg viewBox="0 0 10 10"><g><rect x="1"/></svg>)",                            false},
      {R"(<svg viewBox="0 0 10 10"><rect x="1"></svg>)",                                false},
      {R"(<p>a</p></div>)",                                                             false},  // closed, never opened
      {R"(<p>a & b</p>)",                                                               false},  // not escaped
      {R"(<p>a < b</p>)",                                                               false},
      {R"(<p title="a" title="b">c</p>)",                                               false},
      {R"(<p class=note>a</p>)",                                                        false},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Each fragment is wrapped in the same head and tail, so only the fragment decides whether
    // errors appear; the last rows cover a closing tag with no opening, a raw ampersand and
    // less-than, a duplicate attribute and an unquoted one.
    const THtmlDocument page(head + row.body + tail);
    EXPECT_TRUE(page.Parsed()) << row.body;
    EXPECT_EQ(page.Errors().empty(), row.wellFormed) << row.body << "\n"
                                                     << testing::PrintToString(page.Errors());
  }
}

// The element with this id, which must be there once.
THtmlElement ById(const THtmlDocument& page, const std::string& id) {
  const std::optional<THtmlElement> element = page.ById(id);
  if (!element) {
    ADD_FAILURE() << "no one element " << id;
    // Falls back to the root so that callers can keep chaining lookups after the failure has been
    // recorded.
    return page.Root();
  }
  return *element;
}

// The number an attribute of the element with this id holds.
double Number(const THtmlDocument& page, const std::string& id, const char* name) {
  const std::optional<std::string> value = ById(page, id).Attribute(name);
  if (!value) {
    ADD_FAILURE() << "no " << name << " on " << id;
    // Returns -1 only after recording the failure; std::stod throws on an attribute that does not
    // start with a number.
    return -1;
  }
  return std::stod(*value);
}

// The texts of an element's child elements: a table row's cells.
std::vector<std::string> CellTexts(const THtmlElement& row) {
  std::vector<std::string> texts;
  for (const THtmlElement& cell : row.Children()) {
    texts.push_back(cell.Text());
  }
  return texts;
}

// The value cell of the settings row with this name; nothing when there is none.
std::optional<THtmlElement> Setting(const THtmlDocument& page, const std::string& name) {
  for (const THtmlElement& row : ById(page, "settings").Tagged("tr")) {
    const std::vector<THtmlElement> cells = row.Children();
    // Only two-cell rows whose first cell matches the name count, and the first such row wins.
    if (cells.size() == 2 && cells[0].Text() == name) {
      return cells[1];
    }
  }
  return std::nullopt;
}

// The banner at the top as "class: text".
std::string Banner(const std::string& html) {
  const THtmlDocument page = Parse(html);
  const THtmlElement banner = ById(page, "overall");
  EXPECT_EQ(banner.Name(), "div");
  EXPECT_TRUE(banner.HasClass("banner"));
  std::string classes = banner.Attribute("class").value_or("");
  // Assumes banner is the first class and drops it, so class "banner pass" with text "PASS: 1 of 1
  // board" reads as "pass: PASS: 1 of 1 board".
  classes.erase(0, std::string_view("banner ").size());
  return classes + ": " + banner.Text();
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Each search restarts one byte past the last hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(HtmlReport, HasTheTableAndThreePlotsPerBoardWithEveryTextEscaped) {
  cli::THtmlReport report(3);
  // Board 0 gets full-scale positive, full-scale negative and zero; at range 1 the first two are
  // labelled 5.000 and -5.000 volts.
  const uint32_t words[] = {Word(16000), Word(-16000), Word(0)};
  report.AddCycle(0, 0.0, 3, 3, words);
  // Board 1 gets two of its three expected words; board 2 gets no cycles at all, which yields the
  // "no cycles recorded" label.
  report.AddCycle(1, 0.1, 2, 3, std::span(words, 2));
  // The name mixes markup, an ampersand, both quote kinds, a control byte and a byte that is not
  // valid UTF-8.
  cli::TBoardRecord hostile = Board(4, "<script>alert(1)</script>&\x01\xFF\"'", 1);
  hostile.wrongCount = 1;
  const std::string html =
      report.Render(SampleRun({Board(0, "good", 1), hostile, Failed(9, "<gone>")}));
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</html>\n"));
  // The control byte must be gone from the raw output, not merely escaped.
  EXPECT_THAT(html, Not(HasSubstr("\x01")));
  const THtmlDocument page = Parse(html);
  // The name is text, every byte of it: no element of its own.
  EXPECT_THAT(page.Root().Tagged("script"), IsEmpty());
  // The markup characters survive as plain text, while the control byte and the invalid byte each
  // come back as the same three-byte sequence.
  EXPECT_EQ(CellTexts(ById(page, "row-1"))[1],
            "<script>alert(1)</script>&\xEF\xBF\xBD\xEF\xBF\xBD\"'");
  // A failed board's error text is escaped into its own cell, just as a name is.
  EXPECT_EQ(ById(page, "row-2").Tagged("td", "error-text").at(0).Text(), "<gone>");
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
  // Board 4 sits at row-1 and failed board 9 at row-2, so rows are numbered by position; a failed
  // board's row is classed untested.
  EXPECT_EQ(page.Root().Tagged("tr", "board-row").size(), 3u);
  EXPECT_EQ(ById(page, "row-0").Attribute("class"), "board-row pass");
  EXPECT_EQ(ById(page, "row-1").Attribute("class"), "board-row fail");
  EXPECT_EQ(ById(page, "row-2").Attribute("class"), "board-row untested");
  // Every board gets all three plots, including board 2, which has no cycles.
  for (int p = 0; p < 3; ++p) {
    for (const char* plot : {"timeline", "histogram", "volts"}) {
      const std::vector<THtmlElement> found =
          page.Root().WithId(std::string(plot) + "-" + std::to_string(p));
      ASSERT_EQ(found.size(), 1u) << plot << p;
      EXPECT_EQ(found[0].Name(), "svg") << plot << p;
    }
  }
  // Gathers the text of every SVG text element on the page, whichever plot it belongs to.
  const std::vector<std::string> labels = page.Root().Texts("text");
  EXPECT_THAT(labels, Contains("5.000"));
  EXPECT_THAT(labels, Contains("-5.000"));
  EXPECT_THAT(labels, Contains("no cycles recorded"));
}

TEST(HtmlReport, SaysAtTheTopWhetherTheRunPassed) {
  cli::TBoardRecord wrong = Board(1, "w", 5);
  // A nonzero wrongCount alone makes this board fail with the "(count)" kind.
  wrong.wrongCount = 2;
  const cli::TBoardRecord right = Board(0, "r", 5);
  struct TRow {
    std::vector<cli::TBoardRecord> boards;
    bool ended;
    std::string banner;  // class: text
  };
  // clang-format off
  const TRow rows[] = {
      {{right},                           true,  "pass: PASS: 1 of 1 board"},
      {{right, right},                    true,  "pass: PASS: 2 of 2 boards"},
      {{right, wrong, Failed(2, "x")},    true,  "fail: FAIL: 1 of 3 boards failed (count), 1 not tested"},
      {{right, Failed(2, "x")},           true,  "error: NO VERDICT: 1 of 2 boards not tested"},
      {{right, Board(3, "idle")},         true,  "untested: NO VERDICT: 1 of 2 boards not tested"},
      {{},                                true,  "untested: NO VERDICT: no boards"},
      {{wrong},                           false, "running: RUNNING, so far: FAIL: 1 of 1 board failed (count)"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Sizing the report by the board count makes the empty row a report with zero boards, which
    // reads "no boards".
    const cli::THtmlReport report(row.boards.size());
    cli::TRunRecord run = SampleRun(row.boards);
    if (!row.ended) {
      // An empty end time marks the run as still going, so the verdict so far is prefixed with
      // "RUNNING, so far".
      run.endUtc.clear();
    }
    EXPECT_EQ(Banner(report.Render(run)), row.banner);
  }
}

// Builds a board of 100 cycles with the given wrong count and the given number of recorded wrong
// cycles, which may differ from that count.
cli::TBoardRecord WrongCycles(int32_t index, int64_t wrong, size_t kept) {
  cli::TBoardRecord board = Board(index, "w", 100);
  board.wrongCount = wrong;
  for (size_t k = 0; k < kept; ++k) {
    // Even entries count 15 against 16 expected, a shortfall; odd ones count 40, an excess.
    const auto count = static_cast<uint32_t>(k % 2 == 0 ? 15 : 40);
    // Cycle numbers run 3, 13, 23 and so on; the timestamp's last seconds digit is k, so it forms
    // a valid time only for fewer than ten entries.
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
    // At most five wrong cycles are listed, and the "more" line counts wrongCount minus those
    // listed: 9000 - 5 = 8995, or 7 - 5 = 2 for the over-full record. For a single remaining cycle
    // it uses the singular.
    const THtmlDocument page = Parse(report.Render(SampleRun({row.board})));
    const std::vector<THtmlElement> tables = page.Root().WithId("wrong-cycles-0");
    // The table is present only when there is at least one cycle to list.
    ASSERT_EQ(tables.size(), row.rows > 0 ? 1u : 0u);
    // Each listed row has exactly one mono cell, its timestamp, so across the page the number of
    // mono cells equals the number of listed rows.
    EXPECT_EQ(page.Root().Tagged("td", "mono").size(), row.rows);
    if (!tables.empty()) {
      EXPECT_EQ(tables[0].Tagged("tbody").at(0).Tagged("tr").size(), row.rows);
    }
    const std::vector<THtmlElement> more = page.Root().Tagged("p", "more");
    ASSERT_EQ(more.size(), row.more.empty() ? 0u : 1u);
    if (!row.more.empty()) {
      EXPECT_EQ(more[0].Text(), row.more);
    }
  }
  const THtmlDocument page = Parse(cli::THtmlReport(1).Render(SampleRun({WrongCycles(0, 2, 2)})));
  const std::vector<THtmlElement> listed =
      ById(page, "wrong-cycles-0").Tagged("tbody").at(0).Tagged("tr");
  ASSERT_EQ(listed.size(), 2u);
  // Cycle 3 with 15 of 16 is a shortfall; cycle 13 with 40 of 16 is an excess.
  EXPECT_THAT(CellTexts(listed[0]),
              ElementsAre("2026-12-16T05:36:20.5Z", "3", "15", "16", "shortfall"));
  EXPECT_THAT(CellTexts(listed[1]),
              ElementsAre("2026-12-16T05:36:21.5Z", "13", "40", "16", "excess"));
  for (const THtmlElement& listedRow : listed) {
    const std::vector<THtmlElement> cells = listedRow.Children();
    EXPECT_TRUE(cells[0].HasClass("mono"));
    for (size_t c = 1; c < 4; ++c) {
      EXPECT_TRUE(cells[c].HasClass("number")) << c;
    }
    // The kind cell carries no class attribute at all.
    EXPECT_EQ(cells[4].Attribute("class"), std::nullopt);
  }
}

TEST(HtmlReport, HasAnErrorColumnOnlyWhenABoardHasAnErrorToShow) {
  cli::TBoardRecord unnamed = Board(1, "<Error 3758096401 from BRD_GetName>", 5);
  // A nonzero nameStatus gives the board an error to show, and its cell names the name function
  // and the status in hex.
  unnamed.nameStatus = 0xE0000011;
  struct TRow {
    std::vector<cli::TBoardRecord> boards;
    std::vector<std::string> cells;  // the Error cells in order; none: no column
  };
  // clang-format off
  const TRow rows[] = {
      {{Board(0, "a", 5), Board(1, "b", 5)}, {}},
      {{Board(0, "a", 5), unnamed},          {"", "BRD_GetNameA returned 0xE0000011"}},
      {{Failed(2, "<gone>"), Board(0, "a")}, {"<gone>", ""}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const THtmlDocument page =
        Parse(cli::THtmlReport(row.boards.size()).Render(SampleRun(row.boards)));
    const THtmlElement verdicts = ById(page, "verdicts");
    const std::vector<std::string> heads = verdicts.Texts("th");
    // There is exactly one Error heading when any board has an error, and it is always the last
    // column.
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Error"), row.cells.empty() ? 0 : 1);
    EXPECT_EQ(heads.back() == "Error", !row.cells.empty());
    EXPECT_EQ(page.Root().Tagged("td", "error-text").size(), row.cells.size());
    std::vector<std::string> cells;
    // Rows without an error still get an empty last cell to keep the column aligned, so the
    // expected list holds "" for them.
    for (const THtmlElement& board : verdicts.Tagged("tr", "board-row")) {
      const THtmlElement last = board.Children().back();
      if (last.HasClass("error-text")) {  // the last cell of its row
        cells.push_back(last.Text());
      }
    }
    EXPECT_EQ(cells, row.cells);
  }
}

TEST(HtmlReport, ShowsTheSettings) {
  cli::TRunRecord run = SampleRun({Board(0, "a", 1)});
  // The angle brackets check that the path is escaped inside its mono span.
  run.libraryPath = "/opt/<lib>/libtarnix.so";
  run.differential = true;
  run.intervalMs = 250;
  const cli::THtmlReport report(1);
  const THtmlDocument page = Parse(report.Render(run));
  const std::optional<THtmlElement> library = Setting(page, "Board library");
  ASSERT_TRUE(library);
  const std::vector<THtmlElement> mono = library->Tagged("span", "mono");
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_EQ(mono[0].Text(), "/opt/<lib>/libtarnix.so");
  struct TSetting {
    std::string name;
    std::string value;
  };
  // clang-format off
  const TSetting settings[] = {
      {"Range",       "1 (\xC2\xB1" "5V)"},
      {"Inputs",      "differential"},
      {"Interval",    "250 ms"},
      {"Start (UTC)", "2026-12-16T05:36:20.123Z"},
      {"End (UTC)",   "2026-12-16T06:36:20.123Z"},
  };
  // clang-format on
  for (const TSetting& setting : settings) {
    const std::optional<THtmlElement> value = Setting(page, setting.name);
    ASSERT_TRUE(value) << setting.name;
    EXPECT_EQ(value->Text(), setting.value);
  }
  // Renders again on each call, because the loop below changes run between calls.
  const auto shown = [&](const std::string& name) {
    const THtmlDocument rendered = Parse(report.Render(run));
    const std::optional<THtmlElement> value = Setting(rendered, name);
    return value ? value->Text() : "no " + name + " row";
  };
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
    // Under a minute, the duration shows one decimal. From a minute up, it shows whole seconds
    // after rounding: 59.96 becomes 60 and reads "1 min 0 s", and 10859.7 rounds to 10860, which
    // is 3 h 1 min 0 s. Negative and NaN durations read as 0.0 s.
    run.durationSeconds = row.seconds;
    EXPECT_EQ(shown("Duration"), row.text) << row.seconds;
  }
  run.endUtc.clear();
  // With the end time cleared, the End row reads as still running instead of disappearing.
  EXPECT_EQ(shown("End (UTC)"), "still running");
}

TEST(HtmlReport, PlotsOnlyTheWordsTheCommandsAskedForAndCountsEveryDifference) {
  cli::THtmlReport report(1);
  const uint32_t words[] = {Word(100), Word(200), Word(300), Word(400)};
  report.AddCycle(0, 0, 4, 2, words);  // two surplus words, not channels
  report.AddCycle(0, 1, 2, 2, words);
  report.AddCycle(0, 2, 500, 2, words);
  const uint32_t reserved[] = {(6u << 16) | 5u};  // range code 6 gives no volts
  // A cycle with no words still counts in the histogram, as 0 - 2 = -2.
  report.AddCycle(0, 3, 0, 2, {});
  const THtmlDocument page = Parse(report.Render(SampleRun({Board(0, "b", 4)})));
  // The fourth argument is the expected channel count, and only that many words are plotted, so
  // two channel groups appear even though four words were passed.
  EXPECT_EQ(ById(page, "volts-0").Tagged("g", "channel").size(), 2u);
  const std::vector<std::string> bars = ById(page, "histogram-0").Texts("title");
  // Bars are count minus expected: 4 - 2 = +2, 2 - 2 = 0, and 500 - 2 = +498, which falls into the
  // open "> +32" bar.
  for (const char* bar : {"-2: 1 cycle", "0: 1 cycle", "+2: 1 cycle", "> +32: 1 cycle"}) {
    EXPECT_THAT(bars, Contains(bar));
  }

  cli::THtmlReport nan(1);
  // The reserved word's range code maps to no voltage, so the volts plot shows a note instead of a
  // curve.
  nan.AddCycle(0, 0, 1, 1, reserved);
  EXPECT_THAT(ById(Parse(nan.Render(SampleRun({Board(0, "b", 1)}))), "volts-0").Texts("text"),
              Contains("no volts"));
}

// The bucket count the report is given for each plot; the year test checks that plots stay within
// it.
constexpr size_t Buckets = 256;
// 8760 hours in seconds, which is 31,536,000.
constexpr double Year = 8760.0 * 3600;

// Two boards, 16 channels each: a minute at 100 ms, then a cycle every five
// minutes up to a year, the last one wrong.
struct TYear {
  cli::THtmlReport report{2, Buckets};
  std::vector<uint32_t> words = std::vector<uint32_t>(16);

  // Board 0 gets the given count and board 1 always the full 16; each word varies with the second,
  // so the plots have changing values to bin.
  void Cycle(double seconds, uint32_t count) {
    for (size_t c = 0; c < words.size(); ++c) {
      words[c] = Word(static_cast<int16_t>(c * 100 + static_cast<int64_t>(seconds) % 50));
    }
    report.AddCycle(0, seconds, count, 16, words);
    report.AddCycle(1, seconds, 16, 16, words);
  }
  void Minute() {
    // 600 cycles 0.1 s apart, the last at 59.9 s.
    for (int k = 0; k < 600; ++k) {
      Cycle(k * 0.1, 16);
    }
  }
  void RestOfTheYear() {
    // Adds about 105 thousand cycles, one every 300 s from 60 s on, then a final one at exactly
    // Year in which board 0 comes up one short.
    for (double t = 60; t < Year; t += 300) {
      Cycle(t, 16);
    }
    Cycle(Year, 15);
  }
};

TEST(HtmlReport, AYearTakesNoMoreMemoryThanAMinute) {
  if (!support::MallinfoCounts) {
    GTEST_SKIP() << "the sanitizer's allocator is not counted by mallinfo2";
  }
  TYear run;
  run.Minute();
  // uordblks is the bytes malloc has handed out and not yet freed; staying equal across the rest
  // of the year means recording further cycles grows no storage once the minute's buffers exist.
  const size_t before = mallinfo2().uordblks;
  run.RestOfTheYear();
  EXPECT_EQ(mallinfo2().uordblks, before);
}

TEST(HtmlReport, AYearIsPlottedWholeInTheSameBuckets) {
  TYear year;
  year.Minute();
  const cli::TRunRecord run = SampleRun({Board(0, "a"), Board(1, "b")});
  const std::string minute = year.report.Render(run);
  // The span runs from the first cycle at 0 s to the last at 59.9 s.
  EXPECT_EQ(Number(Parse(minute), "volts-0", "data-span-seconds"), 59.9);
  year.RestOfTheYear();
  const std::string html = year.report.Render(run);
  const THtmlDocument page = Parse(html);
  for (const char* id : {"timeline-0", "histogram-1", "volts-1"}) {
    EXPECT_EQ(Number(page, id, "data-span-seconds"), Year);
    const double buckets = Number(page, id, "data-buckets");
    EXPECT_LE(buckets, Buckets);
    EXPECT_GT(buckets, Buckets / 2);  // the plot uses the buckets it has
    // Bucket count times bucket width must cover the whole year, so the bucket width grows while
    // the count stays within Buckets.
    EXPECT_GE(buckets * Number(page, id, "data-bucket-seconds"), Year);
  }
  // The one wrong cycle is the final short one on board 0.
  EXPECT_THAT(ById(page, "timeline-0").Texts("title"), Contains(StartsWith("1 wrong of ")));
  // A year of data must render to less than twice the size of a minute's page, since the plots
  // stay within the same buckets.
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
      {{right},        "signal",      "stopped: STOPPED by SIGTERM after 4 of 10 cycles and 1.7 s of 1 h: 1 of 1 board right so far"},
      {{right, wrong}, "signal",      "fail: STOPPED by SIGTERM after 4 of 10 cycles and 1.7 s of 1 h: FAIL: 1 of 2 boards failed (count), 1 stopped right so far"},
      {{right},        "write error", "stopped: STOPPED by a write error after 4 of 10 cycles and 1.7 s of 1 h: 1 of 1 board right so far"},
      {{right},        "cycles",      "pass: PASS: 1 of 1 board"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::THtmlReport report(row.boards.size());
    cli::TRunRecord run = SampleRun(row.boards);
    for (cli::TBoardRecord& board : run.boards) {
      // Each board stops after 4 of the planned 10 cycles, which the banner reports.
      board.cycles = 4;
    }
    run.endReason = cli::EndReasonFromWord(row.reason);
    // Only the signal reason carries a signal number, and the banner names it as SIGTERM.
    run.stopSignal = row.reason == "signal" ? SIGTERM : 0;
    run.durationSeconds = 1.7;
    run.plannedCycles = 10;
    // 3,600,000 ms reads as "1 h" in both the banner and the Planned row; a run ended by its cycle
    // count is an ordinary PASS despite the plan.
    run.plannedDurationMs = 3'600'000;
    const std::string html = report.Render(run);
    EXPECT_EQ(Banner(html), row.banner);
    const THtmlDocument page = Parse(html);
    const std::optional<THtmlElement> planned = Setting(page, "Planned");
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->Text(), "10 cycles or 1 h, whichever comes first");
  }
}

}  // namespace

TEST(HtmlReport, NamesEachBoardsSerialOnlyWithAStationFile) {
  cli::TBoardRecord serial = Board(2, "b", 5);
  serial.serial = "SN <42>";
  // Without a station the Serial column and the Station row are absent; with one, every board gets
  // a serial cell, left empty for board 0, which has no serial.
  for (const bool station : {false, true}) {
    cli::TRunRecord run = SampleRun({Board(0, "a", 5), serial});
    if (station) {
      run.station = "Rack <A>";
      run.operatorName = "J. Doe";
    }
    const THtmlDocument page = Parse(cli::THtmlReport(2).Render(run));
    const THtmlElement verdicts = ById(page, "verdicts");
    const std::vector<std::string> heads = verdicts.Texts("th");
    EXPECT_EQ(std::count(heads.begin(), heads.end(), "Serial"), station ? 1 : 0);
    const std::vector<THtmlElement> cells = page.Root().Tagged("td", "serial");
    ASSERT_EQ(cells.size(), station ? 2U : 0U);
    if (station) {
      EXPECT_EQ(cells[0].Text(), "");
      EXPECT_EQ(cells[1].Text(), "SN <42>");
      EXPECT_EQ(Setting(page, "Station").value().Text(), "Rack <A>");
      EXPECT_EQ(Setting(page, "Operator").value().Text(), "J. Doe");
    } else {
      EXPECT_FALSE(Setting(page, "Station"));
    }
    // The heading names the serial whenever the record has one.
    EXPECT_EQ(ById(page, "board-1").Texts("h2").at(0).find("SN SN <42>") != std::string::npos,
              true);
  }
}
