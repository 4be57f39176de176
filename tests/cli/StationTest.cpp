/*
 * Reads a TOML station file with ParseStation into a name, an operator, run-wide limits and
 * per-slot tables keyed by board index. The result is either the station or an error of the form
 * "file:line: message". StationSlotsError checks the slots against the boards the library reports.
 * ApplyStationLimits fills the options from the station wherever the command line gave no value
 * and returns the slots. ApplyLimits then lays one slot's limits over a board's data, which was
 * first seeded from those options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"
#include "ParsedArgs.h"
#include "Station.h"

using cli::ParseStation;
using cli::TStation;

namespace {

constexpr const char* Complete = R"(# station A of the burn-in rack
name = "Rack A"
operator = "J. Doe"

[limits]
require-toggling = 0x00FF
max-repeats = 3

[slot.0]
serial = "2291-0041"
part = "FD-100"
lot = "42"

[slot.2]
serial = "2291-0042"
lot = "42"
limits = { max-repeats = 5 }
)";

TEST(Station, ReadsTheNameOperatorSlotsAndLimits) {
  // The host name is the fallback station name.
  const cli::TStationRead read = ParseStation("st.toml", Complete, "host1");
  ASSERT_FALSE(read.error) << *read.error;
  const TStation& s = read.station;
  EXPECT_EQ(s.name, "Rack A");
  EXPECT_EQ(s.operatorName, "J. Doe");
  EXPECT_EQ(s.limits.requireToggling, 0x00FF);
  EXPECT_EQ(s.limits.maxRepeats, 3);
  // Slots are keyed by board index, so only 0 and 2 exist here.
  ASSERT_EQ(s.slots.size(), 2U);
  EXPECT_EQ(s.slots.at(0).serial, "2291-0041");
  EXPECT_EQ(s.slots.at(0).part, "FD-100");
  EXPECT_EQ(s.slots.at(0).lot, "42");
  // A slot without a limits table gets the default limits.
  EXPECT_EQ(s.slots.at(0).limits, cli::TBoardLimits{});
  EXPECT_EQ(s.slots.at(2).serial, "2291-0042");
  EXPECT_FALSE(s.slots.at(2).part);
  EXPECT_EQ(s.slots.at(2).limits.maxRepeats, 5);
  EXPECT_EQ(s.slots.at(2).line, 14);
}

TEST(Station, WithoutANameIsTheHostsAndWithoutSlotsTestsAsToday) {
  const cli::TStationRead read = ParseStation("st.toml", "operator = \"x\"\n", "host1");
  ASSERT_FALSE(read.error) << *read.error;
  EXPECT_EQ(read.station.name, "host1");
  EXPECT_TRUE(read.station.slots.empty());
}

// Parser errors pass through with the file and line in front. The checks of this code enforce
// these rules: slot indexes are plain decimals from 0 to 1023 with no leading zero, serials are
// unique (the second slot's line is reported), require-toggling runs from 0 to 0xFFFF, max-repeats
// is 1 or more, min-cycles runs from 1 to 1000000000, and max-cycle-time is a string from 1ms to
// 1h or "off".
TEST(Station, BadInputIsFileLineAndWhatIsWrong) {
  struct TRow {
    std::string text;
    std::string error;
  };
  // clang-format off
  const TRow rows[] = {
    {"name = \"a\"\nname = \"b\"\n",                 "st.toml:2: Error while parsing key-value pair: cannot redefine existing string 'name'"},
    {"name = \"a\"\n[slot.1]\nserial = \n",          "st.toml:3: Error while parsing key-value pair: expected value, saw '\\n'"},
    {"nmae = \"a\"\n",                               "st.toml:1: unknown key \"nmae\""},
    {"[slot.1]\nserial = \"a\"\ncolour = \"red\"\n", "st.toml:3: unknown key \"colour\" in slot 1"},
    {"[limits]\nmax-repeat = 3\n",                   "st.toml:2: unknown limit \"max-repeat\""},
    {"[limits]\nmax-repeats = 0\n",                  "st.toml:2: max-repeats 0 out of range (1 or more)"},
    {"[limits]\nmax-repeats = \"3\"\n",              "st.toml:2: max-repeats must be an integer, 1 or more"},
    {"[limits]\nrequire-toggling = 0x10000\n",       "st.toml:2: require-toggling 65536 out of range (0x0000 to 0xFFFF)"},
    {"[slot.3.limits]\nrequire-toggling = -1\n",     "st.toml:2: require-toggling -1 out of range (0x0000 to 0xFFFF)"},
    {"[slot.1]\nserial = \"A\"\n[slot.4]\nserial = \"A\"\n",
                                                     "st.toml:3: serial \"A\" is on slots 1 and 4"},
    {"[slot.x]\nserial = \"A\"\n",                   "st.toml:1: slot \"x\" is not a board index (0 to 1023)"},
    {"[slot.01]\nserial = \"A\"\n",                  "st.toml:1: slot \"01\" is not a board index (0 to 1023)"},
    {"[slot.1024]\nserial = \"A\"\n",                "st.toml:1: slot \"1024\" is not a board index (0 to 1023)"},
    {"[slot.1]\nserial = 42\n",                      "st.toml:2: serial must be a non-empty string without control characters"},
    {"[slot.1]\nlot = \"\"\n",                       "st.toml:2: lot must be a non-empty string without control characters"},
    {"name = \"a\\nb\"\n",                           "st.toml:1: name must be a non-empty string without control characters"},
    {"slot = 3\n",                                   "st.toml:1: slot must be a table of slots by board index ([slot.0])"},
    {"[slot]\n2 = \"x\"\n",                          "st.toml:2: slot 2 must be a table"},
    {"[limits]\nmax-cycle-time = 2\n",               "st.toml:2: max-cycle-time must be a string such as \"500ms\", \"1s\" or \"off\""},
    {"[limits]\nmax-cycle-time = \"abc\"\n",           "st.toml:2: max-cycle-time invalid cycle time 'abc'"},
    {"[limits]\nmax-cycle-time = \"0s\"\n",            "st.toml:2: max-cycle-time cycle time '0s' out of range (1ms to 1h, or off)"},
    {"[limits]\nmax-frozen-cycles = -3\n",           "st.toml:2: max-frozen-cycles -3 out of range (0 or more, or \"off\")"},
    {"[limits]\nmax-frozen-cycles = \"of\"\n",         "st.toml:2: max-frozen-cycles must be an integer, 0 or more, or \"off\""},
    {"[limits]\nmin-cycles = 0\n",                   "st.toml:2: min-cycles 0 out of range (1 to 1000000000)"},
    {"[slot.2.limits]\nmin-cycles = 1000000001\n",   "st.toml:2: min-cycles 1000000001 out of range (1 to 1000000000)"},
    {"[limits]\nwarnings-fail = 1\n",                "st.toml:2: warnings-fail must be true or false"},
    {"expect-library = \"recorded\"\n",              "st.toml:1: expect-library \"recorded\" is not a library kind (maker, simulated or recording)"},
    {"expect-library = 1\n",                         "st.toml:1: expect-library must be a non-empty string without control characters"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::TStationRead read = ParseStation("st.toml", row.text, "host1");
    ASSERT_TRUE(read.error) << row.text;
    EXPECT_EQ(*read.error, row.error) << row.text;
  }
}

TEST(Station, NamesASlotTheLibraryDoesNotReport) {
  const cli::TStationRead read = ParseStation("st.toml", Complete, "host1");
  ASSERT_FALSE(read.error);
  EXPECT_FALSE(cli::StationSlotsError("st.toml", read.station, 2));
  EXPECT_EQ(cli::StationSlotsError("st.toml", read.station, 1),
            "st.toml:14: slot 2: the board library does not report it (it reports boards 0 to 1)");
  EXPECT_EQ(cli::StationSlotsError("st.toml", read.station, -1),
            "st.toml:9: slot 0: the board library does not report it (it reports no boards)");
}

// A limit given on the command line beats both the station and every slot: --max-repeats=9 turns
// slot 2's 5 into 9. A limit not given keeps the station's value and the slot's own value.
TEST(Station, TheCommandLineWinsOverTheStationAndItsSlots) {
  const TStation station = ParseStation("st.toml", Complete, "host1").station;
  struct TRow {
    std::vector<std::string> args;
    uint16_t toggling;
    std::optional<int64_t> repeats;
    std::optional<int64_t> slot2Repeats;  // after the run's, the slot's
  };
  // clang-format off
  const TRow rows[] = {
    {{},                                            0x00FF, 3,            5},
    {{"--max-repeats=9"},                           0x00FF, 9,            9},
    {{"--require-toggling=0"},                      0x0000, 3,            5},
    {{"--require-toggling=0x1", "--max-repeats=1"}, 0x0001, 1,            1},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // givenLimits records which limits came from the command line, and ApplyStationLimits leaves
    // those alone.
    const cli::TParsed parsed = support::ParsedArgs(row.args);
    cli::TOptions options = parsed.options;
    const auto slots = cli::ApplyStationLimits(station, options, parsed.givenLimits);
    EXPECT_EQ(options.requireToggling, row.toggling);
    EXPECT_EQ(options.maxRepeats, row.repeats);
    // The board's data is seeded from the merged options, and the slot's limits are then applied
    // on top.
    cli::TBoardData data;
    data.requireToggling = options.requireToggling;
    data.maxRepeats = options.maxRepeats;
    cli::ApplyLimits(slots.at(2).limits, data);
    EXPECT_EQ(data.maxRepeats, row.slot2Repeats);
    EXPECT_EQ(data.requireToggling, row.toggling);
  }
}

// The verdict's other limits and the library's kind: the file's where the
// command line gave none, a slot's over the station's.
TEST(Station, TheCommandLineWinsForEveryLimitAndTheLibraryKind) {
  // Slot 1 turns the cycle time and frozen limits "off", which the rows expect as 0. When the
  // command line gives a limit, it replaces slot 1's value even against "off" or false:
  // --max-frozen-cycles=9 gives 9, and --warnings-fail gives true.
  constexpr const char* Text = R"(expect-library = "simulated"
[limits]
max-cycle-time = "250ms"
max-frozen-cycles = 7
min-cycles = 20
warnings-fail = true
[slot.1.limits]
max-cycle-time = "off"
max-frozen-cycles = "off"
min-cycles = 3
warnings-fail = false
)";
  const cli::TStationRead read = ParseStation("st.toml", Text, "host1");
  ASSERT_FALSE(read.error) << *read.error;
  struct TRow {
    std::vector<std::string> args;
    int64_t cycleMs;  // the run's; then slot 1's
    int64_t frozen;
    int64_t minCycles;
    bool warningsFail;
    std::string library;
    int64_t slot1CycleMs;
    int64_t slot1Frozen;
    int64_t slot1MinCycles;
    bool slot1WarningsFail;
  };
  // clang-format off
  const TRow rows[] = {
    {{},                             250,  7,  20, true,  "simulated", 0,    0,  3,  false},
    {{"--max-cycle-time=2s"},        2000, 7,  20, true,  "simulated", 2000, 0,  3,  false},
    {{"--max-frozen-cycles=off"},    250,  0,  20, true,  "simulated", 0,    0,  3,  false},
    {{"--max-frozen-cycles=9"},      250,  9,  20, true,  "simulated", 0,    9,  3,  false},
    {{"--min-cycles=100"},           250,  7,  100, true, "simulated", 0,    0,  100, false},
    {{"--warnings-fail"},            250,  7,  20, true,  "simulated", 0,    0,  3,  true},
    {{"--expect-library=maker"},     250,  7,  20, true,  "maker",     0,    0,  3,  false},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const cli::TParsed parsed = support::ParsedArgs(row.args);
    // The options are used only when parsing leads to a run.
    ASSERT_EQ(parsed.action, cli::TAction::Run) << parsed.error;
    cli::TOptions options = parsed.options;
    const auto slots = cli::ApplyStationLimits(read.station, options, parsed.givenLimits);
    const std::string what = row.args.empty() ? "no option" : row.args[0];
    EXPECT_EQ(options.maxCycleMs, row.cycleMs) << what;
    EXPECT_EQ(options.maxFrozenCycles, row.frozen) << what;
    EXPECT_EQ(options.minCycles, row.minCycles) << what;
    EXPECT_EQ(options.warningsFail, row.warningsFail) << what;
    EXPECT_EQ(options.expectLibrary, row.library) << what;
    cli::TBoardData data;
    // The options hold milliseconds and the board data holds nanoseconds, so 250 ms becomes
    // 250000000 ns.
    data.maxCycleNs = options.maxCycleMs * 1'000'000;
    data.maxFrozenCycles = options.maxFrozenCycles;
    data.minCycles = options.minCycles;
    data.warningsFail = options.warningsFail;
    cli::ApplyLimits(slots.at(1).limits, data);
    EXPECT_EQ(data.maxCycleNs, row.slot1CycleMs * 1'000'000) << what;
    EXPECT_EQ(data.maxFrozenCycles, row.slot1Frozen) << what;
    EXPECT_EQ(data.minCycles, row.slot1MinCycles) << what;
    EXPECT_EQ(data.warningsFail, row.slot1WarningsFail) << what;
  }
}

}  // namespace
