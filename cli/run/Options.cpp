/*
 * Turns the command line into TOptions with getopt_long and checks every value as it is read, so a
 * bad one is a usage error before anything runs. Short and long options meet in one switch. Each
 * case parses its argument through helpers that return a message or nothing, and the first message
 * ends the parse as TAction::UsageError. Help and version return at once, and arguments left after
 * the options are refused. The help and version texts are built here as well.
 */
#include "Options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <fmt/core.h>

#include "ListenAddress.h"
#include "QuotedName.h"

namespace cli {

namespace {

// Starting at 256 keeps these codes apart from every short option letter, which getopt_long
// returns as the character itself.
enum : int {
  OptJson = 256,
  OptNoProgress,
  OptVersion,
  OptTimestamps,
  OptEvents,
  OptEventsDetail,
  OptJunit,
  OptReport,
  OptRequireToggling,
  OptMaxRepeats,
  OptMetricsListen,
  OptMetricsFile,
  OptFaultReplays,
  OptFaultReplayCycles,
  OptFaultReplayFiles,
  OptMaxCycleTime,
  OptMaxFrozenCycles,
  OptMinCycles,
  OptWarningsFail,
  OptPrintDetail,
  OptExpectLibrary,
  OptStation,
  OptHistory,
  OptHistorySpool
};

// The leading ':' makes getopt_long return ':' for a missing argument and '?' for an unknown
// option, so the switch can tell the two apart. A letter followed by ':' takes an argument.
constexpr const char* ShortOptions = ":b:r:dn:t:i:sh";

// The last field of each entry is the value getopt_long returns for that option, and it must match
// a case in ParseOptions. The all-null entry marks the end of the table.
const option LongOptions[] = {
    {"board",               required_argument, nullptr, 'b'                 },
    {"range",               required_argument, nullptr, 'r'                 },
    {"differential",        no_argument,       nullptr, 'd'                 },
    {"cycles",              required_argument, nullptr, 'n'                 },
    {"duration",            required_argument, nullptr, 't'                 },
    {"interval",            required_argument, nullptr, 'i'                 },
    {"samples",             no_argument,       nullptr, 's'                 },
    {"json",                no_argument,       nullptr, OptJson             },
    {"no-progress",         no_argument,       nullptr, OptNoProgress       },
    {"timestamps",          no_argument,       nullptr, OptTimestamps       },
    {"events",              required_argument, nullptr, OptEvents           },
    {"events-detail",       required_argument, nullptr, OptEventsDetail     },
    {"junit",               required_argument, nullptr, OptJunit            },
    {"report",              required_argument, nullptr, OptReport           },
    {"metrics-listen",      required_argument, nullptr, OptMetricsListen    },
    {"metrics-file",        required_argument, nullptr, OptMetricsFile      },
    {"require-toggling",    required_argument, nullptr, OptRequireToggling  },
    {"max-repeats",         required_argument, nullptr, OptMaxRepeats       },
    {"max-cycle-time",      required_argument, nullptr, OptMaxCycleTime     },
    {"max-frozen-cycles",   required_argument, nullptr, OptMaxFrozenCycles  },
    {"min-cycles",          required_argument, nullptr, OptMinCycles        },
    {"warnings-fail",       no_argument,       nullptr, OptWarningsFail     },
    {"print-detail",        required_argument, nullptr, OptPrintDetail      },
    {"expect-library",      required_argument, nullptr, OptExpectLibrary    },
    {"fault-replays",       required_argument, nullptr, OptFaultReplays     },
    {"fault-replay-cycles", required_argument, nullptr, OptFaultReplayCycles},
    {"fault-replay-files",  required_argument, nullptr, OptFaultReplayFiles },
    {"station",             required_argument, nullptr, OptStation          },
    {"history",             required_argument, nullptr, OptHistory          },
    {"history-spool",       required_argument, nullptr, OptHistorySpool     },
    {"help",                no_argument,       nullptr, 'h'                 },
    {"version",             no_argument,       nullptr, OptVersion          },
    {nullptr,               0,                 nullptr, 0                   },
};

// Malformed: not a plain integer. OutOfRange: a plain integer outside the bounds, or one too large
// for long long.
enum class TNumber { Ok, Malformed, OutOfRange };

// Decimal digits with an optional sign, nothing else: strtoll alone would
// accept leading blanks and stop silently at the first stray character.
TNumber ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t& value) {
  // strtoll needs a terminated string, and a string_view need not end in '\0'.
  const std::string copy(text);
  const char first = copy.empty() ? '\0' : copy[0];
  if (!(first == '-' || first == '+' || (first >= '0' && first <= '9'))) {
    return TNumber::Malformed;
  }
  // Cleared so that an ERANGE seen afterwards can only come from this call.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(copy.c_str(), &end, 10);
  // end at the start catches a lone "-" or "+"; a nonzero *end catches trailing text such as "12x"
  // or "5 ".
  if (end == copy.c_str() || *end != '\0') {
    return TNumber::Malformed;
  }
  // On overflow strtoll clamps to LLONG_MAX or LLONG_MIN and sets ERANGE. That is reported as out
  // of range, so "99999999999999999999" reads as too large, not as invalid.
  if (errno == ERANGE || parsed < min || parsed > max) {
    return TNumber::OutOfRange;
  }
  // value is written only on success; a failed parse leaves the caller's variable as it was.
  value = parsed;
  return TNumber::Ok;
}

// What the user gave, as file names are quoted: a control character in it
// never reaches the terminal raw.
std::string Quoted(std::string_view text) {
  return common::QuotedName(text);
}

// Nothing for a number that parsed; otherwise the message, naming what the
// number is for ("board index") and its range ("0 to 7").
std::optional<std::string> NumberError(TNumber parsed, const char* text, const char* what,
                                       const std::string& range) {
  // OutOfRange leaves the switch by break, so its message is built after it. Ok and Malformed
  // return from inside.
  switch (parsed) {
    case TNumber::Ok:
      return std::nullopt;
    case TNumber::Malformed:
      return std::string("invalid ") + what + " " + Quoted(text);
    case TNumber::OutOfRange:
      break;
  }
  return std::string(what) + " " + Quoted(text) + " out of range (" + range + ")";
}

// On failure returns the message; what: "board index", range: "0 to 7".
std::optional<std::string> Number(const char* text, const char* what, int64_t min, int64_t max,
                                  const std::string& range, int64_t& value) {
  // Converts the text first and then turns the outcome into the message, if any.
  return NumberError(ParseInteger(text, min, max, value), text, what, range);
}

// The same with the range's text made from the bounds themselves: "0 to 7",
// "0 to 3600000 ms" with a unit, "1 or more" without an upper bound.
std::optional<std::string> Number(const char* text, const char* what, int64_t min, int64_t max,
                                  int64_t& value, std::string_view unit = {}) {
  // With min 1 and max INT64_MAX this gives "1 or more". With min 0, a finite max and unit " ms"
  // it gives "0 to <max> ms". The unit is never shown in the "or more" form.
  const std::string range =
      max == INT64_MAX ? fmt::format("{} or more", min) : fmt::format("{} to {}{}", min, max, unit);
  return Number(text, what, min, max, range, value);
}

// A whole number of a unit: seconds bare or with `s`, minutes with `m`,
// hours with `h`, and where milliseconds are taken, milliseconds with `ms`;
// from one of the unit to maxMs.
TNumber TimeWithUnit(std::string_view text, bool milliseconds, int64_t maxMs, int64_t& ms) {
  // Worked example: "15m" leaves digits "15" and unitMs 60000, so ms becomes 900000. A bare "90"
  // keeps the default of seconds.
  std::string_view digits = text;
  int64_t unitMs = 1000;
  // "ms" is tested before the single letters. Otherwise "500ms" would lose its 's' and leave
  // "500m", which is malformed. Where milliseconds are not taken, that is what happens, so "500ms"
  // is refused as invalid.
  if (milliseconds && digits.ends_with("ms")) {
    unitMs = 1;
    digits.remove_suffix(2);
  } else if (!digits.empty()) {
    switch (digits.back()) {
      case 's':
        digits.remove_suffix(1);
        break;
      case 'm':
        unitMs = 60'000;
        digits.remove_suffix(1);
        break;
      case 'h':
        unitMs = 3'600'000;
        digits.remove_suffix(1);
        break;
      default:
        break;
    }
  }
  int64_t count = 0;
  // The bound is counted in the unit: maxMs / unitMs floors, so count * unitMs never exceeds maxMs
  // and cannot overflow. The lower bound 1 refuses "0s", "0m" and negative counts as out of range.
  const TNumber parsed = ParseInteger(digits, 1, maxMs / unitMs, count);
  if (parsed == TNumber::Ok) {
    ms = count * unitMs;
  }
  return parsed;
}

// Whole seconds, minutes or hours: "90", "90s", "15m", "8h".
std::optional<std::string> Duration(const char* text, int64_t& ms) {
  // Milliseconds are not accepted for a duration, and the range text gives the upper bound in
  // whole hours.
  return NumberError(TimeWithUnit(text, false, MaxDurationMs, ms), text, "duration",
                     fmt::format("1s to {}h", MaxDurationMs / 3'600'000));
}

// "0,2,5-7", "all", or a mix; every item adds to the boards.
std::optional<std::string> BoardList(const char* text, TOptions& o) {
  // Each comma-separated item is "all", one index or "FIRST-LAST". An empty item, such as the
  // middle of "0,,1" or the end of "0,", reaches Number as empty text and is refused as an invalid
  // board index.
  const std::string_view list(text);
  size_t begin = 0;
  for (;;) {
    // npos becomes the end of the text, so the last item, which has no comma after it, is taken
    // whole.
    const size_t comma = std::min(list.find(',', begin), list.size());
    const std::string_view item = list.substr(begin, comma - begin);
    if (item == "all") {
      o.allBoards = true;
    } else {
      // The dash search starts at 1, so a leading '-' is read as the sign of the first number and
      // not as a range dash. "-1" is then refused as out of range, not as an empty range.
      const size_t dash = item.find('-', 1);
      const std::string_view firstText = item.substr(0, dash);
      int64_t first = 0;
      int64_t last = 0;
      // Number takes a C string, so each part is copied into a std::string first.
      if (auto error = Number(std::string(firstText).c_str(), "board index", 0, INT32_MAX, first)) {
        return error;
      }
      last = first;
      if (dash != std::string_view::npos) {
        if (auto error = Number(std::string(item.substr(dash + 1)).c_str(), "board index", 0,
                                INT32_MAX, last)) {
          return error;
        }
        // "7-5" is refused, while "5-5" names one board.
        if (last < first) {
          return "empty board range " + Quoted(item);
        }
      }
      // Ranges are kept as pairs, not expanded. Repeated or overlapping items are stored as given,
      // and "all" only sets the flag beside them.
      o.boards.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last)});
    }
    // The item just handled had no comma after it, so the list is complete.
    if (comma == list.size()) {
      return std::nullopt;
    }
    begin = comma + 1;
  }
}

