// fifo-depth-history: reads the history the check writes (--history), on
// SQLite or PostgreSQL: per board, per lot, the Pareto of failures, a page
// for people; merges stores and sends the spool. See cli/README.md.
#include <fmt/compile.h>
#include <fmt/format.h>
#include <getopt.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "AtomicFile.h"
#include "Database.h"
#include "ExistingRecord.h"
#include "HistoryPage.h"
#include "Host.h"
#include "Markup.h"
#include "PathIdentity.h"
#include "Queries.h"
#include "QuotedName.h"
#include "ShellQuoted.h"
#include "Spool.h"
#include "Store.h"

namespace {

// The name every message, the help and the version text begin with.
constexpr const char* Program = "fifo-depth-history";
// Where the station unit keeps each station's store (fifo-depth-check@.service:
// /var/lib/fifo-depth/STATION/history.sqlite); an older one-store station
// has it in the folder itself.
constexpr const char* StateFolder = "/var/lib/fifo-depth";
constexpr const char* DefaultStore = "/var/lib/fifo-depth/history.sqlite";
// Exit statuses as the help text lists them: 2 for usage, 1 for a store that cannot be opened,
// read or written, 3 for output that cannot be written; 0 is done.
constexpr int UsageStatus = 2;
constexpr int StoreStatus = 1;
constexpr int WriteStatus = 3;

// Long-only options take values from 256 up, above any single-byte character, so none can clash
// with a short option such as 'h' that getopt_long returns as the character itself.
enum : int {
  OptJson = 256,
  OptSince,
  OptStation,
  OptLot,
  OptHtml,
  OptInto,
  OptStore,
  OptVersion,
  OptBefore
};

// The table getopt_long walks ends at the all-null entry; each long option returns the value in
// its fourth field.
const option LongOptions[] = {
    {"store",   required_argument, nullptr, OptStore  },
    {"json",    no_argument,       nullptr, OptJson   },
    {"since",   required_argument, nullptr, OptSince  },
    {"station", required_argument, nullptr, OptStation},
    {"lot",     required_argument, nullptr, OptLot    },
    {"html",    required_argument, nullptr, OptHtml   },
    {"into",    required_argument, nullptr, OptInto   },
    {"before",  required_argument, nullptr, OptBefore },
    {"help",    no_argument,       nullptr, 'h'       },
    {"version", no_argument,       nullptr, OptVersion},
    {nullptr,   0,                 nullptr, 0         },
};

std::string HelpText() {
  // {0} is the program name and {1} the default store path, so the text follows the constants.
  return fmt::format(R"(Usage: {0} [OPTION]... COMMAND [ARGUMENT]...
Reads the run history that fifo-depth-check --history writes, from an SQLite
file or a PostgreSQL server (postgresql://user@host/db).

Commands:
  boards             per serial: runs, board-hours under test, last verdict,
                     failures, first and last seen, stations seen in
  board SERIAL       every run of that board, oldest first, with verdict,
                     station, slot, cycles, wrong cycles, fault kinds and
                     their counts, first fault, duration and the fault
                     replay, report and event log files
  lots               per lot: boards, boards that ever failed, yield (boards
                     that passed their last run / boards), first-run yield
  pareto             failures by fault kind, by slot and by station, largest
                     first; a slot that failed 3 or more different serials
                     is named a suspect slot
  report --html=FILE one self-contained page: yield over time per lot,
                     failures per slot, the Pareto, each serial's runs
  merge SOURCE... --into=DEST
                     adds the runs of each SOURCE store to DEST; a run
                     already there (by its id) is added once
  push               sends the runs a lost server left in the spool
                     (--history-spool of the check) to the store
  prune --before=TIME
                     removes the runs started before TIME (as --since) but
                     those still running, with their boards and files

Options:
      --store=DEST   the store to read (default: $FIFO_DEPTH_HISTORY, or
                     {1}, or the one station's
                     /var/lib/fifo-depth/STATION/history.sqlite)
      --json         one JSON object instead of the table
      --since=TIME   only runs started at or after TIME (UTC): today,
                     yesterday, 7d, 12h, 2w, 2026-12-01, 2026-12-01T20:00
      --station=NAME only runs of this station
      --lot=LOT      only boards of this lot
      --html=FILE    the page of `report`
      --before=TIME  the runs `prune` removes: started before TIME
      --into=DEST    the store `merge` adds to; for `push`, the spool file
                     to send from (default: the check's spool of --store:
                     $XDG_STATE_HOME/fifo-depth/history-spool-HASH.sqlite)
  -h, --help         show this help and exit
      --version      show the version and exit

Exit status:
  0  done
  1  the store could not be opened, read or written (not a history, a
     schema newer than this program's, a server that cannot be reached)
  2  usage error
  3  output could not be written

Report bugs to <https://fifo-depth.example.org/issues>.
)",
                     Program, DefaultStore);
}

std::string VersionText() {
  return fmt::format(
      "{} {}\nCopyright (C) 2026 The FIFO depth test developers.\n"
      "License MIT: <https://opensource.org/license/mit>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      Program, CHECK_VERSION);
}

// Every write checked; the first failure makes the status.
class TOut {
 public:
  // After the first short write nothing more is attempted, so a closed pipe yields one failure,
  // not a stream of them.
  void Write(std::string_view text) {
    if (!failed_ && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      failed_ = true;
    }
  }
  bool Close() {
    // Buffered output may only fail at the flush, so the status counts fflush and the stream's
    // error flag as well as earlier writes.
    failed_ = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || failed_;
    return !failed_;
  }

 private:
  bool failed_ = false;
};

void Error(const std::string& message) {
  // A message may carry a path, a store's words or an option's value.
  std::fprintf(stderr, "%s: %s\n", Program, acquisition::TerminalSafe(message, "\n").c_str());
}

std::string Json(const std::string& text) {
  return common::JsonString(text);
}

// Each item is JSON-quoted and joined with bare commas: {"a","b"} becomes ["a","b"].
std::string JsonList(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  for (const std::string& item : items) {
    quoted.push_back(Json(item));
  }
  return fmt::format("[{}]", fmt::join(quoted, ","));
}

// The text form of a list: items joined with commas and no quoting, as the tab-separated lines
// show them.
std::string Joined(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ","));
}

// One board's line of `boards` appended, as JSON (without the separating
// comma) or text; formats compiled, the buffer reused: a line per board of
// a store of any size.
void AppendBoardLine(fmt::memory_buffer& out, const history::TBoardLine& b, bool json) {
  // Appending through a back inserter grows the caller's buffer, which the `boards` loop flushes
  // and clears between lines.
  const auto to = std::back_inserter(out);
  if (json) {
    fmt::format_to(to,
                   FMT_COMPILE(R"({{"serial":{},"runs":{},"board_hours":{:.3f},"last_verdict":{},)"
                               R"("failures":{},"first_seen":{},"last_seen":{},"stations":{}}})"),
                   Json(b.serial), b.runs, b.hours, Json(b.lastVerdict), b.failures,
                   Json(b.firstSeen), Json(b.lastSeen), JsonList(b.stations));
    return;
  }
  fmt::format_to(to, FMT_COMPILE("{}\t{}\t{:.3f}\t{}\t{}\t{}\t{}\t"), b.serial, b.runs, b.hours,
                 b.lastVerdict, b.failures, b.firstSeen, b.lastSeen);
  // Stations are appended one by one with commas between, the same form Joined gives, without
  // building a temporary string per board.
  for (size_t i = 0; i < b.stations.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
    }
    out.append(b.stations[i]);
  }
  out.push_back('\n');
}

