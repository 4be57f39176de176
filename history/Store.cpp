/*
 * Keeps the history in a TDatabase. The constructor checks the schema version and applies any
 * missing Migrations in one transaction. Begin, Progress and Complete write a run and its boards,
 * Put merges a run from another store, MarkKilled closes runs whose process is gone, and Prune and
 * Remove delete. Every write goes through Transaction, so a failing step rolls back as a whole. A
 * board's row, its fault kinds, its file rows and its serial's board_summaries row are rewritten
 * together, and ReadRuns reverses WriteRun and WriteBoards to rebuild TRun values.
 */
#include "Store.h"

#include "Queries.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

namespace history {

namespace {

// Each entry takes the store from the version before it to its own; a new
// version is one more entry. Types and statements both dialects take.
const std::array<const char*, SchemaVersion> Migrations = {
    R"(CREATE TABLE runs (
  run_id TEXT PRIMARY KEY,
  station TEXT NOT NULL,
  operator TEXT,
  host TEXT NOT NULL,
  pid BIGINT NOT NULL,
  start_utc TEXT NOT NULL,
  end_utc TEXT,
  planned_cycles BIGINT,
  planned_seconds BIGINT,
  run_seconds DOUBLE PRECISION,
  end_reason TEXT,
  status TEXT NOT NULL,
  exit_status INTEGER,
  command_line TEXT NOT NULL,
  version TEXT NOT NULL
);
CREATE INDEX runs_status ON runs (status, host);
CREATE INDEX runs_start ON runs (start_utc);
CREATE TABLE board_runs (
  run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,
  slot INTEGER NOT NULL,
  serial TEXT,
  part TEXT,
  lot TEXT,
  name TEXT NOT NULL,
  verdict TEXT,
  cycles BIGINT NOT NULL,
  wrong_cycles BIGINT NOT NULL,
  shortfalls BIGINT NOT NULL,
  excesses BIGINT NOT NULL,
  range_errors BIGINT NOT NULL,
  fault_kinds TEXT NOT NULL,
  first_fault_utc TEXT,
  first_fault_seconds DOUBLE PRECISION,
  cycle_max_us BIGINT NOT NULL,
  cycle_p99_us BIGINT NOT NULL,
  seconds DOUBLE PRECISION NOT NULL,
  PRIMARY KEY (run_id, slot)
);
CREATE INDEX board_runs_serial ON board_runs (serial);
CREATE INDEX board_runs_lot ON board_runs (lot);
CREATE TABLE board_faults (
  run_id TEXT NOT NULL,
  slot INTEGER NOT NULL,
  kind TEXT NOT NULL,
  PRIMARY KEY (run_id, slot, kind),
  FOREIGN KEY (run_id, slot) REFERENCES board_runs (run_id, slot) ON DELETE CASCADE
);
CREATE INDEX board_faults_kind ON board_faults (kind);
CREATE TABLE board_run_files (
  run_id TEXT NOT NULL,
  slot INTEGER NOT NULL,
  kind TEXT NOT NULL,
  path TEXT,
  FOREIGN KEY (run_id, slot) REFERENCES board_runs (run_id, slot) ON DELETE CASCADE
);
CREATE TABLE board_summaries (
  serial TEXT PRIMARY KEY,
  runs BIGINT NOT NULL,
  seconds DOUBLE PRECISION NOT NULL,
  failures BIGINT NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  last_verdict TEXT,
  stations TEXT
))",
    // Each board's files (its replays, the run's report and event log) are
    // rewritten with its row at every write: found by the run, not by a scan.
    "CREATE INDEX board_run_files_run ON board_run_files (run_id, slot)",
};

