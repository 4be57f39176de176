/*
 * Tests the command line as support::ParsedArgs turns it into a TParsed holding an action, the
 * options and an error message. Accepted rows compare the whole TOptions, so a field a row leaves
 * out must keep its default. Refused rows compare the exact message. Help and version decide the
 * action only when reached before an error. The help text is checked for every long option and for
 * bounds taken from the parser's constants.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Options.h"
#include "ParsedArgs.h"

using cli::TAction;
using cli::TOptions;
using cli::TParsed;

namespace {

// Brackets each argument so empty or space-holding ones show in a failure: {"-b", ""} prints as
// [-b][].
std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += "[" + arg + "]";
  }
  return text;
}

// Each -b appends in the order given; a list mixes single indexes and a-b ranges. "all" sets
// allBoards and keeps the other indexes. Short flags combine, as -dsb1 does. A unique prefix of a
// long name is accepted. A bare duration or cycle time counts as seconds. A duration without -n
// leaves cycles at TOptions's default instead of 1. Masks take 0x or 0X in any case, or decimal.
TEST(ParseOptions, TakesEveryOptionInItsShortAndLongForm) {
  struct TRow {
    std::vector<std::string> args;
    TOptions options;
  };
  // One hour in milliseconds, the unit of durationMs, intervalMs and maxCycleMs.
  constexpr int64_t Hour = 3'600'000;
  // clang-format off
  const TRow rows[] = {
      {{},                                 {.cycles = 1}},
      {{"-b", "3"},                        {.boards = {{3, 3}}, .cycles = 1}},
      {{"--board=2147483647"},             {.boards = {{INT32_MAX, INT32_MAX}}, .cycles = 1}},
      {{"-b", "1", "--board", "2"},        {.boards = {{1, 1}, {2, 2}}, .cycles = 1}},  // each adds
      {{"-b", "0,2,5-7"},                  {.boards = {{0, 0}, {2, 2}, {5, 7}}, .cycles = 1}},
      {{"-b", "3-3,1"},                    {.boards = {{3, 3}, {1, 1}}, .cycles = 1}},
      {{"-b", "all"},                      {.boards = {}, .allBoards = true, .cycles = 1}},
      {{"-b", "4,all", "-b", "9"},         {.boards = {{4, 4}, {9, 9}}, .allBoards = true, .cycles = 1}},
      {{"--timestamps"},                   {.cycles = 1, .timestamps = true}},
      {{"--events", "e.jsonl"},            {.cycles = 1, .eventsPath = "e.jsonl"}},
      {{"--events-detail=0"},              {.cycles = 1, .eventsDetail = 0}},
      {{"--events-detail", "25"},          {.cycles = 1, .eventsDetail = 25}},
      {{"--junit=j.xml"},                  {.cycles = 1, .junitPath = "j.xml"}},
      {{"--report", "r.html"},             {.cycles = 1, .reportPath = "r.html"}},
      {{"--metrics-listen=[::1]:9464"},    {.cycles = 1, .metricsListen = "[::1]:9464"}},
      {{"--metrics-file", "m.prom"},       {.cycles = 1, .metricsPath = "m.prom"}},
      {{"-r", "0"},                        {.rangeCode = 0, .cycles = 1}},
      {{"--range", "7"},                   {.rangeCode = 7, .cycles = 1}},
      {{"-d"},                             {.differential = true, .cycles = 1}},
      {{"--differential"},                 {.differential = true, .cycles = 1}},
      {{"-n", "5"},                        {.cycles = 5}},
      {{"-n", "+5"},                       {.cycles = 5}},
      {{"--cycles=9223372036854775807"},   {.cycles = INT64_MAX}},
      {{"--cyc=4"},                        {.cycles = 4}},  // an unambiguous abbreviation
      {{"-t", "90"},                       {.durationMs = 90'000}},
      {{"--duration=90s"},                 {.durationMs = 90'000}},
      {{"--duration=15m"},                 {.durationMs = 900'000}},
      {{"-t", "8h"},                       {.durationMs = 8 * Hour}},
      {{"-t", "8760h"},                    {.durationMs = 8760 * Hour}},
      {{"-t", "2", "-n", "7"},             {.cycles = 7, .durationMs = 2000}},
      {{"-i", "0"},                        {.cycles = 1, .intervalMs = 0}},
      {{"--interval=3600000"},             {.cycles = 1, .intervalMs = Hour}},
      {{"-s"},                             {.cycles = 1, .printSamples = true}},
      {{"--samples"},                      {.cycles = 1, .printSamples = true}},
      {{"--json"},                         {.cycles = 1, .json = true}},
      {{"--no-progress"},                  {.cycles = 1, .progress = false}},
      {{"-dsb1"},                          {.boards = {{1, 1}}, .differential = true, .cycles = 1,
                                            .printSamples = true}},
      {{"--require-toggling=0x00FF"},      {.cycles = 1, .requireToggling = 0x00FF}},
      {{"--require-toggling", "0XfFfF"},   {.cycles = 1, .requireToggling = 0xFFFF}},
      {{"--require-toggling=65535"},       {.cycles = 1, .requireToggling = 0xFFFF}},
      {{"--require-toggling=0x0000"},      {.cycles = 1, .requireToggling = 0}},
      {{"--require-toggling=0x0000000000000000001"}, {.cycles = 1, .requireToggling = 1}},
      {{"--max-repeats=3"},                {.cycles = 1, .maxRepeats = 3}},
      {{"--max-repeats", "1"},             {.cycles = 1, .maxRepeats = 1}},
      {{"--fault-replays=out"},            {.cycles = 1, .faultReplaysDir = "out"}},
      {{"--fault-replay-cycles=0"},        {.cycles = 1, .faultReplayCycles = 0}},
      {{"--fault-replay-cycles=1000"},     {.cycles = 1, .faultReplayCycles = 1000}},
      {{"--fault-replay-files=0"},         {.cycles = 1, .faultReplayFiles = 0}},
      {{"--max-cycle-time=off"},           {.cycles = 1, .maxCycleMs = 0}},
      {{"--max-cycle-time=250ms"},         {.cycles = 1, .maxCycleMs = 250}},
      {{"--max-cycle-time", "3"},          {.cycles = 1, .maxCycleMs = 3000}},
      {{"--max-cycle-time=2m"},            {.cycles = 1, .maxCycleMs = 120'000}},
      {{"--max-cycle-time=1h"},            {.cycles = 1, .maxCycleMs = Hour}},
      {{"--max-frozen-cycles=0"},          {.cycles = 1, .maxFrozenCycles = 0}},
      {{"--max-frozen-cycles=off"},        {.cycles = 1, .maxFrozenCycles = 0}},
      {{"--max-frozen-cycles", "7"},       {.cycles = 1, .maxFrozenCycles = 7}},
      {{"--min-cycles=1"},                 {.cycles = 1, .minCycles = 1}},
      {{"--min-cycles=1000000000"},        {.cycles = 1, .minCycles = 1'000'000'000}},
      {{"--warnings-fail"},                {.cycles = 1, .warningsFail = true}},
      {{"--print-detail=0"},               {.cycles = 1, .printDetail = 0}},
      {{"--print-detail", "20"},           {.cycles = 1, .printDetail = 20}},
      {{"--expect-library=maker"},         {.cycles = 1, .expectLibrary = "maker"}},
      {{"--expect-library", "simulated"},  {.cycles = 1, .expectLibrary = "simulated"}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Every row is parsed on its own, so no option carries over from one row to the next.
    const TParsed parsed = support::ParsedArgs(row.args);
    // The parser's error is printed too, so a refused row shows why.
    EXPECT_EQ(parsed.action, TAction::Run) << Joined(row.args) << " " << parsed.error;
    // Compares every field at once, so an option that also changed a second field fails the row.
    EXPECT_EQ(parsed.options, row.options) << Joined(row.args);
  }
}

// A malformed number is "invalid"; a well-formed number outside its bounds is "out of range" with
// the bounds given. Board -1 is out of range while mask -1 is invalid, since a mask takes no sign.
// 525601m is refused because 8760 h is 525600 minutes. An empty piece of a board list is reported
// as ''.
TEST(ParseOptions, RejectsBadOptionsAndNumbersWithAMessage) {
  struct TRow {
    std::vector<std::string> args;
    // The whole message, so a change of wording fails here as well.
    std::string error;
  };
  // clang-format off
  const TRow rows[] = {
      {{"-b", "x"},                     "invalid board index 'x'"},
      {{"-b", ""},                      "invalid board index ''"},
      {{"-b", " 1"},                    "invalid board index ' 1'"},
      {{"-b", "1x"},                    "invalid board index '1x'"},
      {{"-b", "0x1"},                   "invalid board index '0x1'"},
      {{"-b", "-1"},                    "board index '-1' out of range (0 to 2147483647)"},
      {{"-b", "2147483648"},            "board index '2147483648' out of range (0 to 2147483647)"},
      {{"-b", "99999999999999999999"},  "board index '99999999999999999999' out of range (0 to 2147483647)"},
      {{"-b", "1,"},                    "invalid board index ''"},
      {{"-b", ",1"},                    "invalid board index ''"},
      {{"-b", "2-"},                    "invalid board index ''"},
      {{"-b", "1-x"},                   "invalid board index 'x'"},
      {{"-b", "7-5"},                   "empty board range '7-5'"},
      {{"-b", "0-2147483648"},          "board index '2147483648' out of range (0 to 2147483647)"},
      {{"-b", "al"},                    "invalid board index 'al'"},
      {{"--events="},                   "option '--events' requires a file name"},
      {{"--junit", ""},                 "option '--junit' requires a file name"},
      {{"--events-detail=-1"},          "number of detailed events '-1' out of range (0 or more)"},
      {{"--events-detail", "1k"},       "invalid number of detailed events '1k'"},
      {{"-r", "8"},                     "range code '8' out of range (0 to 7)"},
      {{"--range=-1"},                  "range code '-1' out of range (0 to 7)"},
      {{"-r", "1.0"},                   "invalid range code '1.0'"},
      {{"-n", "0"},                     "number of cycles '0' out of range (1 or more)"},
      {{"-n", "9223372036854775808"},   "number of cycles '9223372036854775808' out of range (1 or more)"},
      {{"-t", "0"},                     "duration '0' out of range (1s to 8760h)"},
      {{"-t", "-5s"},                   "duration '-5s' out of range (1s to 8760h)"},
      {{"-t", "8761h"},                 "duration '8761h' out of range (1s to 8760h)"},
      {{"-t", "525601m"},               "duration '525601m' out of range (1s to 8760h)"},
      {{"-t", "1d"},                    "invalid duration '1d'"},
      {{"-t", "h"},                     "invalid duration 'h'"},
      {{"-t", "1.5h"},                  "invalid duration '1.5h'"},
      {{"-i", "-1"},                    "interval '-1' out of range (0 to 3600000 ms)"},
      {{"-i", "3600001"},               "interval '3600001' out of range (0 to 3600000 ms)"},
      {{"-i", "100ms"},                 "invalid interval '100ms'"},
      {{"--require-toggling=0x10000"},  "bit mask '0x10000' out of range (0x0000 to 0xFFFF)"},
      {{"--require-toggling=65536"},    "bit mask '65536' out of range (0x0000 to 0xFFFF)"},
      {{"--require-toggling=0x"},       "invalid bit mask '0x'"},
      {{"--require-toggling=FF"},       "invalid bit mask 'FF'"},
      {{"--require-toggling=-1"},       "invalid bit mask '-1'"},
      {{"--require-toggling= 1"},       "invalid bit mask ' 1'"},
      {{"--require-toggling=0x10000000000000000000"}, "bit mask '0x10000000000000000000' out of range (0x0000 to 0xFFFF)"},
      {{"--max-repeats=0"},             "number of repeats '0' out of range (1 or more)"},
      {{"--max-repeats=x"},             "invalid number of repeats 'x'"},
      {{"--fault-replays="},            "option '--fault-replays' requires a folder"},
      {{"--fault-replay-cycles=1001"},  "number of fault replay cycles '1001' out of range (0 to 1000)"},
      {{"--fault-replay-cycles=-1"},    "number of fault replay cycles '-1' out of range (0 to 1000)"},
      {{"--fault-replay-files=x"},      "invalid number of fault replay files 'x'"},
      {{"--max-cycle-time=0"},          "cycle time '0' out of range (1ms to 1h, or off)"},
      {{"--max-cycle-time=-1s"},        "cycle time '-1s' out of range (1ms to 1h, or off)"},
      {{"--max-cycle-time=abc"},        "invalid cycle time 'abc'"},
      {{"--max-cycle-time="},           "invalid cycle time ''"},
      {{"--max-cycle-time=61m"},        "cycle time '61m' out of range (1ms to 1h, or off)"},
      {{"--max-cycle-time=1.5s"},       "invalid cycle time '1.5s'"},
      {{"--max-cycle-time=ms"},         "invalid cycle time 'ms'"},
      {{"--max-frozen-cycles=-3"},      "number of frozen cycles '-3' out of range (0 or more, or off)"},
      {{"--max-frozen-cycles=on"},      "invalid number of frozen cycles 'on'"},
      {{"--min-cycles="},               "invalid number of cycles ''"},
      {{"--min-cycles=0"},              "number of cycles '0' out of range (1 to 1000000000)"},
      {{"--min-cycles=1000000001"},     "number of cycles '1000000001' out of range (1 to 1000000000)"},
      {{"--print-detail=-1"},           "number of printed wrong cycles '-1' out of range (0 or more)"},
      {{"--warnings-fail=1"},           "option '--warnings-fail' doesn't allow an argument"},
      {{"--expect-library=recorded"},   "invalid library kind 'recorded' (maker, simulated or recording)"},
      {{"--expect-library="},           "invalid library kind '' (maker, simulated or recording)"},
      {{"-x"},                          "invalid option -- 'x'"},
      {{"-dx"},                         "invalid option -- 'x'"},
      {{"--foo"},                       "unrecognized option '--foo'"},
      {{"--json=1"},                    "option '--json' doesn't allow an argument"},
      {{"--board"},                     "option '--board' requires an argument"},
      {{"-b"},                          "option requires an argument -- 'b'"},
      {{"extra"},                       "unexpected argument 'extra'"},
      {{"-n", "2", "extra"},            "unexpected argument 'extra'"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // A refusal must report UsageError and not merely leave an error string behind.
    const TParsed parsed = support::ParsedArgs(row.args);
    EXPECT_EQ(parsed.action, TAction::UsageError) << Joined(row.args);
    // The arguments are printed with the message, since many rows share a wording.
    EXPECT_EQ(parsed.error, row.error) << Joined(row.args);
  }
}

// Arguments are taken in order: --help before a bad board wins, and a bad board before --help is
// reported first.
TEST(ParseOptions, HelpAndVersionStopTheParse) {
  struct TRow {
    std::vector<std::string> args;
    // The action alone; options are not compared for these rows.
    TAction action;
  };
  // clang-format off
  const TRow rows[] = {
      {{"--help"},              TAction::Help},
      {{"-h"},                  TAction::Help},
      {{"--help", "-b", "x"},   TAction::Help},
      {{"-b", "x", "--help"},   TAction::UsageError},  // in order, as they come
      {{"--version"},           TAction::Version},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Only the action is checked; the options after --help are not inspected.
    EXPECT_EQ(support::ParsedArgs(row.args).action, row.action) << Joined(row.args);
  }
}

TEST(HelpText, NamesEveryLongOption) {
  // Each long option must appear in its written form, with its argument's placeholder where it
  // takes one.
  const std::string help = cli::HelpText();
  for (const char* name : {"--board=LIST",
                           "--range=CODE",
                           "--differential",
                           "--cycles=N",
                           "--duration=TIME",
                           "--interval=MS",
                           "--samples",
                           "--json",
                           "--no-progress",
                           "--timestamps",
                           "--events=FILE",
                           "--events-detail=N",
                           "--junit=FILE",
                           "--report=FILE",
                           "--metrics-listen=ADDRESS:PORT",
                           "--metrics-file=FILE",
                           "--require-toggling=MASK",
                           "--max-repeats=N",
                           "--fault-replays=DIR",
                           "--fault-replay-cycles=K",
                           "--fault-replay-files=N",
                           "--min-cycles=N",
                           "--max-cycle-time=TIME",
                           "--max-frozen-cycles=N",
                           "--warnings-fail",
                           "--print-detail=N",
                           "--expect-library=KIND",
                           "--help",
                           "--version"}) {
    // The option's name is printed, so a missing one is named in the failure.
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // Checks that some of the long names shown in the help are the spellings the parser accepts.
  for (const char* option : {"--board=1", "--range=1", "--cycles=1", "--duration=1", "--interval=1",
                             "--differential", "--samples", "--json", "--no-progress"}) {
    // Passed alone, each must give a Run and no error.
    EXPECT_EQ(support::ParsedArgs({option}).action, TAction::Run) << option;
  }
}

// The help is written out by hand: its bounds and defaults are the ones the
// parser uses.
TEST(HelpText, StatesTheBoundsAndDefaultsInUse) {
  using std::to_string;
  // Each expected text is built from the parser's own constants, so changing a bound or default
  // without changing the help fails here.
  const std::string help = cli::HelpText();
  // clang-format off
  const std::string texts[] = {
      "code, 0 to " + to_string(acquisition::RangeCount - 1) +
          " (default " + to_string(acquisition::DefaultRangeCode) + ")",
      "(default " + to_string(cli::DefaultIntervalMs) + ")",
      "(default " + to_string(cli::DefaultEventsDetail) + ";",
  };
  // clang-format on
  for (const std::string& text : texts) {
    // The text is printed, showing which bound or default the help no longer states.
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