// A board's fault kinds with their counts where the store keeps one.
std::string FaultCounts(const history::TBoardRunLine& r) {
  // Only "count" and "range" carry counts; any other kind passes through by name. A count fault
  // with 5 wrong cycles, 3 shortfalls and 2 excesses reads "count 5 (short 3, over 2)".
  std::vector<std::string> items;
  for (const std::string& kind : r.faults) {
    if (kind == "count") {
      items.push_back(
          fmt::format("count {} (short {}, over {})", r.wrongCycles, r.shortfalls, r.excesses));
    } else if (kind == "range") {
      items.push_back(fmt::format("range {}", r.rangeErrors));
    } else {
      items.push_back(kind);
    }
  }
  return fmt::format("{}", fmt::join(items, ", "));
}

// One board's runs in the order the query returned them: a JSON object with a "runs" array, or a
// header and a tab-separated line per run. An empty first fault, report or events path becomes
// JSON null, and an empty field in text.
std::string BoardText(const std::string& serial, const std::vector<history::TBoardRunLine>& lines,
                      bool json) {
  if (json) {
    std::vector<std::string> objects;
    for (const auto& r : lines) {
      objects.push_back(fmt::format(
          R"({{"run_id":{},"start":{},"verdict":{},"station":{},"slot":{},"lot":{},"faults":{},)"
          R"("cycles":{},"wrong_cycles":{},"shortfalls":{},"excesses":{},"range_errors":{},)"
          R"("first_fault":{},"duration_seconds":{:.3f},"fault_replays":{},"report":{},"events":{}}})",
          Json(r.runId), Json(r.startUtc), Json(r.verdict), Json(r.station), r.slot, Json(r.lot),
          JsonList(r.faults), r.cycles, r.wrongCycles, r.shortfalls, r.excesses, r.rangeErrors,
          r.firstFaultUtc.empty() ? "null" : Json(r.firstFaultUtc), r.runSeconds,
          JsonList(r.faultReplays), r.reportPath.empty() ? "null" : Json(r.reportPath),
          r.eventsPath.empty() ? "null" : Json(r.eventsPath)));
    }
    return fmt::format(R"({{"serial":{},"runs":[{}]}})"
                       "\n",
                       Json(serial), fmt::join(objects, ","));
  }
  std::string text =
      "start\tverdict\tstation\tslot\tlot\tfaults\trun_id\tcycles\twrong_cycles\tfault_counts"
      "\tfirst_fault\tduration_s\tfault_replays\treport\tevents\n";
  for (const auto& r : lines) {
    // Fault replays are space-joined here, unlike the comma-joined fault kinds, and fault_counts
    // comes from FaultCounts.
    fmt::format_to(std::back_inserter(text),
                   "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:.3f}\t{}\t{}\t{}\n", r.startUtc,
                   r.verdict, r.station, r.slot, r.lot, Joined(r.faults), r.runId, r.cycles,
                   r.wrongCycles, FaultCounts(r), r.firstFaultUtc, r.runSeconds,
                   fmt::join(r.faultReplays, " "), r.reportPath, r.eventsPath);
  }
  return text;
}

