// fifo-depth-history: reads the history the check writes (--history), on
// SQLite or PostgreSQL: per board, per lot, the Pareto of failures, a page
// for people; merges stores and sends the spool. See cli/README.md.
#include <fmt/compile.h>
#include <fmt/format.h>
#include <getopt.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "Database.h"
#include "HistoryPage.h"
#include "Markup.h"
#include "Queries.h"
#include "QuotedName.h"
#include "RunFiles.h"
#include "Spool.h"
#include "Store.h"

namespace {

constexpr const char* Program = "fifo-depth-history";
// Where the station unit keeps each station's store (fifo-depth-check@.service:
// /var/lib/fifo-depth/STATION/history.sqlite); an older one-store station
// has it in the folder itself.
constexpr const char* StateFolder = "/var/lib/fifo-depth";
constexpr const char* DefaultStore = "/var/lib/fifo-depth/history.sqlite";
constexpr int UsageStatus = 2;
constexpr int StoreStatus = 1;
constexpr int WriteStatus = 3;

enum : int { OptJson = 256, OptSince, OptStation, OptLot, OptHtml, OptInto, OptStore, OptVersion };

const option LongOptions[] = {
    {"store",   required_argument, nullptr, OptStore  },
    {"json",    no_argument,       nullptr, OptJson   },
    {"since",   required_argument, nullptr, OptSince  },
    {"station", required_argument, nullptr, OptStation},
    {"lot",     required_argument, nullptr, OptLot    },
    {"html",    required_argument, nullptr, OptHtml   },
    {"into",    required_argument, nullptr, OptInto   },
    {"help",    no_argument,       nullptr, 'h'       },
    {"version", no_argument,       nullptr, OptVersion},
    {nullptr,   0,                 nullptr, 0         },
};

std::string HelpText() {
  return fmt::format(R"(Usage: {0} [OPTION]... COMMAND [ARGUMENT]...
Reads the run history that fifo-depth-check --history writes, from an SQLite
file or a PostgreSQL server (postgresql://user@host/db).

Commands:
  boards             per serial: runs, board-hours under test, last verdict,
                     failures, first and last seen, stations seen in
  board SERIAL       every run of that board, oldest first, with verdict,
                     station, slot and fault kinds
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
                     (--spool of the check) to the store

Options:
      --store=DEST   the store to read (default: $FIFO_DEPTH_HISTORY, or
                     {1}, or the one station's
                     /var/lib/fifo-depth/STATION/history.sqlite)
      --json         one JSON object instead of the table
      --since=TIME   only runs started at or after TIME (UTC, RFC 3339 or a
                     prefix of it: 2026-12-01)
      --station=NAME only runs of this station
      --lot=LOT      only boards of this lot
      --html=FILE    the page of `report`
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
  void Write(std::string_view text) {
    if (!failed_ && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      failed_ = true;
    }
  }
  bool Close() {
    failed_ = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || failed_;
    return !failed_;
  }

 private:
  bool failed_ = false;
};

void Error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
}

std::string Json(const std::string& text) {
  return cli::JsonString(text);
}

std::string JsonList(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  for (const std::string& item : items) {
    quoted.push_back(Json(item));
  }
  return fmt::format("[{}]", fmt::join(quoted, ","));
}

std::string Joined(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ","));
}

// One board's line of `boards` appended, as JSON (without the separating
// comma) or text; formats compiled, the buffer reused: a line per board of
// a store of any size.
void AppendBoardLine(fmt::memory_buffer& out, const history::TBoardLine& b, bool json) {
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
  for (size_t i = 0; i < b.stations.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
    }
    out.append(b.stations[i]);
  }
  out.push_back('\n');
}