// 0x0000 to 0xFFFF, in hexadecimal after 0x or in decimal.
std::optional<std::string> Mask(const char* text, uint16_t& mask) {
  constexpr unsigned long long MaxMask = std::numeric_limits<uint16_t>::max();
  std::string_view digits(text);
  int base = 10;
  // Only the 0x or 0X prefix switches to base 16; anything else is decimal, so "FF" without the
  // prefix is invalid.
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  // Checks every remaining character against the chosen base. Signs, blanks and a bare "0x" with
  // no digits are all refused here.
  const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
    return (c >= '0' && c <= '9') ||
           (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  });
  if (!valid) {
    return "invalid bit mask " + Quoted(text);
  }
  // Leading zeros are dropped, keeping at least one digit, so the length test below counts only
  // significant digits. "0x000000FF" is still accepted, and "0" stays "0".
  while (digits.size() > 1 && digits.front() == '0') {
    digits.remove_prefix(1);
  }
  // Past five digits, beyond 0xFFFF in either base; strtoull never overflows.
  const unsigned long long value =
      digits.size() > 5 ? ULLONG_MAX : std::strtoull(std::string(digits).c_str(), nullptr, base);
  // Five digits can still go too far: decimal "70000" and hex "10000" (65536) both land here.
  if (value > MaxMask) {
    return fmt::format("bit mask {} out of range (0x{:04X} to 0x{:04X})", Quoted(text), 0, MaxMask);
  }
  mask = static_cast<uint16_t>(value);
  return std::nullopt;
}