// Yield is a fraction with four decimals in JSON and a percentage with one in text: 0.9375 reads
// 0.9375 and "93.8 %".
std::string LotsText(const std::vector<history::TLotLine>& lines, bool json) {
  if (json) {
    std::vector<std::string> objects;
    for (const auto& l : lines) {
      objects.push_back(fmt::format(
          R"({{"lot":{},"boards":{},"ever_failed":{},"yield":{:.4f},"first_run_yield":{:.4f}}})",
          Json(l.lot), l.boards, l.everFailed, l.Yield(), l.FirstRunYield()));
    }
    return fmt::format(R"({{"lots":[{}]}})"
                       "\n",
                       fmt::join(objects, ","));
  }
  std::string text = "lot\tboards\tever_failed\tyield\tfirst_run_yield\n";
  for (const auto& l : lines) {
    fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{:.1f} %\t{:.1f} %\n", l.lot, l.boards,
                   l.everFailed, l.Yield() * 100, l.FirstRunYield() * 100);
  }
  return text;
}

// Kinds, slots and stations each keep the order TPareto holds them in. In JSON, suspicion is a
// flag on each slot object. In text it becomes lines after the three sections.
std::string ParetoText(const history::TPareto& p, bool json) {
  if (json) {
    std::vector<std::string> kinds;
    std::vector<std::string> slots;
    std::vector<std::string> stations;
    std::vector<std::string> suspects;
    for (const auto& k : p.kinds) {
      kinds.push_back(fmt::format(R"({{"kind":{},"failures":{}}})", Json(k.name), k.failures));
    }
    for (const auto& s : p.slots) {
      slots.push_back(fmt::format(
          R"({{"station":{},"slot":{},"failures":{},"serials":{},"suspect":{}}})", Json(s.station),
          s.slot, s.failures, s.serials, s.Suspect() ? "true" : "false"));
    }
    for (const auto& s : p.stations) {
      stations.push_back(
          fmt::format(R"({{"station":{},"failures":{}}})", Json(s.name), s.failures));
    }
    return fmt::format(R"({{"kinds":[{}],"slots":[{}],"stations":[{}]}})"
                       "\n",
                       fmt::join(kinds, ","), fmt::join(slots, ","), fmt::join(stations, ","));
  }
  std::string text = "by kind\n";
  auto out = std::back_inserter(text);
  for (const auto& k : p.kinds) {
    fmt::format_to(out, "  {}\t{}\n", k.name, k.failures);
  }
  text += "by slot\n";
  for (const auto& s : p.slots) {
    fmt::format_to(out, "  {}\tslot {}\t{}\t{} serials\n", s.station, s.slot, s.failures,
                   s.serials);
  }
  text += "by station\n";
  for (const auto& s : p.stations) {
    fmt::format_to(out, "  {}\t{}\n", s.name, s.failures);
  }
  // Suspect slots are listed last, after all sections, in the same order as the slot section.
  for (const auto& s : p.slots) {
    if (s.Suspect()) {
      fmt::format_to(out, "suspect slot: {} slot {}: {} different serials failed in it\n",
                     s.station, s.slot, s.serials);
    }
  }
  return text;
}

