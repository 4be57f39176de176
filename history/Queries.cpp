/*
 * Reads the report's figures from the store. Each public function builds one or two SQL statements
 * over runs r joined to board_runs b, and Where appends the filter's conditions and parameters.
 * Rows come back as text or NULL and become structs through Int, Real and Split, so a NULL count
 * or sum reads as 0 and a NULL name as empty. EachBoard reads the per-serial summary table when no
 * filter is set, and otherwise aggregates board_runs in two passes. BoardRuns attaches each run's
 * files with a second statement. The only dialect-specific SQL, the distinct-list aggregate, is
 * asked of the database.
 */
#include "Queries.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

namespace history {

namespace {

// sql begins with " AND", so it is appended after a WHERE that already holds a condition (hence
// "WHERE 1 = 1" where there is none). params holds one value per `?`, in the same order.
struct TWhere {
  std::string sql;  // " AND ..." conditions on runs r and board_runs b
  std::vector<TValue> params;
};

// Conditions and parameters are added in the same order (since, station, lot); an unset filter
// field adds neither.
TWhere Where(const TFilter& f) {
  TWhere w;
  if (f.since) {
    w.sql += " AND r.start_utc >= ?";
    w.params.emplace_back(f.since);
  }
  if (f.station) {
    w.sql += " AND r.station = ?";
    w.params.emplace_back(f.station);
  }
  if (f.lot) {
    w.sql += " AND b.lot = ?";
    w.params.emplace_back(f.lot);
  }
  return w;
}

// NULL reads as 0, and strtoll keeps only the leading integer: "12.5" gives 12 and text that is
// not a number gives 0.
int64_t Int(const TValue& v) {
  return v ? std::strtoll(v->c_str(), nullptr, 10) : 0;
}
// NULL reads as 0, and so does text that is not a number.
double Real(const TValue& v) {
  return v ? std::strtod(v->c_str(), nullptr) : 0;
}

// Splits a comma-separated aggregate, drops empty items and sorts the rest: "b,,a" gives {"a",
// "b"}, and NULL gives no items.
std::vector<std::string> Split(const TValue& text) {
  std::vector<std::string> items;
  const std::string_view all = text ? std::string_view(*text) : std::string_view();
  for (size_t begin = 0; begin < all.size();) {
    const size_t comma = std::min(all.find(',', begin), all.size());
    if (comma > begin) {
      items.emplace_back(all.substr(begin, comma - begin));
    }
    begin = comma + 1;
  }
  std::sort(items.begin(), items.end());
  return items;
}

// The verdict a board run shows: its own, or its run's state.
constexpr const char* Shown = "COALESCE(b.verdict, UPPER(r.status))";

}  // namespace

// One TBoardLine is reused for every row, and each receives that same object: a callback must copy
// whatever must outlive the call.
void EachBoard(TDatabase& db, const TFilter& filter,
               const std::function<void(const TBoardLine&)>& each) {
  TBoardLine line;
  // Seconds are divided by 3600 to give hours (5400 gives 1.5).
  if (!filter.Any()) {
    // Kept per serial as runs are written: one row a board, whatever the
    // store's size.
    db.Each(
        "SELECT serial, runs, seconds, last_verdict, failures, first_seen, last_seen,"
        " stations FROM board_summaries ORDER BY serial",
        {}, [&](const TRow& r) {
          line = {r[0].value_or(""), Int(r[1]),         Real(r[2]) / 3600, r[3].value_or(""),
                  Int(r[4]),         r[5].value_or(""), r[6].value_or(""), Split(r[7])};
          each(line);
        });
    return;
  }
  const TWhere w = Where(filter);
  // First pass: each serial's latest shown verdict among the filtered runs. When two runs start at
  // the same time, the larger run_id counts as later.
  std::map<std::string, std::string> last;
  db.Each(std::string("SELECT serial, verdict FROM (SELECT b.serial AS serial, ") + Shown +
              " AS verdict, ROW_NUMBER() OVER (PARTITION BY b.serial ORDER BY r.start_utc DESC,"
              " r.run_id DESC) AS n FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
              " WHERE b.serial IS NOT NULL" +
              w.sql + ") AS latest WHERE n = 1",
          w.params, [&](const TRow& r) { last[r[0].value_or("")] = r[1].value_or(""); });
  // Second pass, with the same conditions as the first, so every serial it returns also has an
  // entry in last. Failures are counted on b.verdict alone, not on the shown verdict.
  db.Each(
      "SELECT b.serial, COUNT(*), COALESCE(SUM(r.run_seconds), 0),"
      " SUM(CASE WHEN b.verdict IN " +
          std::string(FailedVerdicts) +
          " THEN 1 ELSE 0 END), MIN(r.start_utc), MAX(r.start_utc), " +
          db.DistinctList("r.station") +
          " FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
          " WHERE b.serial IS NOT NULL" +
          w.sql + " GROUP BY b.serial ORDER BY b.serial",
      w.params, [&](const TRow& r) {
        const std::string serial = r[0].value_or("");
        // The field order must match TBoardLine's: the hours come from the summed seconds, and the
        // stations from the dialect's distinct list.
        line = {serial,    Int(r[1]),         Real(r[2]) / 3600, last[serial],
                Int(r[3]), r[4].value_or(""), r[5].value_or(""), Split(r[6])};
        each(line);
      });
}

std::vector<TBoardLine> Boards(TDatabase& db, const TFilter& filter) {
  std::vector<TBoardLine> lines;
  EachBoard(db, filter, [&lines](const TBoardLine& line) { lines.push_back(line); });
  return lines;
}

std::vector<TBoardRunLine> BoardRuns(TDatabase& db, const std::string& serial,
                                     const TFilter& filter) {
  const TWhere w = Where(filter);
  // serial goes first because "b.serial = ?" comes before the filter's conditions in the
  // statement.
  std::vector<TValue> params = {serial};
  params.insert(params.end(), w.params.begin(), w.params.end());
  std::vector<TBoardRunLine> lines;
  // Maps (run_id, slot) to the line's index, so that the file rows below can be attached to their
  // run.
  std::map<std::pair<std::string, int32_t>, size_t> at;
  for (const TRow& r : db.Query(std::string("SELECT r.run_id, r.start_utc, ") + Shown +
                                    ", r.station, b.slot, b.lot, b.fault_kinds, b.cycles,"
                                    " b.wrong_cycles, b.shortfalls, b.excesses, b.range_errors,"
                                    " b.first_fault_utc, r.run_seconds"
                                    " FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
                                    " WHERE b.serial = ?" +
                                    w.sql + " ORDER BY r.start_utc, r.run_id",
                                params)) {
    TBoardRunLine line;
    line.runId = r[0].value_or("");
    line.startUtc = r[1].value_or("");
    line.verdict = r[2].value_or("");
    line.station = r[3].value_or("");
    line.slot = static_cast<int32_t>(Int(r[4]));
    line.lot = r[5].value_or("");
    line.faults = Split(r[6]);
    line.cycles = Int(r[7]);
    line.wrongCycles = Int(r[8]);
    line.shortfalls = Int(r[9]);
    line.excesses = Int(r[10]);
    line.rangeErrors = Int(r[11]);
    line.firstFaultUtc = r[12].value_or("");
    line.runSeconds = Real(r[13]);
    at[{line.runId, line.slot}] = lines.size();
    lines.push_back(std::move(line));
  }
  // The files are not filtered: a file whose run was filtered out finds no entry in at and is
  // skipped, as is a row with a NULL path. Rows arrive by path, so the replays are numbered in
  // path order. If a run has several report or events rows, the one last by path wins, and other
  // kinds are ignored.
  db.Each(
      "SELECT f.run_id, f.slot, f.kind, f.path FROM board_run_files f JOIN board_runs b"
      " ON b.run_id = f.run_id AND b.slot = f.slot WHERE b.serial = ? ORDER BY f.path",
      {serial}, [&](const TRow& r) {
        const auto line = at.find({r[0].value_or(""), static_cast<int32_t>(Int(r[1]))});
        if (line == at.end() || !r[3]) {
          return;
        }
        TBoardRunLine& l = lines[line->second];
        if (r[2] == "fault_replay") {
          l.faultReplays.push_back(*r[3]);
        } else if (r[2] == "report") {
          l.reportPath = *r[3];
        } else if (r[2] == "events") {
          l.eventsPath = *r[3];
        }
      });
  return lines;
}

// Counts only completed runs. Boards are distinct serials, everFailed is serials with any failed
// verdict, and the last two are serials whose last or whose first completed run passed. A serial
// that failed and then passed counts in everFailed and in the last-run passes, not in the
// first-run passes.
std::vector<TLotLine> Lots(TDatabase& db, const TFilter& filter) {
  const TWhere w = Where(filter);
  // Each serial's completed runs in order: the first and the last decide.
  const std::string ranked =
      "SELECT b.lot AS lot, b.serial AS serial, b.verdict AS verdict,"
      " ROW_NUMBER() OVER (PARTITION BY b.serial ORDER BY r.start_utc, r.run_id) AS first_n,"
      " ROW_NUMBER() OVER (PARTITION BY b.serial ORDER BY r.start_utc DESC, r.run_id DESC)"
      " AS last_n FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
      " WHERE b.lot IS NOT NULL AND b.serial IS NOT NULL AND r.status = 'completed'" +
      w.sql;
  std::vector<TLotLine> lines;
  for (const TRow& r : db.Query("SELECT lot, COUNT(DISTINCT serial),"
                                " COUNT(DISTINCT CASE WHEN verdict IN " +
                                    std::string(FailedVerdicts) +
                                    " THEN serial END),"
                                    " SUM(CASE WHEN last_n = 1 AND verdict IN " +
                                    PassedVerdicts +
                                    " THEN 1 ELSE 0 END),"
                                    " SUM(CASE WHEN first_n = 1 AND verdict IN " +
                                    PassedVerdicts +
                                    " THEN 1 ELSE 0 END)"
                                    " FROM (" +
                                    ranked + ") AS ranked GROUP BY lot ORDER BY lot",
                                w.params)) {
    lines.push_back({r[0].value_or(""), Int(r[1]), Int(r[2]), Int(r[3]), Int(r[4])});
  }
  return lines;
}

// Three statements with the same parameters. Fault kinds are counted from board_faults, and
// failures per station slot and per station from board_runs. Each is ordered by count descending,
// then by name, so that ties keep a stable order.
TPareto Pareto(TDatabase& db, const TFilter& filter) {
  const TWhere w = Where(filter);
  TPareto pareto;
  for (const TRow& r : db.Query("SELECT f.kind, COUNT(*) FROM board_faults f"
                                " JOIN board_runs b ON b.run_id = f.run_id AND b.slot = f.slot"
                                " JOIN runs r ON r.run_id = b.run_id WHERE 1 = 1" +
                                    w.sql + " GROUP BY f.kind ORDER BY COUNT(*) DESC, f.kind",
                                w.params)) {
    pareto.kinds.push_back({r[0].value_or(""), Int(r[1])});
  }
  // The FROM and WHERE shared by the slot and station statements; the filter's conditions come
  // after the failed-verdict condition.
  const std::string failed =
      " FROM board_runs b JOIN runs r ON r.run_id = b.run_id WHERE b.verdict IN " +
      std::string(FailedVerdicts) + w.sql;
  for (const TRow& r :
       db.Query("SELECT r.station, b.slot, COUNT(*), COUNT(DISTINCT b.serial)" + failed +
                    " GROUP BY r.station, b.slot"
                    " ORDER BY COUNT(*) DESC, r.station, b.slot",
                w.params)) {
    pareto.slots.push_back(
        {r[0].value_or(""), static_cast<int32_t>(Int(r[1])), Int(r[2]), Int(r[3])});
  }
  for (const TRow& r : db.Query("SELECT r.station, COUNT(*)" + failed +
                                    " GROUP BY r.station ORDER BY COUNT(*) DESC, r.station",
                                w.params)) {
    pareto.stations.push_back({r[0].value_or(""), Int(r[1])});
  }
  return pareto;
}

// Every slot that ran a board in the filter appears, even with no failures. A CASE with no ELSE
// yields NULL for runs that passed, and COUNT DISTINCT skips NULL, so only failed serials are
// counted.
std::vector<TSlotRate> SlotRates(TDatabase& db, const TFilter& filter) {
  const TWhere w = Where(filter);
  const std::string failed = std::string("b.verdict IN ") + FailedVerdicts;
  std::vector<TSlotRate> slots;
  db.Each(
      "SELECT r.station, b.slot, SUM(CASE WHEN " + failed +
          " THEN 1 ELSE 0 END), COUNT(DISTINCT CASE WHEN " + failed +
          " THEN b.serial END), COUNT(*) FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
          " WHERE 1 = 1" +
          w.sql + " GROUP BY r.station, b.slot ORDER BY r.station, b.slot",
      w.params, [&](const TRow& r) {
        TSlotRate slot;
        slot.failed = {r[0].value_or(""), static_cast<int32_t>(Int(r[1])), Int(r[2]), Int(r[3])};
        slot.runs = Int(r[4]);
        slots.push_back(std::move(slot));
      });
  return slots;
}

// The day is the first 10 characters of start_utc, and only completed runs count. The counts are
// board runs, not distinct boards: a board run twice in a day counts twice. "ORDER BY b.lot, 2"
// sorts by the second column, the day.
std::vector<TYieldPoint> YieldByDay(TDatabase& db, const TFilter& filter) {
  const TWhere w = Where(filter);
  std::vector<TYieldPoint> points;
  for (const TRow& r :
       db.Query("SELECT b.lot, SUBSTR(r.start_utc, 1, 10), COUNT(*),"
                " SUM(CASE WHEN b.verdict IN " +
                    std::string(PassedVerdicts) +
                    " THEN 1 ELSE 0 END)"
                    " FROM board_runs b JOIN runs r ON r.run_id = b.run_id"
                    " WHERE b.lot IS NOT NULL AND r.status = 'completed'" +
                    w.sql + " GROUP BY b.lot, SUBSTR(r.start_utc, 1, 10) ORDER BY b.lot, 2",
                w.params)) {
    points.push_back({r[0].value_or(""), r[1].value_or(""), Int(r[2]), Int(r[3])});
  }
  return points;
}

}  // namespace history