std::string BoardText(const std::string& serial, const std::vector<history::TBoardRunLine>& lines,
                      bool json) {
  if (json) {
    std::vector<std::string> objects;
    for (const auto& r : lines) {
      objects.push_back(fmt::format(
          R"({{"run_id":{},"start":{},"verdict":{},"station":{},"slot":{},"lot":{},"faults":{}}})",
          Json(r.runId), Json(r.startUtc), Json(r.verdict), Json(r.station), r.slot, Json(r.lot),
          JsonList(r.faults)));
    }
    return fmt::format(R"({{"serial":{},"runs":[{}]}})"
                       "\n",
                       Json(serial), fmt::join(objects, ","));
  }
  std::string text = "start\tverdict\tstation\tslot\tlot\tfaults\trun_id\n";
  for (const auto& r : lines) {
    fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\t{}\t{}\n", r.startUtc, r.verdict,
                   r.station, r.slot, r.lot, Joined(r.faults), r.runId);
  }
  return text;
}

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
  std::vector<std::string> found;
  if (access(DefaultStore, F_OK) == 0) {
    found.emplace_back(DefaultStore);
  }
  glob_t matches{};
  if (glob((std::string(StateFolder) + "/*/history.sqlite").c_str(), 0, nullptr, &matches) == 0) {
    found.insert(found.end(), matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
  }
  globfree(&matches);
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
      quoted.push_back(cli::QuotedName(path));
    }
    error = fmt::format("no store named and several found: {}; name one with --store",
                        fmt::join(quoted, ", "));
  }
  return std::nullopt;
}

int Usage(const std::string& message) {
  Error(message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", Program);
  return UsageStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* fromEnvironment = std::getenv("FIFO_DEPTH_HISTORY");
  std::string store = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "";
  bool json = false;
  history::TFilter filter;
  std::string html;
  std::string into;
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
        filter.since = optarg;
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
        return Usage(fmt::format("option '{}' requires an argument", argv[optind - 1]));
      default:
        return Usage(fmt::format("unrecognized option '{}'", argv[optind - 1]));
    }
  }
  if (optind >= argc) {
    return Usage("no command given");
  }
  const std::string command = argv[optind];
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
  const auto arity = [&](size_t n) { return arguments.size() == n; };

  TOut out;
  try {
    if (command == "merge") {
      if (into.empty() || arguments.empty()) {
        return Usage("merge needs SOURCE... and --into=DEST");
      }
      history::TStore dest(history::Open(into, true), true);
      int added = 0;
      int runs = 0;
      for (const std::string& source : arguments) {
        history::TStore from(history::OpenReader(source), false);
        for (const history::TRun& run : from.Runs()) {
          ++runs;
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
      const std::string spoolPath = into.empty() ? history::DefaultSpoolPath(store) : into;
      history::TStore dest(history::Open(store, true), true);
      history::TStore spool(history::OpenSqlite(spoolPath, false), false);
      int sent = 0;
      for (const history::TRun& run : spool.Runs()) {
        dest.Put(run);
        spool.Remove(run.id);
        ++sent;
      }
      out.Write(fmt::format("{} runs sent to {}\n", sent, dest.Database().Name()));
      return out.Close() ? 0 : WriteStatus;
    }
    history::TStore reader(history::OpenReader(store), false);
    history::TDatabase& db = reader.Database();
    // A run of this host whose check is gone reads as killed, not running;
    // a store this user cannot write is read as it is.
    try {
      if (history::IsServerUrl(store)) {
        reader.MarkKilled(cli::HostName());
      } else {
        history::TStore(history::Open(store, false), false).MarkKilled(cli::HostName());
      }
    } catch (const history::TError&) {
    }
    if (command == "boards" && arity(0)) {
      // Line by line: a store of a million boards in bounded memory.
      out.Write(json ? R"({"boards":[)"
                     : "serial\truns\tboard_hours\tlast_verdict\tfailures\tfirst_seen\tlast_seen"
                       "\tstations\n");
      bool first = true;
      fmt::memory_buffer buffer;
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
      out.Write(BoardText(arguments[0], history::BoardRuns(db, arguments[0], filter), json));
    } else if (command == "lots" && arity(0)) {
      out.Write(LotsText(history::Lots(db, filter), json));
    } else if (command == "pareto" && arity(0)) {
      out.Write(ParetoText(history::Pareto(db, filter), json));
    } else if (command == "report" && arity(0)) {
      if (html.empty()) {
        return Usage("report needs --html=FILE");
      }
      if (const auto error = cli::WriteFileAtomically(html, history::HistoryPage(db, filter))) {
        Error(*error);
        return WriteStatus;
      }
    } else if (command == "boards" || command == "board" || command == "lots" ||
               command == "pareto" || command == "report") {
      return Usage(fmt::format("wrong number of arguments for '{}'", command));
    } else {
      return Usage(fmt::format("unknown command '{}'", command));
    }
  } catch (const history::TError& error) {
    Error(error.what());
    return StoreStatus;
  }
  if (!out.Close()) {
    Error(std::string("write error: ") + "standard output");
    return WriteStatus;
  }
  return 0;
}