// The station's own store when none is named: the one there is, or why
// there is none to take.
std::optional<std::string> FindStore(std::string& error) {
  // Both the one-store layout and every per-station store are collected. Only a single hit is
  // taken, because choosing among several would read a station the user did not name.
  std::vector<std::string> found;
  if (access(DefaultStore, F_OK) == 0) {
    found.emplace_back(DefaultStore);
  }
  glob_t matches{};
  // glob returns nonzero when nothing matches; the matches are freed either way, after their paths
  // have been copied into found.
  if (glob((std::string(StateFolder) + "/*/history.sqlite").c_str(), 0, nullptr, &matches) == 0) {
    found.insert(found.end(), matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
  }
  globfree(&matches);
  // Exactly one store found: it is used. Otherwise error is filled, and the caller prints it and
  // exits with the store status.
  if (found.size() == 1) {
    return found.front();
  }
  if (found.empty()) {
    error = fmt::format(
        "no store named and none found in {}/ (the station unit keeps each station's in"
        " {}/STATION/history.sqlite, readable by the fifo-depth group); name one with --store"
        " or FIFO_DEPTH_HISTORY",
        StateFolder, StateFolder);
  } else {
    std::vector<std::string> quoted;
    for (const std::string& path : found) {
      quoted.push_back(common::QuotedName(path));
    }
    error = fmt::format("no store named and several found: {}; name one with --store",
                        fmt::join(quoted, ", "));
  }
  return std::nullopt;
}

// Milliseconds are always .000 here. SinceTime overwrites them when the user gave some, and
// whole-second times need none.
std::string UtcText(time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.000Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// --since as the stored times read (RFC 3339 UTC with milliseconds, which
// sort as they read): today, yesterday, N days/hours/weeks ago (7d, 12h,
// 2w), a date or a date and time (UTC; T or a space between, seconds,
// milliseconds and a trailing Z optional). Nothing for anything else.
std::optional<std::string> SinceTime(std::string_view text, time_t now) {
  // now % 86400 is the time since UTC midnight, because time_t counts 86400 seconds a day. At
  // 20:00 UTC, "today" is 20 hours back and "yesterday" 44.
  const time_t midnight = now - now % 86400;
  if (text == "today") {
    return UtcText(midnight);
  }
  if (text == "yesterday") {
    return UtcText(midnight - 86400);
  }
  // The relative form is one to five digits and a unit letter. The length cap keeps n * seconds
  // far from overflow, since 99999w is about 6e10 seconds. Dates are longer than six characters
  // and skip this branch. "7d" gives n = 7 and 7 * 86400 seconds back.
  if (text.size() >= 2 && text.size() <= 6 &&
      std::all_of(text.begin(), text.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
    const long long n = std::atoll(std::string(text.substr(0, text.size() - 1)).c_str());
    const char unit = text.back();
    const long long seconds = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'w' ? 604800 : 0;
    // A digit string whose last character is not d, h or w, such as "12m" or "2026", is refused
    // here.
    if (seconds == 0) {
      return std::nullopt;
    }
    return UtcText(now - static_cast<time_t>(n * seconds));
  }
  std::tm utc{};
  int millis = 0;
  char separator = 'T';
  char rest[8] = "";
  int used = 0;
  const std::string whole(text);
  // The first %n records where the date ends. If a separator and an hour:minute follow, the second
  // %n moves it past them. %n is not counted, so a bare date yields 3 fields, and a date and time
  // yields 6. A partial time such as "2026-12-01T20" yields 4 and is refused.
  const int fields =
      std::sscanf(whole.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &used, &separator, &utc.tm_hour, &utc.tm_min, &used);
  if (fields != 3 && fields != 6) {
    return std::nullopt;
  }
  if (fields == 6 && separator != 'T' && separator != ' ') {
    return std::nullopt;
  }
  // What follows the parsed part may only be optional seconds, milliseconds after them, and a Z,
  // each consumed in turn. Anything left over refuses the whole text.
  std::string_view tail = text.substr(static_cast<size_t>(used));
  if (fields == 6 && tail.starts_with(':')) {
    int consumed = 0;
    // consumed must be 3, a colon and two digits, so ":5" is refused rather than read as five
    // seconds.
    if (std::sscanf(std::string(tail).c_str(), ":%2d%n", &utc.tm_sec, &consumed) != 1 ||
        consumed != 3) {
      return std::nullopt;
    }
    tail.remove_prefix(3);
    // Milliseconds are taken only as exactly three digits after the dot. If any other character
    // follows them, %7s also matches and the count is 2, so ".12x" stays in tail and the text is
    // refused.
    if (tail.starts_with('.') && tail.size() >= 4 &&
        std::sscanf(std::string(tail.substr(1, 3)).c_str(), "%3d%7s", &millis, rest) == 1) {
      tail.remove_prefix(4);
    }
  }
  if (fields == 6 && tail == "Z") {
    tail.remove_prefix(1);
  }
  if (!tail.empty()) {
    return std::nullopt;
  }
  // The fields as typed are kept before they are shifted to tm's conventions, so that the round
  // trip through timegm can be compared against them.
  const std::tm given = utc;
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // timegm reads the fields as UTC and normalizes any out of range. gmtime_r then gives back the
  // normalized date. 2026-02-30 comes back as 2026-03-02, whose day 2 differs from 30.
  const time_t t = timegm(&utc);
  std::tm back{};
  gmtime_r(&t, &back);
  // 2026-02-30 and 25:00 are refused, not moved on.
  if (back.tm_mday != given.tm_mday || back.tm_hour != given.tm_hour ||
      back.tm_min != given.tm_min || back.tm_sec != given.tm_sec || given.tm_year < 1970) {
    return std::nullopt;
  }
  std::string out = UtcText(t);
  // Index 20 is the first digit after the dot in "YYYY-MM-DDTHH:MM:SS.000Z".
  // "2026-12-01T20:00:05.250" becomes "2026-12-01T20:00:05.250Z", so the result compares as text
  // against stored times.
  return out.replace(20, 3, fmt::format("{:03}", millis));
}

// Whether any row of the table has the value in the column.
bool Known(history::TDatabase& db, const char* table, const char* column,
           const std::string& value) {
  // The table and column are formatted into the SQL, and the value is bound as a parameter. Only
  // fixed names reach this from the callers shown here. LIMIT 1 stops at the first match.
  return !db.Query(fmt::format("SELECT 1 FROM {} WHERE {} = ? LIMIT 1", table, column), {value})
              .empty();
}

// Usage errors print the message and a pointer to --help on standard error, and exit with status
// 2.
int Usage(const std::string& message) {
  Error(message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", Program);
  return UsageStatus;
}

}  // namespace

// Options are parsed first, then one command runs against the store. Merge, push and prune return
// from their own branches. The read commands share the killed-run marking and the name checks, and
// fall through to the final close of standard output.
int main(int argc, char* argv[]) {
  const char* fromEnvironment = std::getenv("FIFO_DEPTH_HISTORY");
  // An empty FIFO_DEPTH_HISTORY counts as unset, so FindStore still looks for the station's store.
  // --store overrides either.
  std::string store = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "";
  bool json = false;
  history::TFilter filter;
  std::string html;
  std::string into;
  std::optional<std::string> before;
  // getopt's own messages are silenced so every usage error goes through Usage. The leading ':' in
  // the option string makes a missing argument return ':' rather than '?'.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":h", LongOptions, nullptr);
    if (c == -1) {
      break;
    }
    switch (c) {
      case OptStore:
        store = optarg;
        break;
      case OptJson:
        json = true;
        break;
      case OptSince:
        // The time is read when the option is parsed, so relative forms such as 7d count back from
        // the start of the run.
        filter.since = SinceTime(optarg, std::time(nullptr));
        if (!filter.since) {
          return Usage(
              fmt::format("invalid --since '{}': a date (2026-12-01), a date and UTC"
                          " time (2026-12-01T20:00), today, yesterday, or a time ago"
                          " (7d, 12h, 2w)",
                          optarg));
        }
        break;
      case OptStation:
        filter.station = optarg;
        break;
      case OptLot:
        filter.lot = optarg;
        break;
      case OptHtml:
        html = optarg;
        break;
      case OptInto:
        into = optarg;
        break;
      case OptBefore:
        // --before takes every form --since takes and is turned into the same stored-time text,
        // for Prune to compare.
        before = SinceTime(optarg, std::time(nullptr));
        if (!before) {
          return Usage(fmt::format("invalid --before '{}': as --since", optarg));
        }
        break;
      case 'h': {
        TOut out;
        out.Write(HelpText());
        return out.Close() ? 0 : WriteStatus;
      }
      case OptVersion: {
        TOut out;
        out.Write(VersionText());
        return out.Close() ? 0 : WriteStatus;
      }
      case ':':
        // The message names argv[optind - 1], the argument getopt_long had just examined.
        return Usage(fmt::format("option '{}' requires an argument", argv[optind - 1]));
      default:
        return Usage(fmt::format("unrecognized option '{}'", argv[optind - 1]));
    }
  }
  if (optind >= argc) {
    return Usage("no command given");
  }
  const std::string command = argv[optind];
  // merge names all its stores through SOURCE arguments and --into, so no default store is looked
  // up for it.
  if (store.empty() && command != "merge") {
    std::string error;
    if (const auto found = FindStore(error)) {
      store = *found;
    } else {
      Error(error);
      return StoreStatus;
    }
  }
  const std::vector<std::string> arguments(argv + optind + 1, argv + argc);
  // Each command checks its count of positional arguments after the command word through this
  // lambda.
  const auto arity = [&](size_t n) { return arguments.size() == n; };

  TOut out;
  try {
    if (command == "merge") {
      if (into.empty() || arguments.empty()) {
        return Usage("merge needs SOURCE... and --into=DEST");
      }
      // A file destination must first pass the check against replacing something that is not a
      // history. A server URL has no file to check.
      if (!history::IsServerUrl(into)) {
        if (const auto error = common::ReplaceError(into, common::TRecordKind::History)) {
          Error(*error);
          return UsageStatus;
        }
      }
      // The destination opens writable, so its schema may be created. The sources open as readers,
      // so an empty or newer source throws and is reported with status 1.
      history::TStore dest(history::Open(into, true), true);
      int added = 0;
      int runs = 0;
      for (const std::string& source : arguments) {
        history::TStore from(history::OpenReader(source), false);
        for (const history::TRun& run : from.Runs()) {
          ++runs;
          // Put returns true only when the destination changed, so "added" excludes runs it
          // already held in that state. A completed run whose content differs throws and ends the
          // merge.
          added += dest.Put(run) ? 1 : 0;
        }
      }
      out.Write(fmt::format("{} of {} runs added to {}\n", added, runs, dest.Database().Name()));
      return out.Close() ? 0 : WriteStatus;
    }
    if (command == "push") {
      if (!arity(0)) {
        return Usage("push takes no argument");
      }
      // Without --into, the spool is the one the check derives for this store, the same path
      // DefaultSpoolPath gives it.
      const std::string spoolPath = into.empty() ? history::DefaultSpoolPath(store) : into;
      history::TStore dest(history::Open(store, true), true);
      history::TStore spool(history::OpenSqlite(spoolPath, false), false);
      int sent = 0;
      for (const history::TRun& run : spool.Runs()) {
        // Put comes before Remove, so a run whose Put throws stays in the spool for a later push.
        // Put's result is ignored, and sent counts every run taken out of the spool, including
        // those the store already had.
        dest.Put(run);
        spool.Remove(run.id);
        ++sent;
      }
      out.Write(fmt::format("{} runs sent to {}\n", sent, dest.Database().Name()));
      return out.Close() ? 0 : WriteStatus;
    }
    if (command == "prune") {
      if (!arity(0) || !before) {
        return Usage("prune needs --before=TIME and no argument");
      }
      // The store opens with write false, so pruning a store whose schema has not been made is an
      // error rather than creating an empty one.
      history::TStore dest(history::Open(store, false), false);
      const int64_t pruned = dest.Prune(*before);
      out.Write(fmt::format("{} runs before {} removed from {}\n", pruned, *before,
                            dest.Database().Name()));
      return out.Close() ? 0 : WriteStatus;
    }
    history::TStore reader(history::OpenReader(store), false);
    history::TDatabase& db = reader.Database();
    // A run of this host whose check is gone reads as killed, not running;
    // a store this user cannot write is read as it is.
    try {
      // On a server, the reader's own connection marks the killed runs. A file gets a second,
      // writable handle, which is a temporary closed at the end of the statement, before any query
      // reads.
      if (history::IsServerUrl(store)) {
        reader.MarkKilled(common::HostName());
      } else {
        history::TStore(history::Open(store, false), false).MarkKilled(common::HostName());
      }
    } catch (const history::TError&) {
    }
    // A name the store never saw is said, not answered with nothing.
    for (const auto& [given, table, column, what] :
         {std::tuple(filter.station, "runs", "station", "station"),
          std::tuple(filter.lot, "board_runs", "lot", "lot")}) {
      // Only names the store has ever seen pass, so a misspelled --station or --lot fails with
      // status 1 rather than printing an empty table.
      if (given && !Known(db, table, column, *given)) {
        Error(fmt::format("no {} {} in {}", what, common::QuotedName(*given), db.Name()));
        return StoreStatus;
      }
    }
    if (command == "boards" && arity(0)) {
      // Line by line: a store of a million boards in bounded memory.
      out.Write(json ? R"({"boards":[)"
                     : "serial\truns\tboard_hours\tlast_verdict\tfailures\tfirst_seen\tlast_seen"
                       "\tstations\n");
      bool first = true;
      fmt::memory_buffer buffer;
      // Each board line is appended to one reused buffer, with a comma before every JSON object
      // but the first. The buffer is written out once it reaches 64 KiB, and the rest after the
      // last board.
      history::EachBoard(db, filter, [&](const history::TBoardLine& line) {
        if (json && !first) {
          buffer.push_back(',');
        }
        first = false;
        AppendBoardLine(buffer, line, json);
        if (buffer.size() >= 1 << 16) {
          out.Write(std::string_view(buffer.data(), buffer.size()));
          buffer.clear();
        }
      });
      out.Write(std::string_view(buffer.data(), buffer.size()));
      out.Write(json ? "]}\n" : "");
    } else if (command == "board" && arity(1)) {
      const auto runs = history::BoardRuns(db, arguments[0], filter);
      // An empty result may only mean the filter excluded every run. The serial is looked up
      // unfiltered to tell that apart from a serial the store never saw.
      if (runs.empty() && !Known(db, "board_runs", "serial", arguments[0])) {
        Error(fmt::format("no board with serial {} in {}", common::QuotedName(arguments[0]),
                          db.Name()));
        return StoreStatus;
      }
      out.Write(BoardText(arguments[0], runs, json));
    } else if (command == "lots" && arity(0)) {
      out.Write(LotsText(history::Lots(db, filter), json));
    } else if (command == "pareto" && arity(0)) {
      out.Write(ParetoText(history::Pareto(db, filter), json));
    } else if (command == "report" && arity(0)) {
      if (html.empty()) {
        return Usage("report needs --html=FILE");
      }
      // The page replaces only a page of its own, never the store it shows.
      std::optional<std::string> refused;
      if (!history::IsServerUrl(store)) {
        // The page is checked first against being the store's own file; a server store has no file
        // to compare. Then it is checked against replacing a file that is not a history page.
        refused = common::SamePathError({
            {"--html", html },
            { "the store",   store, false}
        });
      }
      if (!refused) {
        refused = common::ReplaceError(html, common::TRecordKind::HistoryPage);
      }
      if (refused) {
        Error(*refused);
        return UsageStatus;
      }
      // The page is written whole through WriteFileAtomically, and a failure there exits with the
      // output status 3.
      if (const auto error = common::WriteFileAtomically(html, history::HistoryPage(db, filter))) {
        Error(*error);
        return WriteStatus;
      }
    } else if (command == "boards" || command == "board" || command == "lots" ||
               command == "pareto" || command == "report") {
      return Usage(fmt::format("wrong number of arguments for '{}'", command));
    } else {
      return Usage(fmt::format("unknown command '{}'", command));
    }
  } catch (const std::exception& error) {
    // A crafted store may throw what the store does not expect itself.
    Error(error.what());
    return StoreStatus;
  }
  // Only the read commands reach this close. The other commands closed standard output in their
  // own branches.
  if (!out.Close()) {
    Error(std::string("write error: ") + "standard output");
    return WriteStatus;
  }
  return 0;
}