// Only an empty name is refused here. The name is otherwise stored as given, without any check on
// the file.
std::optional<std::string> Path(const char* text, const char* option, std::string& path) {
  if (*text == '\0') {
    return std::string("option '--") + option + "' requires a file name";
  }
  path = text;
  return std::nullopt;
}

}  // namespace

// "off" gives 0, the value the limit uses for "not judged". Any other text is a time that may also
// be given in milliseconds, e.g. "500ms" gives 500.
std::optional<std::string> ParseCycleTime(const char* text, int64_t& ms) {
  if (std::string_view(text) == "off") {
    ms = 0;
    return std::nullopt;
  }
  return NumberError(TimeWithUnit(text, true, MaxCycleLimitMs, ms), text, "cycle time",
                     "1ms to 1h, or off");
}

// Returns at the first error, and on help or version. Otherwise it returns the options with action
// left as TParsed's own default.
TParsed ParseOptions(int argc, char* argv[]) {
  TParsed parsed;
  TOptions& o = parsed.options;
  const auto fail = [&](std::string message) {
    parsed.action = TAction::UsageError;
    parsed.error = std::move(message);
    return parsed;
  };

  // The first --board clears whatever list TOptions starts with, so it replaces the default; each
  // later --board adds to the list.
  bool boardGiven = false;
  optind = 0;  // GNU: a full restart, so the parser can run more than once
  opterr = 0;  // messages of our own, in our own words
  for (;;) {
    const int c = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
    if (c == -1) {
      break;
    }
    std::optional<std::string> error;
    // Each numeric case stores value even when the conversion failed. The error then ends the
    // parse before the field is used.
    int64_t value = 0;
    switch (c) {
      case 'b':
        if (!boardGiven) {
          o.boards.clear();
          boardGiven = true;
        }
        error = BoardList(optarg, o);
        break;
      case 'r':
        // The upper bound comes from acquisition::RangeCount, so the accepted codes follow the
        // count of ranges that library defines.
        error = Number(optarg, "range code", 0, acquisition::RangeCount - 1, value);
        o.rangeCode = static_cast<int32_t>(value);
        break;
      case 'd':
        o.differential = true;
        break;
      case 'n':
        error = Number(optarg, "number of cycles", 1, INT64_MAX, value);
        o.cycles = value;
        break;
      case 't':
        error = Duration(optarg, value);
        o.durationMs = value;
        break;
      case 'i':
        error = Number(optarg, "interval", 0, MaxIntervalMs, value, " ms");
        o.intervalMs = value;
        break;
      case 's':
        o.printSamples = true;
        break;
      case OptJson:
        o.json = true;
        break;
      case OptNoProgress:
        o.progress = false;
        break;
      case OptTimestamps:
        o.timestamps = true;
        break;
      case OptEvents:
        error = Path(optarg, "events", o.eventsPath);
        break;
      case OptEventsDetail:
        error = Number(optarg, "number of detailed events", 0, INT64_MAX, value);
        o.eventsDetail = value;
        break;
      case OptJunit:
        error = Path(optarg, "junit", o.junitPath);
        break;
      case OptReport:
        error = Path(optarg, "report", o.reportPath);
        break;
      case OptRequireToggling:
        error = Mask(optarg, o.requireToggling);
        // Records the limit under its long option name whenever the option appears, including when
        // its value then fails to parse.
        parsed.givenLimits.emplace_back("require-toggling");
        break;
      case OptMaxRepeats:
        error = Number(optarg, "number of repeats", 1, INT64_MAX, value);
        o.maxRepeats = value;
        parsed.givenLimits.emplace_back("max-repeats");
        break;
      case OptMaxCycleTime:
        // Recorded before parsing; the order does not matter, because a failure ends the whole
        // parse.
        parsed.givenLimits.emplace_back("max-cycle-time");
        error = ParseCycleTime(optarg, o.maxCycleMs);
        break;
      case OptMaxFrozenCycles:
        parsed.givenLimits.emplace_back("max-frozen-cycles");
        // "off" and 0 store the same value, 0, meaning frozen readouts are not judged.
        if (std::string_view(optarg) == "off") {
          o.maxFrozenCycles = 0;
          break;
        }
        error = Number(optarg, "number of frozen cycles", 0, INT64_MAX, "0 or more, or off", value);
        o.maxFrozenCycles = value;
        break;
      case OptMinCycles:
        parsed.givenLimits.emplace_back("min-cycles");
        // The range text is written out here and must agree with the bound MaxMinCycles.
        error = Number(optarg, "number of cycles", 1, MaxMinCycles, "1 to 1000000000", value);
        o.minCycles = value;
        break;
      case OptWarningsFail:
        parsed.givenLimits.emplace_back("warnings-fail");
        o.warningsFail = true;
        break;
      case OptPrintDetail:
        error = Number(optarg, "number of printed wrong cycles", 0, INT64_MAX, "0 or more", value);
        o.printDetail = value;
        break;
      case OptExpectLibrary:
        // Only these three kinds are stored. The empty text is refused like any other word, so the
        // empty "any kind" value can only come from the default.
        if (std::string_view(optarg) == "maker" || std::string_view(optarg) == "simulated" ||
            std::string_view(optarg) == "recording") {
          o.expectLibrary = optarg;
        } else {
          error = "invalid library kind " + Quoted(optarg) + " (maker, simulated or recording)";
        }
        break;
      case OptMetricsListen:
        // The address is parsed here only to refuse a bad one early. The option keeps the raw
        // text, not the parsed address.
        error = ParseListenAddress(optarg).error;
        o.metricsListen = optarg;
        break;
      case OptMetricsFile:
        error = Path(optarg, "metrics-file", o.metricsPath);
        break;
      case OptFaultReplays:
        // An empty folder is refused; any other text is stored as given.
        if (*optarg == '\0') {
          error = "option '--fault-replays' requires a folder";
        }
        o.faultReplaysDir = optarg;
        break;
      case OptFaultReplayCycles:
        error = Number(optarg, "number of fault replay cycles", 0, MaxFaultReplayCycles,
                       "0 to " + std::to_string(MaxFaultReplayCycles), value);
        o.faultReplayCycles = value;
        break;
      case OptFaultReplayFiles:
        error = Number(optarg, "number of fault replay files", 0, INT64_MAX, "0 or more", value);
        o.faultReplayFiles = value;
        break;
      case OptStation:
        error = Path(optarg, "station", o.stationPath);
        break;
      case OptHistory:
        error = Path(optarg, "history", o.historyDest);
        break;
      case OptHistorySpool:
        error = Path(optarg, "history-spool", o.historySpool);
        break;
      // Help returns at once, so options after it are not checked: "-h --bogus" shows help. An
      // error in an option before it still wins.
      case 'h':
        parsed.action = TAction::Help;
        return parsed;
      case OptVersion:
        parsed.action = TAction::Version;
        return parsed;
      // Reached because ShortOptions starts with ':'. argv[optind - 1] is the element that lacked
      // its argument, so a long option is quoted as typed ("--board"); a short one is named
      // through optopt.
      case ':':
        if (std::string_view(argv[optind - 1]).starts_with("--")) {
          return fail("option " + Quoted(argv[optind - 1]) + " requires an argument");
        }
        return fail("option requires an argument -- " +
                    Quoted(std::string(1, static_cast<char>(optopt))));
      // Every other return value, including '?' for an unknown option, ends up here.
      default: {
        const std::string_view arg = argv[optind - 1];
        if (!arg.starts_with("--")) {
          return fail("invalid option -- " + Quoted(std::string(1, static_cast<char>(optopt))));
        }
        // getopt_long names a known long option in optopt, an unknown one with 0.
        if (optopt != 0) {
          // A known long option given "=value" that takes none. The name is cut at '=' so the
          // value is not echoed.
          return fail("option " + Quoted(arg.substr(0, arg.find('='))) +
                      " doesn't allow an argument");
        }
        return fail("unrecognized option " + Quoted(arg));
      }
    }
    if (error) {
      return fail(*error);
    }
  }
  // By default GNU getopt_long moves operands after the options it has read, so optind points at
  // the first leftover argument, and any such argument is refused.
  if (optind < argc) {
    return fail("unexpected argument " + Quoted(argv[optind]));
  }
  // Only when neither limit was given. With -t alone, cycles stays unset and time alone ends the
  // run.
  if (!o.cycles && !o.durationMs) {
    o.cycles = 1;
  }
  return parsed;
}