// Splits a migration script at each ';' and drops pieces made only of spaces and newlines. For
// example, "A;\nB" gives "A" and "\nB", and a trailing ';' adds nothing. A ';' inside a literal
// would also split, so scripts must keep it out of their text.
std::vector<std::string> Statements(const char* script) {
  std::vector<std::string> statements;
  std::string text(script);
  size_t begin = 0;
  for (size_t end = text.find(';'); begin < text.size(); end = text.find(';', begin)) {
    end = end == std::string::npos ? text.size() : end;
    if (text.find_first_not_of(" \n", begin) < end) {
      statements.push_back(text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return statements;
}

TValue Text(const std::optional<std::string>& v) {
  return v;
}
TValue Number(int64_t v) {
  return std::to_string(v);
}
// An absent value binds as SQL NULL rather than as "0".
TValue Number(const std::optional<int64_t>& v) {
  return v ? TValue(std::to_string(*v)) : std::nullopt;
}
// %.17g keeps every bit of the double, so a value read back by ToReal compares equal in Put; for
// example, 0.1 is written as 0.10000000000000001.
TValue Real(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  // Written the same in every locale: the C locale's point.
  for (char* c = text; *c != '\0'; ++c) {
    *c = *c == ',' ? '.' : *c;
  }
  return std::string(text);
}
TValue Real(const std::optional<double>& v) {
  return v ? Real(*v) : std::nullopt;
}

// Joins with ',' and no spaces, so {"count","range"} gives "count,range". Split reverses this, and
// an empty list gives the empty string, which Split reads back as an empty list.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    text += (text.empty() ? "" : ",") + item;
  }
  return text;
}

// Empty items are dropped, so "" and ",," both give no items.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) {
      items.push_back(item);
    }
  }
  return items;
}

// A crafted store may hold text in a column of numbers.
int64_t ToInt(const TValue& v) {
  // A NULL column reads as 0; callers that must tell NULL from 0 test the value before calling.
  if (!v) {
    return 0;
  }
  int64_t number = 0;
  // from_chars must consume the whole text: "12x" or "1.5" throws rather than reading as 12 or 1.
  const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), number);
  if (error != std::errc() || end != v->data() + v->size()) {
    throw TError("'" + v->substr(0, 40) + "' where a whole number belongs");
  }
  return number;
}
double ToReal(const TValue& v) {
  // Unlike ToInt, this does no check: text that is not a number reads as 0, or as its leading
  // number.
  return v ? std::strtod(v->c_str(), nullptr) : 0;
}

// A write in one transaction, rolled back on any error.
template <typename TWork>
void Transaction(TDatabase& db, TWork&& work) {
  // BeginWrite sits outside the try because, if it fails, there is nothing to roll back. Any
  // exception from the work or from Commit triggers a rollback and is rethrown unchanged.
  db.BeginWrite();
  try {
    work();
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

}  // namespace

// Takes 16 random bytes from /dev/urandom, or from std::random_device when that read comes up
// short. It then sets the version and variant bits and writes the bytes as lowercase hex.
std::string NewRunId() {
  std::array<unsigned char, 16> bytes{};
  std::ifstream random("/dev/urandom", std::ios::binary);
  random.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  if (!random) {
    std::random_device device;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(device());
    }
  }
  // Sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to binary 10.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string id;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
    id += (i == 4 || i == 6 || i == 8 || i == 10) ? "-" : "";
    id += hex;
  }
  return id;
}

