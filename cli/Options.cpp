/*
 * Turns the command line into TOptions with getopt_long and also supplies the help and version
 * text. Each option's value goes through a small checker that stores the value, or returns a
 * message in the style of getopt's own messages. The first message ends parsing with
 * TAction::UsageError. --help and --version end it at once with their own action. After the loop,
 * leftover operands are refused, and a run with neither a cycle count nor a duration gets one
 * cycle.
 */
#include "Options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "Metrics.h"

namespace cli {

namespace {

// The long-only options start at 256, so their codes never collide with a short option's character
// or with the ':' and '?' that getopt_long returns.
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
  OptStation,
  OptHistory,
  OptHistorySpool
};

// The leading ':' makes getopt_long return ':' for a missing argument and '?' for an unknown
// option. ParseOptions gives each case its own message.
constexpr const char* ShortOptions = ":b:r:dn:t:i:sh";

// getopt_long finds the end of this table by the all-zero entry. Entries with a character code
// share their case with the short option of that letter.
const option LongOptions[] = {
    {"board",            required_argument, nullptr, 'b'               },
    {"range",            required_argument, nullptr, 'r'               },
    {"differential",     no_argument,       nullptr, 'd'               },
    {"cycles",           required_argument, nullptr, 'n'               },
    {"duration",         required_argument, nullptr, 't'               },
    {"interval",         required_argument, nullptr, 'i'               },
    {"samples",          no_argument,       nullptr, 's'               },
    {"json",             no_argument,       nullptr, OptJson           },
    {"no-progress",      no_argument,       nullptr, OptNoProgress     },
    {"timestamps",       no_argument,       nullptr, OptTimestamps     },
    {"events",           required_argument, nullptr, OptEvents         },
    {"events-detail",    required_argument, nullptr, OptEventsDetail   },
    {"junit",            required_argument, nullptr, OptJunit          },
    {"report",           required_argument, nullptr, OptReport         },
    {"metrics-listen",   required_argument, nullptr, OptMetricsListen  },
    {"metrics-file",     required_argument, nullptr, OptMetricsFile    },
    {"require-toggling", required_argument, nullptr, OptRequireToggling},
    {"max-repeats",      required_argument, nullptr, OptMaxRepeats     },
    {"station",          required_argument, nullptr, OptStation        },
    {"history",          required_argument, nullptr, OptHistory        },
    {"history-spool",    required_argument, nullptr, OptHistorySpool   },
    {"help",             no_argument,       nullptr, 'h'               },
    {"version",          no_argument,       nullptr, OptVersion        },
    {nullptr,            0,                 nullptr, 0                 },
};

// Malformed means the text is not a number at all. OutOfRange means it is a number outside [min,
// max], including one too large for strtoll.
enum class TNumber { Ok, Malformed, OutOfRange };

// Decimal digits with an optional sign, nothing else: strtoll alone would
// accept leading blanks and stop silently at the first stray character.
TNumber ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t& value) {
  // strtoll needs a terminated string, and a string_view need not end in '\0'.
  const std::string copy(text);
  const char first = copy.empty() ? '\0' : copy[0];
  // Checking the first character refuses " 5", which strtoll would accept after skipping the
  // blank. Empty text fails here too.
  if (!(first == '-' || first == '+' || (first >= '0' && first <= '9'))) {
    return TNumber::Malformed;
  }
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(copy.c_str(), &end, 10);
  // end at the start catches a bare "-" or "+". A non-zero *end catches trailing text such as "5x"
  // or "5 ".
  if (end == copy.c_str() || *end != '\0') {
    return TNumber::Malformed;
  }
  // On overflow strtoll clamps and sets ERANGE, so "99999999999999999999" is reported as out of
  // range, not as malformed.
  if (errno == ERANGE || parsed < min || parsed > max) {
    return TNumber::OutOfRange;
  }
  // value is written only on Ok. On failure the caller's variable keeps whatever it held before.
  value = parsed;
  return TNumber::Ok;
}

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// On failure returns the message; what: "board index", range: "0 to 7".
std::optional<std::string> Number(const char* text, const char* what, int64_t min, int64_t max,
                                  const std::string& range, int64_t& value) {
  // The caller's variable is filled only on success. The message quotes the text as given.
  switch (ParseInteger(text, min, max, value)) {
    case TNumber::Ok:
      return std::nullopt;
    case TNumber::Malformed:
      return std::string("invalid ") + what + " " + Quoted(text);
    case TNumber::OutOfRange:
      break;
  }
  // For example, Number("9", "range code", 0, 7, "0 to 7", v) returns "range code '9' out of range
  // (0 to 7)".
  return std::string(what) + " " + Quoted(text) + " out of range (" + range + ")";
}