// The whole text is one raw string literal, so its line breaks and indentation print exactly as
// written. Only the bug report address is appended.
std::string HelpText() {
  return R"(Usage: fifo-depth-check [OPTION]...
Runs the FIFO depth test on one board or several and reports whether every
cycle found the FIFO count it expected and words that look right: every word
read must carry the range code commanded; a board whose every read gives
0xFFFFFFFF is reported as not answering.

Options:
  -b, --board=LIST       board indices: a comma list of indices and ranges
                         (0,2,5-7) or all (every board the library reports);
                         a repeated --board adds to the list (default 0)
  -r, --range=CODE       input range code, 0 to 7 (default 1)
  -d, --differential     differential inputs (default single-ended)
  -n, --cycles=N         stop after N cycles of each board
  -t, --duration=TIME    stop once TIME has passed: whole seconds, or with a
                         suffix s, m or h (90, 15m, 8h)
                         (with neither -n nor -t: one cycle; with both: the
                         first limit reached ends the run)
  -i, --interval=MS      start a cycle of each board every MS milliseconds
                         (default 100)
  -s, --samples          print every sample line, not only the log lines
      --json             print the summary as one JSON object
      --no-progress      no progress line on a terminal
      --timestamps       start every line with the UTC time of its cycle
      --events=FILE      append JSON Lines events to FILE, one per start,
                         wrong cycle and end; FILE must be a regular file
      --events-detail=N  log the first N wrong cycles of each board whole,
                         then one summary per board and minute
                         (default 1000; 0: every wrong cycle whole)
      --junit=FILE       write a JUnit XML file at the end of the run (its
                         temporary file is made at the start)
      --report=FILE      keep an HTML report in FILE, rewritten every minute
      --require-toggling=MASK
                         fail a board with a channel on which a sample bit
                         of MASK (0x0000 to 0xFFFF) never changed in the run,
                         once the channel had --min-cycles right-count
                         cycles; recommended: 0x00FF (without it, still
                         bits of 0x00FF warn)
      --max-repeats=N    fail a board with a channel that gave one word in
                         more than N right-count cycles in a row;
                         recommended: 8 (without it, more than 8 warn)
      --min-cycles=N     right-count cycles a channel needs before its still
                         bits are judged: a slow signal moves its low bits
                         only over many cycles (default 100)
      --max-cycle-time=TIME
                         fail a board with a cycle longer than TIME: 500ms,
                         1s, 2m, or off (default 1s); a cycle longer than
                         half of it warns; a cycle during which the process
                         itself was stopped is counted, not judged
      --max-frozen-cycles=N
                         fail a board whose whole readout gave the same
                         words in more than N right-count cycles in a row
                         (default 50; 0 or off: not judged); a readout at
                         the rails is saturated, not frozen
      --warnings-fail    make every warning fail its board (status 1)
      --print-detail=N   print the readings of the first N wrong cycles of
                         each board, then one line a minute of how many were
                         not printed (default 1000; 0: every one)
      --expect-library=KIND
                         refuse to run (status 2, no board reset) unless the
                         board library is of KIND: maker (the board maker's),
                         simulated, or recording (the recording library,
                         of either)
      --fault-replays=DIR
                         keep each board's last cycles in memory and, when
                         a cycle fails (a wrong count, a data fault, no
                         answer), write them with the board's set-up calls
                         to DIR as a recording that replays the fault
                         without the board: STATION-SLOT-BOARD-TIME-cycleN.rec
      --fault-replay-cycles=K
                         cycles kept before the failing one (default 10)
      --fault-replay-files=N
                         files per board and run at most: the first ten
                         faults, then one a minute (default 20)
      --metrics-listen=ADDRESS:PORT
                         serve the run's metrics for Prometheus on GET
                         /metrics at a numeric address: 127.0.0.1:9464,
                         the station's lab address (10.20.0.17:9464), or
                         0.0.0.0:9464 for every interface, or an IPv6
                         address in brackets ([::1]:9464)
      --metrics-file=FILE
                         keep the same metrics in FILE for node_exporter's
                         textfile collector (name it *.prom), rewritten
                         every 5 seconds and at the end
      --station=FILE     the station file (TOML): the station's name and
                         operator, each slot's serial, part and lot, and
                         limits; an option given here wins over the file
      --history=DEST     add the run to a history: an SQLite file or a
                         postgresql:// URL (read it with fifo-depth-history)
      --history-spool=FILE
                         where a run the PostgreSQL server lost is kept
                         until it is sent (default: one per server,
                         $XDG_STATE_HOME/fifo-depth/history-spool-*.sqlite)
  -h, --help             show this help and exit
      --version          show the version and exit

Each of --events, --junit and --report needs a file of its own, never one
the run reads (the program, the board library, the scenario, its recording);
a JUnit file, report or metrics file replaces only a record of its kind. All
are checked and started before any board is set up.

Each board's verdict, the same in every record, is PASS, WARN (passed, with
a finding that fails only with --warnings-fail: still bits, repeated words,
saturated samples, slow cycles), FAIL (a board that never answers
included), STOPPED (right so far when a signal stopped the run) or UNTESTED
(no cycle run, or it could not be tested).

Exit status:
  0    every cycle's count and words were right (warnings alone included)
  1    a board failed: a wrong count, a wrong range code, a stall, a frozen
       board, stuck bits or frozen words (with the options above), or no
       answer
  2    usage error, a board the library does not report, a board library
       that reports a setup error (a scenario or recording that cannot be
       read) or is not of the --expect-library kind, or an --events,
       --junit, --report or --metrics-file file that cannot be written or is
       named twice, a --metrics-listen address that cannot be listened on,
       or a --fault-replays folder that cannot be written; no board set up
  3    output could not be written (standard output, standard error or a
       file); the run stopped at once; or a fault replay could not be
       written (the run went on)
  130  stopped by SIGINT, every board right so far
  143  stopped by SIGTERM, every board right so far
  129, 138, 140, 142
       stopped by SIGHUP, SIGUSR1, SIGUSR2 or SIGALRM, likewise

A stopped run's JUnit file and report say so, with what was done of what
was planned: never a pass.

Report bugs to <)" +
         std::string(BugReportAddress) + ">.\n";
}

// CHECK_VERSION is joined with '+' onto a std::string. The literals after the "\n" are adjacent,
// so the compiler joins them into one.
std::string VersionText() {
  return std::string(ProgramName) + " " + CHECK_VERSION + "\n" +
         "Copyright (C) 2026 The FIFO depth test developers.\n"
         "License MIT: <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace cli