// Tells whether process pid is the check that began at startUtc by comparing the process's start
// time from /proc with the run's start. A pid reused by a process that started later reads as not
// running, and so does a pid with no /proc entry.
bool CheckIsRunning(int64_t pid, const std::string& startUtc) {
  // Field 22 of /proc/PID/stat, after the name in parentheses (which may
  // hold anything): the start in clock ticks after boot.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // rfind finds the last ')', which ends the name whatever parentheses the name holds. An
  // unreadable file or a missing ')' means no such process.
  const size_t name = text.rfind(')');
  if (!stat.is_open() || name == std::string::npos) {
    return false;
  }
  // Skipping ") " makes the first field read field 3. The loop then leaves field 22 in `field`, or
  // fails the stream if there are fewer fields.
  std::istringstream fields(text.substr(name + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  std::ifstream boot("/proc/stat");
  long long bootSeconds = -1;
  for (std::string line; std::getline(boot, line);) {
    if (line.starts_with("btime ")) {
      // The btime line of /proc/stat gives the boot time in seconds since the epoch.
      bootSeconds = std::atoll(line.c_str() + 6);
    }
  }
  std::tm utc{};
  if (!fields || bootSeconds < 0 ||
      sscanf(startUtc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
             &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
    return true;  // the process exists; unknown when it began: left running
  }
  // sscanf stored calendar numbers, but timegm wants years since 1900 and months counted from 0.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // For example, with boot at 1000 s and a start of 500 ticks at 100 ticks per second, the process
  // began at 1005 s.
  const double began =
      static_cast<double>(bootSeconds) + std::atof(field.c_str()) / sysconf(_SC_CLK_TCK);
  // A second for the run's time written in whole seconds here, one for the
  // boot time's rounding.
  return began <= static_cast<double>(timegm(&utc)) + 2;
}

// Checks run in this order: a newer version is refused, then a negative one, then (for file stores
// only) any view or trigger. An up-to-date store is returned without writing. Only after that is a
// store migrated.
TStore::TStore(std::unique_ptr<TDatabase> database, bool write) : db_(std::move(database)) {
  const int found = db_->SchemaVersion();
  if (found > SchemaVersion) {
    throw TError(db_->Name() + ": the history's schema is version " + std::to_string(found) +
                 ", newer than this program's " + std::to_string(SchemaVersion) +
                 "; use a newer fifo-depth-check");
  }
  if (found < 0) {
    throw TError(db_->Name() + ": the history's schema is version " + std::to_string(found) +
                 ", which no program writes");
  }
  if (!db_->IsServer()) {
    // The schema makes tables and indexes only: a view or trigger in their
    // place runs what the store's maker wrote, an endless recursion too.
    const auto other = db_->Query(
        "SELECT type, name FROM sqlite_master WHERE type NOT IN ('table', 'index') LIMIT 1");
    if (!other.empty()) {
      throw TError(db_->Name() + ": the store holds a " + other[0][0].value_or("") + " '" +
                   other[0][1].value_or("") + "', which no history has");
    }
  }
  // An up-to-date store needs no write, so a reader can open it without taking the write lock.
  if (found == SchemaVersion) {
    return;
  }
  // Version 0 means no tables exist, and creating them would be a write that a reader must not
  // make.
  if (!write && found == 0) {
    throw TError(db_->Name() + ": no history in this store");
  }
  Transaction(*db_, [&] {
    // Read again under the lock: another check may have just made it.
    db_->LockSchema();
    // Starts from the version read under the lock, so the loop runs zero times if another check
    // migrated first. Entry v takes the store from v to v+1; for example, a store at version 1
    // runs only Migrations[1] and ends at 2.
    for (int version = db_->SchemaVersion(); version < SchemaVersion; ++version) {
      for (const std::string& statement : Statements(Migrations.at(static_cast<size_t>(version)))) {
        db_->Query(statement);
      }
      db_->SetSchemaVersion(version + 1);
    }
  });
}

// Upserts the runs row. On conflict, host, pid, the planned counts, the command line and the
// version keep their first values, while every other column takes the newer run's value.
void TStore::WriteRun(const TRun& run) {
  db_->Query(
      "INSERT INTO runs (run_id, station, operator, host, pid, start_utc, end_utc, planned_cycles,"
      " planned_seconds, run_seconds, end_reason, status, exit_status, command_line, version)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (run_id) DO UPDATE SET station = excluded.station,"
      " operator = excluded.operator, start_utc = excluded.start_utc,"
      " end_utc = excluded.end_utc, run_seconds = excluded.run_seconds,"
      " end_reason = excluded.end_reason, status = excluded.status,"
      " exit_status = excluded.exit_status",
      {run.id, run.station, Text(run.operatorName), run.host, Number(run.pid), run.startUtc,
       Text(run.endUtc), Number(run.plannedCycles), Number(run.plannedSeconds),
       Real(run.runSeconds), Text(run.endReason), run.status,
       run.exitStatus ? TValue(std::to_string(*run.exitStatus)) : std::nullopt, run.commandLine,
       run.version});
}

// Replaces all of the run's board rows. The child tables are deleted before board_runs for the
// foreign keys; then each board is reinserted with its fault kinds and file rows. The summaries
// are recomputed last, so each one sees this run's new rows.
void TStore::WriteBoards(const TRun& run) {
  db_->Query("DELETE FROM board_run_files WHERE run_id = ?", {run.id});
  db_->Query("DELETE FROM board_faults WHERE run_id = ?", {run.id});
  db_->Query("DELETE FROM board_runs WHERE run_id = ?", {run.id});
  std::vector<std::string> serials;
  for (const TBoardRun& b : run.boards) {
    db_->Query(
        "INSERT INTO board_runs (run_id, slot, serial, part, lot, name, verdict, cycles,"
        " wrong_cycles, shortfalls, excesses, range_errors, fault_kinds, first_fault_utc,"
        " first_fault_seconds, cycle_max_us, cycle_p99_us, seconds)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {run.id, Number(b.slot), b.serial, b.part, b.lot, b.name, b.verdict, Number(b.cycles),
         Number(b.wrongCycles), Number(b.shortfalls), Number(b.excesses), Number(b.rangeErrors),
         Joined(b.faults), b.firstFaultUtc, Real(b.firstFaultSeconds), Number(b.cycleMaxUs),
         Number(b.cycleP99Us), Real(b.seconds)});
    // fault_kinds keeps the joined list for reading back, while board_faults holds one row per
    // kind, indexed by kind. A kind listed twice hits that table's primary key and fails the whole
    // write.
    for (const std::string& kind : b.faults) {
      db_->Query("INSERT INTO board_faults (run_id, slot, kind) VALUES (?, ?, ?)",
                 {run.id, Number(b.slot), kind});
    }
    // After the board's row, in the same transaction: the completion
    // rewrites the rows, and the files with them.
    for (const std::string& path : b.faultReplays) {
      db_->Query("INSERT INTO board_run_files (run_id, slot, kind, path) VALUES (?, ?, ?, ?)",
                 {run.id, Number(b.slot), std::string("fault_replay"), path});
    }
    // The run's records, with each board: where to read why it failed.
    for (const auto& [kind, path] :
         {std::pair("report", &run.reportPath), std::pair("events", &run.eventsPath)}) {
      // The report and event paths are repeated under each slot, and ReadRuns gathers them back
      // into the run.
      if (*path) {
        db_->Query("INSERT INTO board_run_files (run_id, slot, kind, path) VALUES (?, ?, ?, ?)",
                   {run.id, Number(b.slot), std::string(kind), **path});
      }
    }
    // A board without a serial gets no summary.
    if (b.serial) {
      serials.push_back(*b.serial);
    }
  }
  // Each serial's summary, for `boards` on a store of any size.
  for (const std::string& serial : serials) {
    Summarize(serial);
  }
}

void TStore::Summarize(const std::string& serial) {
  // Recomputes one serial's summary from all of its board rows. Runs without run_seconds add
  // nothing, failures are counted by FailedVerdicts, and stations is the dialect's distinct list.
  // The last verdict is the newest run's board verdict, or the run's status in upper case
  // (RUNNING, KILLED) when the board has none; ties on start_utc go to the larger run_id. A serial
  // with no rows yields no SELECT row, so nothing is written.
  db_->Query(
      "INSERT INTO board_summaries (serial, runs, seconds, failures, first_seen, last_seen,"
      " last_verdict, stations)"
      " SELECT b.serial, COUNT(*), COALESCE(SUM(r.run_seconds), 0),"
      " SUM(CASE WHEN b.verdict IN " +
          std::string(FailedVerdicts) +
          " THEN 1 ELSE 0 END),"
          " MIN(r.start_utc), MAX(r.start_utc),"
          " (SELECT COALESCE(b2.verdict, UPPER(r2.status)) FROM board_runs b2"
          "  JOIN runs r2 ON r2.run_id = b2.run_id WHERE b2.serial = b.serial"
          "  ORDER BY r2.start_utc DESC, r2.run_id DESC LIMIT 1), " +
          db_->DistinctList("r.station") +
          " FROM board_runs b JOIN runs r ON r.run_id = b.run_id WHERE b.serial = ?"
          " GROUP BY b.serial"
          " ON CONFLICT (serial) DO UPDATE SET runs = excluded.runs, seconds = excluded.seconds,"
          " failures = excluded.failures, first_seen = excluded.first_seen,"
          " last_seen = excluded.last_seen, last_verdict = excluded.last_verdict,"
          " stations = excluded.stations",
      {serial});
}

void TStore::Begin(const TRun& run) {
  Transaction(*db_, [&] {
    // WriteRun comes first because board_runs references runs.
    WriteRun(run);
    WriteBoards(run);
  });
}

void TStore::Complete(const TRun& run) {
  // Completion writes the same way as a start: the upsert and the board rewrite carry the final
  // status, verdicts and end time.
  Begin(run);
}

// Writes only while the stored status is still running. A run already completed or killed keeps
// its stored content, and an unknown run id writes nothing.
void TStore::Progress(const TRun& run) {
  Transaction(*db_, [&] {
    const auto rows = db_->Query("SELECT status FROM runs WHERE run_id = ?", {run.id});
    if (!rows.empty() && rows[0][0].value_or("") == "running") {
      WriteRun(run);
      WriteBoards(run);
    }
  });
}

// For the host's runs still marked running whose process CheckIsRunning does not find, sets the
// status to killed and returns how many runs it marked. Each run is closed in its own transaction.
int TStore::MarkKilled(const std::string& host) {
  const auto rows = db_->Query(
      "SELECT run_id, pid, start_utc FROM runs WHERE status = 'running' AND host = ?", {host});
  int killed = 0;
  for (const TRow& row : rows) {
    if (!CheckIsRunning(ToInt(row.at(1)), row.at(2).value_or(""))) {
      Transaction(*db_, [&] {
        // The status condition leaves a run that completed since the SELECT as completed.
        db_->Query("UPDATE runs SET status = 'killed' WHERE run_id = ? AND status = 'running'",
                   {row.at(0)});
        // The summaries' last verdict follows.
        for (const TRow& serial :
             db_->Query("SELECT serial FROM board_runs WHERE run_id = ? AND serial IS NOT NULL",
                        {row.at(0)})) {
          // Only a summary whose last run started when this one did turns KILLED, the same word
          // Summarize derives from the status. A newer run of the serial keeps its verdict.
          db_->Query(
              "UPDATE board_summaries SET last_verdict = 'KILLED' WHERE serial = ? AND"
              " last_seen = (SELECT start_utc FROM runs WHERE run_id = ?)",
              {serial.at(0), row.at(0)});
        }
      });
      ++killed;
    }
  }
  return killed;
}

// Puts the store's name in front of an error that lacks it, for example ToInt's message about text
// in a number column.
std::vector<TRun> TStore::Runs(const std::optional<std::string>& id) {
  try {
    return ReadRuns(id);
  } catch (const TError& error) {
    if (std::string_view(error.what()).starts_with(db_->Name())) {
      throw;
    }
    throw TError(db_->Name() + ": " + error.what());
  }
}

std::vector<TRun> TStore::ReadRuns(const std::optional<std::string>& id) {
  // Limits all three reads to one run, binding the same single parameter each time.
  const std::string only = id ? " WHERE run_id = ?" : "";
  std::vector<TValue> params;
  if (id) {
    params.emplace_back(*id);
  }
  std::vector<TRun> runs;
  // Maps each run id to its index in runs, so board and file rows can be attached; rows whose run
  // is not found are skipped.
  std::map<std::string, size_t> at;
  for (const TRow& r : db_->Query(
           "SELECT run_id, station, operator, host, pid, start_utc, end_utc, planned_cycles,"
           " planned_seconds, run_seconds, end_reason, status, exit_status, command_line, version"
           " FROM runs" +
               only + " ORDER BY start_utc, run_id",
           params)) {
    TRun run;
    run.id = r[0].value_or("");
    run.station = r[1].value_or("");
    run.operatorName = r[2];
    run.host = r[3].value_or("");
    run.pid = ToInt(r[4]);
    run.startUtc = r[5].value_or("");
    run.endUtc = r[6];
    // These columns stay optional: NULL is kept as absent instead of reading as 0.
    run.plannedCycles = r[7] ? std::optional(ToInt(r[7])) : std::nullopt;
    run.plannedSeconds = r[8] ? std::optional(ToInt(r[8])) : std::nullopt;
    run.runSeconds = r[9] ? std::optional(ToReal(r[9])) : std::nullopt;
    run.endReason = r[10];
    run.status = r[11].value_or("");
    run.exitStatus = r[12] ? std::optional(static_cast<int>(ToInt(r[12]))) : std::nullopt;
    run.commandLine = r[13].value_or("");
    run.version = r[14].value_or("");
    at[run.id] = runs.size();
    runs.push_back(std::move(run));
  }
  for (const TRow& r :
       db_->Query("SELECT run_id, slot, serial, part, lot, name, verdict, cycles, wrong_cycles,"
                  " shortfalls, excesses, range_errors, fault_kinds, first_fault_utc,"
                  " first_fault_seconds, cycle_max_us, cycle_p99_us, seconds FROM board_runs" +
                      only + " ORDER BY run_id, slot",
                  params)) {
    const auto run = at.find(r[0].value_or(""));
    if (run == at.end()) {
      continue;
    }
    TBoardRun b;
    // Boards are appended in slot order, because the query orders by run_id and then slot.
    b.slot = static_cast<int32_t>(ToInt(r[1]));
    b.serial = r[2];
    b.part = r[3];
    b.lot = r[4];
    b.name = r[5].value_or("");
    b.verdict = r[6];
    b.cycles = ToInt(r[7]);
    b.wrongCycles = ToInt(r[8]);
    b.shortfalls = ToInt(r[9]);
    b.excesses = ToInt(r[10]);
    b.rangeErrors = ToInt(r[11]);
    b.faults = Split(r[12].value_or(""));
    b.firstFaultUtc = r[13];
    b.firstFaultSeconds = r[14] ? std::optional(ToReal(r[14])) : std::nullopt;
    b.cycleMaxUs = ToInt(r[15]);
    b.cycleP99Us = ToInt(r[16]);
    b.seconds = ToReal(r[17]);
    runs[run->second].boards.push_back(std::move(b));
  }
  // The files, so that a merged run keeps them.
  for (const TRow& r :
       db_->Query(std::string("SELECT run_id, slot, path, kind FROM board_run_files") +
                      (id ? " WHERE run_id = ?" : "") + " ORDER BY run_id, slot, path",
                  params)) {
    const auto run = at.find(r[0].value_or(""));
    if (run == at.end()) {
      continue;
    }
    // Report and events rows go to the run whatever their slot, since every slot carries the same
    // copy. Any other kind is a replay path for the board in that slot, taken in path order.
    if (r[3] == "report" || r[3] == "events") {
      (r[3] == "report" ? runs[run->second].reportPath : runs[run->second].eventsPath) = r[2];
      continue;
    }
    for (TBoardRun& b : runs[run->second].boards) {
      if (b.slot == ToInt(r[1]) && r[2]) {
        b.faultReplays.push_back(*r[2]);
      }
    }
  }
  return runs;
}

// Merges a run from elsewhere and returns whether it wrote. An unknown run is written. A stored
// run not yet completed is replaced only by a completed one. A completed run meeting a completed
// one must compare equal, or the call throws and writes nothing. In every other case nothing
// changes.
bool TStore::Put(const TRun& run) {
  bool changed = false;
  Transaction(*db_, [&] {
    const auto rows = db_->Query("SELECT status FROM runs WHERE run_id = ?", {run.id});
    const bool completed = !rows.empty() && rows[0][0].value_or("") == "completed";
    if (completed && run.status == "completed") {
      // Uses ReadRuns rather than Runs, inside the same transaction, and compares with TRun's
      // defaulted ==, which checks every field and board.
      const std::vector<TRun> held = ReadRuns(run.id);
      if (held.size() != 1 || !(held[0] == run)) {
        throw TError(db_->Name() + ": run " + run.id +
                     " is completed here with other content; it is not replaced");
      }
    }
    const bool replace = !rows.empty() && run.status == "completed" && !completed;
    if (rows.empty() || replace) {
      WriteRun(run);
      WriteBoards(run);
      changed = true;
    }
  });
  return changed;
}

// Deletes runs that started before beforeUtc and are not running, and returns how many. start_utc
// is compared as text, which orders UTC times only when both are written in the same form.
int64_t TStore::Prune(const std::string& beforeUtc) {
  int64_t pruned = 0;
  Transaction(*db_, [&] {
    // A run still running is never pruned: its check may yet complete it.
    const std::string old =
        " IN (SELECT run_id FROM runs WHERE start_utc < ? AND status <> 'running')";
    std::vector<std::string> serials;
    // The serials are collected before the board rows that name them are deleted.
    for (const TRow& r : db_->Query("SELECT DISTINCT serial FROM board_runs WHERE serial IS NOT"
                                    " NULL AND run_id" +
                                        old,
                                    {beforeUtc})) {
      serials.push_back(r[0].value_or(""));
    }
    pruned = ToInt(db_->Query("SELECT COUNT(*) FROM runs WHERE start_utc < ? AND status <>"
                              " 'running'",
                              {beforeUtc})
                       .at(0)
                       .at(0));
    // Child tables go first, so no row is left referencing a deleted parent.
    for (const char* table : {"board_run_files", "board_faults", "board_runs"}) {
      db_->Query(std::string("DELETE FROM ") + table + " WHERE run_id" + old, {beforeUtc});
    }
    db_->Query("DELETE FROM runs WHERE start_utc < ? AND status <> 'running'", {beforeUtc});
    // The summaries follow: a serial with no run left goes.
    for (const std::string& serial : serials) {
      // After the delete, Summarize rebuilds a serial that still has runs. A serial with none
      // stays deleted, because Summarize's SELECT returns no row.
      db_->Query("DELETE FROM board_summaries WHERE serial = ?", {serial});
      Summarize(serial);
    }
  });
  return pruned;
}

void TStore::Remove(const std::string& runId) {
  // Deletes child-first in one transaction; an unknown id deletes nothing and does not throw.
  Transaction(*db_, [&] {
    db_->Query("DELETE FROM board_run_files WHERE run_id = ?", {runId});
    db_->Query("DELETE FROM board_faults WHERE run_id = ?", {runId});
    db_->Query("DELETE FROM board_runs WHERE run_id = ?", {runId});
    db_->Query("DELETE FROM runs WHERE run_id = ?", {runId});
  });
}

}  // namespace history