// Whole seconds, minutes or hours: "90", "90s", "15m", "8h".
std::optional<std::string> Duration(const char* text, int64_t& ms) {
  // A bare number means seconds, and a trailing 's' is stripped with the same unit. "s" alone
  // leaves empty digits, which are malformed.
  std::string_view digits(text);
  int64_t unitMs = 1000;
  if (!digits.empty()) {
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
  // The upper bound is MaxDurationMs divided by the unit, so count * unitMs cannot exceed
  // MaxDurationMs or overflow. For "15m", unitMs is 60000 and count is 15, giving 900000 ms. A
  // zero count is out of range.
  switch (ParseInteger(digits, 1, MaxDurationMs / unitMs, count)) {
    case TNumber::Ok:
      ms = count * unitMs;
      return std::nullopt;
    case TNumber::Malformed:
      return "invalid duration " + Quoted(text);
    case TNumber::OutOfRange:
      break;
  }
  return "duration " + Quoted(text) + " out of range (1s to 8760h)";
}

// "0,2,5-7", "all", or a mix; every item adds to the boards.
std::optional<std::string> BoardList(const char* text, TOptions& o) {
  // Each comma-separated item is handled in turn. An empty item, such as the second one in "0," or
  // the one in "", fails as "invalid board index ''".
  const std::string_view list(text);
  size_t begin = 0;
  for (;;) {
    // find gives npos on the last item, and min maps that to the list's end. The last item is then
    // cut like the others, and the loop ends after it.
    const size_t comma = std::min(list.find(',', begin), list.size());
    const std::string_view item = list.substr(begin, comma - begin);
    if (item == "all") {
      o.allBoards = true;
    } else {
      // The search for the dash starts at position 1, so a leading '-' stays with the first
      // number. "-3" is then reported as out of range, not as a range with an empty start. For
      // "5-7" the dash is at 1, giving first 5 and last 7.
      const size_t dash = item.find('-', 1);
      const std::string_view firstText = item.substr(0, dash);
      int64_t first = 0;
      int64_t last = 0;
      // Indices are limited to 0 through INT32_MAX, so the casts to int32_t below keep the value.
      if (auto error = Number(std::string(firstText).c_str(), "board index", 0, INT32_MAX,
                              "0 to 2147483647", first)) {
        return error;
      }
      last = first;
      if (dash != std::string_view::npos) {
        if (auto error = Number(std::string(item.substr(dash + 1)).c_str(), "board index", 0,
                                INT32_MAX, "0 to 2147483647", last)) {
          return error;
        }
        // A reversed range such as "7-5" is refused. "5-5" stands for the single board 5.
        if (last < first) {
          return "empty board range " + Quoted(item);
        }
      }
      // Ranges are stored as given. Duplicates and overlaps such as "1,0-3" are not merged here,
      // and "all" sets its flag beside any listed ranges.
      o.boards.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last)});
    }
    if (comma == list.size()) {
      return std::nullopt;
    }
    begin = comma + 1;
  }
}

// 0x0000 to 0xFFFF, in hexadecimal after 0x or in decimal.
std::optional<std::string> Mask(const char* text, uint16_t& mask) {
  // Unlike ParseInteger, no sign is accepted, and hexadecimal needs the 0x or 0X prefix.
  std::string_view digits(text);
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    // "0x" alone leaves no digits and is refused just below as an invalid bit mask.
    digits.remove_prefix(2);
    base = 16;
  }
  const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
    return (c >= '0' && c <= '9') ||
           (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  });
  if (!valid) {
    return "invalid bit mask " + Quoted(text);
  }
  // Leading zeros are dropped, keeping one digit, so "0x0000FFFF" passes the five-digit test below
  // and "0000" still parses as 0.
  while (digits.size() > 1 && digits.front() == '0') {
    digits.remove_prefix(1);
  }
  // Past five digits, beyond 0xFFFF in either base; strtoull never overflows.
  const unsigned long long value =
      digits.size() > 5 ? ULLONG_MAX : std::strtoull(std::string(digits).c_str(), nullptr, base);
  // For example, "0x10000" is 65536 and out of range, while "65535" and "0xFFFF" both give 0xFFFF.
  if (value > 0xFFFF) {
    return "bit mask " + Quoted(text) + " out of range (0x0000 to 0xFFFF)";
  }
  mask = static_cast<uint16_t>(value);
  return std::nullopt;
}

// "--events=" passes an empty argument, which would name no file, so it is refused with getopt's
// wording.
std::optional<std::string> Path(const char* text, const char* option, std::string& path) {
  if (*text == '\0') {
    return std::string("option '--") + option + "' requires a file name";
  }
  path = text;
  return std::nullopt;
}

}  // namespace

// The parser's global state is reset on each call. TParsed is returned by value, with options
// filled in up to the point where parsing stopped.
TParsed ParseOptions(int argc, char* argv[]) {
  TParsed parsed;
  TOptions& o = parsed.options;
  // Every usage error goes through this lambda, which records the action and the message and
  // returns the result built so far.
  const auto fail = [&](std::string message) {
    parsed.action = TAction::UsageError;
    parsed.error = std::move(message);
    return parsed;
  };

  // The first --board clears the boards TOptions started with. Each later one appends, so "-b 0 -b
  // 3" selects 0 and 3.
  bool boardGiven = false;
  optind = 0;  // GNU: a full restart, so the parser can run more than once
  opterr = 0;  // messages of our own, in our own words
  for (;;) {
    const int c = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
    if (c == -1) {
      break;
    }
    std::optional<std::string> error;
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
        // The upper bound follows acquisition::RangeCount. The range text in the message is a
        // fixed "0 to 7".
        error = Number(optarg, "range code", 0, acquisition::RangeCount - 1, "0 to 7", value);
        o.rangeCode = static_cast<int32_t>(value);
        break;
      case 'd':
        o.differential = true;
        break;
      case 'n':
        error = Number(optarg, "number of cycles", 1, INT64_MAX, "1 or more", value);
        o.cycles = value;
        break;
      case 't':
        error = Duration(optarg, value);
        o.durationMs = value;
        break;
      case 'i':
        error = Number(optarg, "interval", 0, MaxIntervalMs, "0 to 3600000 ms", value);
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
        error = Number(optarg, "number of detailed events", 0, INT64_MAX, "0 or more", value);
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
        // This records that the limit was given on the command line. The name is added again each
        // time the option is repeated.
        parsed.givenLimits.emplace_back("require-toggling");
        break;
      case OptMaxRepeats:
        error = Number(optarg, "number of repeats", 1, INT64_MAX, "1 or more", value);
        o.maxRepeats = value;
        parsed.givenLimits.emplace_back("max-repeats");
        break;
      case OptMetricsListen:
        // The address is only checked here for its form. The text itself is what is stored.
        error = ParseListenAddress(optarg).error;
        o.metricsListen = optarg;
        break;
      case OptMetricsFile:
        error = Path(optarg, "metrics-file", o.metricsPath);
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
      case 'h':
        // Help and version return at once: later options, and errors in them, are never examined.
        parsed.action = TAction::Help;
        return parsed;
      case OptVersion:
        parsed.action = TAction::Version;
        return parsed;
      case ':':
        // argv[optind - 1] is the option that lacked its argument. A long option is quoted whole,
        // and a short one is named by optopt.
        if (std::string_view(argv[optind - 1]).starts_with("--")) {
          return fail("option " + Quoted(argv[optind - 1]) + " requires an argument");
        }
        return fail(std::string("option requires an argument -- '") + static_cast<char>(optopt) +
                    "'");
      // getopt_long returns '?' both for an unknown option and for a long option given an argument
      // it does not take.
      default: {
        const std::string_view arg = argv[optind - 1];
        if (!arg.starts_with("--")) {
          return fail(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
        }
        // getopt_long names a known long option in optopt, an unknown one with 0.
        if (optopt != 0) {
          // The text after '=' is dropped, so "--json=1" gives "option '--json' doesn't allow an
          // argument".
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
  // GNU getopt_long moves operands behind the options, so anything left from optind on is an
  // operand, and the first one is reported.
  if (optind < argc) {
    return fail("unexpected argument " + Quoted(argv[optind]));
  }
  // When both -n and -t are given, both are kept; the help text says the first limit reached ends
  // the run.
  if (!o.cycles && !o.durationMs) {
    o.cycles = 1;
  }
  return parsed;
}

// The default run of one cycle is not listed among the options; it is stated beside -t.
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
                         of MASK (0x0000 to 0xFFFF) never changed in the run
      --max-repeats=N    fail a board with a channel that gave one word in
                         more than N right-count cycles in a row
      --metrics-listen=ADDRESS:PORT
                         serve the run's metrics for Prometheus on GET
                         /metrics at a numeric address: 127.0.0.1:9464,
                         [::1]:9464, or 0.0.0.0:9464 for every interface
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

Each of --events, --junit and --report needs a file of its own; all three
are checked and started before any board is set up.

Exit status:
  0    every cycle's count and words were right
  1    a board failed: a wrong count, a wrong range code, stuck bits or
       frozen words (with the options above), or no answer
  2    usage error, a board the library does not report, or an --events,
       --junit, --report or --metrics-file file that cannot be written or is
       named twice, or a --metrics-listen address that cannot be listened on;
       no board set up
  3    output could not be written (standard output, standard error or a
       file); the run stopped at once
  130  stopped by SIGINT, every board right so far
  143  stopped by SIGTERM, every board right so far

A stopped run's JUnit file and report say so, with what was done of what
was planned: never a pass.

Report bugs to <)" +
         std::string(BugReportAddress) + ">.\n";
}

std::string VersionText() {
  // CHECK_VERSION must be a string literal macro defined at build time, since it is concatenated
  // directly.
  return std::string(ProgramName) + " " + CHECK_VERSION + "\n" +
         "Copyright (C) 2026 The FIFO depth test developers.\n"
         "License MIT: <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace cli
