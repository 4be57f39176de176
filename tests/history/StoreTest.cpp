// The history's store and queries in process, over SQLite in memory (a file
// where a store must be opened twice): runs written and read back, the
// board summaries against the queries that read the runs themselves, the
// answers of boards, board, lots and pareto, the schema version and merge.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Queries.h"
#include "Run.h"
#include "ScratchFolder.h"
#include "Spool.h"
#include "Store.h"

namespace {

using history::TBoardRun;
using history::TFilter;
using history::TRun;
using history::TStore;

std::unique_ptr<TStore> NewStore() {
  return std::make_unique<TStore>(history::OpenSqlite(":memory:", true), true);
}

// One board of a run: what the queries group and count by.
struct TBoardRow {
  int32_t slot;
  std::optional<std::string> serial;
  std::optional<std::string> lot;
  std::optional<std::string> verdict;
  std::vector<std::string> faults;
};

TRun MakeRun(const std::string& id, const std::string& startUtc, const std::string& status,
             const std::vector<TBoardRow>& boards, const std::string& station = "Rack A") {
  TRun run;
  run.id = id;
  run.station = station;
  run.host = "station-host";
  run.pid = 1;
  run.startUtc = startUtc;
  run.status = status;
  run.runSeconds = 3600;
  run.commandLine = "fifo-depth-check";
  run.version = "0.1.0";
  for (const TBoardRow& row : boards) {
    TBoardRun b;
    b.slot = row.slot;
    b.serial = row.serial;
    b.lot = row.lot;
    b.name = "board " + std::to_string(row.slot);
    b.verdict = row.verdict;
    b.faults = row.faults;
    run.boards.push_back(b);
  }
  return run;
}

// Completed runs, an hour apart on 1 December in the order given, after the
// store's runs; each with an id no other store of the test has.
void AddRuns(TStore& store, const std::vector<std::vector<TBoardRow>>& runs,
             const std::string& station = "Rack A") {
  static int id = 0;
  size_t hour = store.Runs().size();
  for (const auto& boards : runs) {
    char start[32];
    snprintf(start, sizeof start, "2026-12-01T%02zu:00:00.000Z", hour++);
    store.Complete(MakeRun("run-" + std::to_string(id++), start, "completed", boards, station));
  }
}

TEST(HistoryStore, RunsComeBackAsWrittenWithEveryField) {
  auto store = NewStore();
  TRun run = MakeRun("a", "2026-12-01T00:00:00.000Z", "completed", {});
  run.operatorName = "Ann";
  run.endUtc = "2026-12-01T01:00:00.000Z";
  run.plannedCycles = 1000;
  run.plannedSeconds = std::nullopt;
  run.runSeconds = 0.1;  // a value %g would round
  run.endReason = "cycles";
  run.exitStatus = 1;
  TBoardRun b;
  b.slot = 3;
  b.serial = "SN-1";
  b.part = std::nullopt;
  b.lot = "L1";
  b.name = "Rig \"A\", ±5 V";
  b.verdict = "FAIL";
  b.cycles = 5000000000;  // past 32 bits
  b.wrongCycles = 7;
  b.shortfalls = 4;
  b.excesses = 3;
  b.rangeErrors = 2;
  b.faults = {"count", "range"};
  b.faultReplays = {"/tmp/r 1.txt", "/tmp/r2.txt"};
  b.firstFaultUtc = "2026-12-01T00:00:01.000Z";
  b.firstFaultSeconds = 1.25;
  b.cycleMaxUs = 900;
  b.cycleP99Us = 800;
  b.seconds = 3599.5;
  run.boards = {b};
  store->Complete(run);

  const std::vector<TRun> runs = store->Runs();
  ASSERT_EQ(runs.size(), 1u);
  const TRun& got = runs[0];
  EXPECT_EQ(got.operatorName, run.operatorName);
  EXPECT_EQ(got.endUtc, run.endUtc);
  EXPECT_EQ(got.plannedCycles, run.plannedCycles);
  EXPECT_EQ(got.plannedSeconds, std::nullopt);
  EXPECT_EQ(got.runSeconds, 0.1);
  EXPECT_EQ(got.endReason, run.endReason);
  EXPECT_EQ(got.exitStatus, 1);
  EXPECT_EQ(got.status, "completed");
  ASSERT_EQ(got.boards.size(), 1u);
  const TBoardRun& g = got.boards[0];
  EXPECT_EQ(g.slot, 3);
  EXPECT_EQ(g.serial, b.serial);
  EXPECT_EQ(g.part, std::nullopt);
  EXPECT_EQ(g.name, b.name);
  EXPECT_EQ(g.verdict, b.verdict);
  EXPECT_EQ(g.cycles, b.cycles);
  EXPECT_EQ(g.wrongCycles, 7);
  EXPECT_EQ(g.shortfalls, 4);
  EXPECT_EQ(g.excesses, 3);
  EXPECT_EQ(g.rangeErrors, 2);
  EXPECT_EQ(g.faults, b.faults);
  EXPECT_EQ(g.faultReplays, b.faultReplays);
  EXPECT_EQ(g.firstFaultUtc, b.firstFaultUtc);
  EXPECT_EQ(g.firstFaultSeconds, 1.25);
  EXPECT_EQ(g.cycleMaxUs, 900);
  EXPECT_EQ(g.cycleP99Us, 800);
  EXPECT_EQ(g.seconds, 3599.5);
}

TEST(HistoryStore, CompletionReplacesTheRunningRowsAndTheirFiles) {
  auto store = NewStore();
  TRun run = MakeRun("a", "2026-12-01T00:00:00.000Z", "running",
                     {
                         {0, "SN-1", "L1", std::nullopt, {}},
                         {1, "SN-2", "L1", std::nullopt, {}}
  });
  run.boards[0].faultReplays = {"/tmp/early.txt"};
  store->Begin(run);
  ASSERT_EQ(store->Runs().at(0).status, "running");
  EXPECT_EQ(history::BoardRuns(store->Database(), "SN-1", {}).at(0).verdict, "RUNNING");

  run.status = "completed";
  run.boards = {{}};
  run.boards[0].slot = 0;
  run.boards[0].serial = "SN-1";
  run.boards[0].verdict = "FAIL";
  run.boards[0].faults = {"count"};
  run.boards[0].faultReplays = {"/tmp/early.txt", "/tmp/late.txt"};
  store->Complete(run);

  const std::vector<TRun> runs = store->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "completed");
  ASSERT_EQ(runs[0].boards.size(), 1u);  // slot 1 is gone with the rewrite
  EXPECT_EQ(runs[0].boards[0].faultReplays,
            (std::vector<std::string>{"/tmp/early.txt", "/tmp/late.txt"}));
  EXPECT_EQ(history::Pareto(store->Database(), {}).kinds.size(), 1u);
  EXPECT_TRUE(history::BoardRuns(store->Database(), "SN-2", {}).empty());
}

TEST(HistoryStore, RemoveTakesTheRunAndEveryRowOfIt) {
  auto store = NewStore();
  AddRuns(*store, {{{0, "SN-1", "L1", "FAIL", {"count"}}}, {{0, "SN-2", "L1", "PASS", {}}}});
  const std::vector<TRun> before = store->Runs();
  store->Remove(before[0].id);
  const std::vector<TRun> after = store->Runs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, before[1].id);
  EXPECT_TRUE(history::Pareto(store->Database(), {}).kinds.empty());
  EXPECT_TRUE(history::BoardRuns(store->Database(), "SN-1", {}).empty());
}

TEST(HistoryStore, KilledRunsOfThisHostAreMarkedWithTheirBoards) {
  auto store = NewStore();
  // This test program is no check: a run under its pid is one whose check is gone.
  TRun gone = MakeRun("gone", "2026-12-01T00:00:00.000Z", "running",
                      {
                          {0, "SN-1", "L1", std::nullopt, {}}
  });
  gone.pid = getpid();
  TRun elsewhere = MakeRun("elsewhere", "2026-12-01T01:00:00.000Z", "running",
                           {
                               {0, "SN-2", "L1", std::nullopt, {}}
  });
  elsewhere.host = "another-host";
  store->Begin(gone);
  store->Begin(elsewhere);

  EXPECT_EQ(store->MarkKilled("station-host"), 1);
  EXPECT_EQ(store->MarkKilled("station-host"), 0);
  EXPECT_EQ(history::BoardRuns(store->Database(), "SN-1", {}).at(0).verdict, "KILLED");
  EXPECT_EQ(history::BoardRuns(store->Database(), "SN-2", {}).at(0).verdict, "RUNNING");
  // The summary and the query over the runs say the same.
  EXPECT_EQ(history::Boards(store->Database(), {}).at(0).lastVerdict, "KILLED");
  TFilter all;
  all.since = "2000";
  EXPECT_EQ(history::Boards(store->Database(), all).at(0).lastVerdict, "KILLED");
}

// The schema version the store holds before it is opened, and what opening
// it does.
TEST(HistoryStore, SchemaVersionIsMadeCheckedAndRefusedWhenNewer) {
  struct TCase {
    int version;  // before; 0: an empty store
    bool write;
    const char* error;  // a part of the message; empty: opened
  } cases[] = {
      {0, true,  ""                                                },
      {0, false, "no history in this store"                        },
      {3, true,  "schema is version 3, newer than this program's 2"},
      {3, false, "schema is version 3, newer than this program's 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << (c.write ? " write" : " read"));
    auto db = history::OpenSqlite(":memory:", true);
    if (c.version != 0) {
      db->SetSchemaVersion(c.version);
    }
    history::TDatabase* raw = db.get();
    try {
      TStore store(std::move(db), c.write);
      EXPECT_STREQ(c.error, "");
      EXPECT_EQ(raw->SchemaVersion(), history::SchemaVersion);
    } catch (const history::TError& e) {
      EXPECT_NE(std::string(c.error), "");
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(HistoryStore, AStoreAtThisVersionOpensAgainForReadingWithItsRuns) {
  const std::string path = support::NewScratchFolder("history") + "/store.sqlite";
  {
    TStore store(history::OpenSqlite(path, true), true);
    AddRuns(store, {{{0, "SN-1", "L1", "PASS", {}}}});
  }
  TStore again(history::OpenSqlite(path, false), false);
  EXPECT_EQ(again.Database().SchemaVersion(), history::SchemaVersion);
  EXPECT_EQ(again.Runs().size(), 1u);
  EXPECT_THROW(history::OpenSqlite(path + ".none", false), history::TError);
}

// Per serial: the summaries kept by every write (no filter) and the query
// over the runs (any filter) give the same lines.
TEST(HistoryQueries, BoardsFromTheSummariesAndFromTheRunsAgree) {
  auto store = NewStore();
  AddRuns(*store, {
                      {{0, "SN-1", "L1", "PASS", {}},  {1, "SN-2", "L1", "FAIL", {"count"}}},
                      {{0, "SN-2", "L1", "ERROR", {"no_answer"}},                              {1, "SN-1", "L1", "WARN", {}}},
                      {{0, std::nullopt, "L1", "FAIL", {"count"}}}, // no serial: not a board line
  });
  AddRuns(*store, {{{2, "SN-1", "L1", "FAIL", {"range"}}}}, "Rack B");
  struct TExpected {
    const char* serial;
    int64_t runs;
    const char* lastVerdict;
    int64_t failures;  // FAIL and an old store's ERROR; a WARN is no failure
    std::vector<std::string> stations;
  } expected[] = {
      {"SN-1", 3, "FAIL",  1, {"Rack A", "Rack B"}},
      {"SN-2", 2, "ERROR", 2, {"Rack A"}          },
  };
  TFilter all;
  all.since = "2000";
  for (const TFilter& filter : {TFilter{}, all}) {
    SCOPED_TRACE(filter.Any() ? "from the runs" : "from the summaries");
    const auto lines = history::Boards(store->Database(), filter);
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].serial, expected[i].serial);
      EXPECT_EQ(lines[i].runs, expected[i].runs);
      EXPECT_EQ(lines[i].hours, static_cast<double>(expected[i].runs));  // an hour a run
      EXPECT_EQ(lines[i].lastVerdict, expected[i].lastVerdict);
      EXPECT_EQ(lines[i].failures, expected[i].failures);
      EXPECT_EQ(lines[i].stations, expected[i].stations);
    }
  }
}

TEST(HistoryQueries, FiltersNarrowEveryAnswer) {
  auto store = NewStore();
  AddRuns(*store,
          {
              {{0, "SN-1", "L1", "FAIL", {"count"}}, {1, "SN-2", "L2", "FAIL", {"range"}}}
  },
          "Rack A");
  AddRuns(*store, {{{0, "SN-1", "L1", "PASS", {}}}}, "Rack B");
  const std::string secondStart = store->Runs().at(1).startUtc;
  struct TCase {
    const char* what;
    TFilter filter;
    size_t boards;
    size_t lots;
    int64_t failedSlots;  // failures over the Pareto's slots
    int64_t sn1Runs;
  } cases[] = {
      {"no filter",       {},                                        2, 2, 2, 2},
      {"station",         {std::nullopt, "Rack B", std::nullopt},    1, 1, 0, 1},
      {"lot",             {std::nullopt, std::nullopt, "L2"},        1, 1, 1, 0},
      {"since",           {secondStart, std::nullopt, std::nullopt}, 1, 1, 0, 1},
      {"nothing matches", {"2100", std::nullopt, std::nullopt},      0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(history::Boards(store->Database(), c.filter).size(), c.boards);
    EXPECT_EQ(history::Lots(store->Database(), c.filter).size(), c.lots);
    int64_t failed = 0;
    for (const auto& slot : history::Pareto(store->Database(), c.filter).slots) {
      failed += slot.failures;
    }
    EXPECT_EQ(failed, c.failedSlots);
    EXPECT_EQ(history::BoardRuns(store->Database(), "SN-1", c.filter).size(), c.sn1Runs);
  }
}

TEST(HistoryQueries, BoardRunsAreOldestFirstWithTheirStateAndSortedFaults) {
  auto store = NewStore();
  AddRuns(*store, {{{4, "SN-1", "L1", "FAIL", {"stuck_bits", "count"}}}}, "Rack B");
  store->Begin(MakeRun("z-running", "2026-12-31T00:00:00.000Z", "running",
                       {
                           {5, "SN-1", "L1", std::nullopt, {}}
  }));
  const auto lines = history::BoardRuns(store->Database(), "SN-1", {});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].verdict, "FAIL");
  EXPECT_EQ(lines[0].station, "Rack B");
  EXPECT_EQ(lines[0].slot, 4);
  EXPECT_EQ(lines[0].lot, "L1");
  EXPECT_EQ(lines[0].faults, (std::vector<std::string>{"count", "stuck_bits"}));
  EXPECT_EQ(lines[1].runId, "z-running");
  EXPECT_EQ(lines[1].verdict, "RUNNING");
  EXPECT_TRUE(history::BoardRuns(store->Database(), "SN-9", {}).empty());
}

struct TLotExpected {
  const char* lot;
  int64_t boards;
  int64_t everFailed;
  int64_t passedLast;
  int64_t passedFirst;
};

void ExpectLots(TStore& store, const std::vector<TLotExpected>& expected) {
  const auto lines = history::Lots(store.Database(), {});
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].lot);
    EXPECT_EQ(lines[i].lot, expected[i].lot);
    EXPECT_EQ(lines[i].boards, expected[i].boards);
    EXPECT_EQ(lines[i].everFailed, expected[i].everFailed);
    EXPECT_EQ(lines[i].passedLast, expected[i].passedLast);
    EXPECT_EQ(lines[i].passedFirst, expected[i].passedFirst);
  }
}

// Yield: boards whose last completed run passed; first-run yield: whose
// first did. Runs still running or killed count for neither.
TEST(HistoryQueries, LotsCountEachBoardByItsFirstAndLastCompletedRun) {
  auto store = NewStore();
  AddRuns(*store, {
                      {{0, "P", "L1", "PASS", {}},  // passed, first and last
                       {1, "FP", "L1", "FAIL", {"count"}},
                       {2, "PF", "L1", "PASS", {}},
                       // An old store's ERROR counts as FAIL.
                       {3, "E", "L1", "ERROR", {"no_answer"}}},
                      {{1, "FP", "L1", "PASS", {}}, {2, "PF", "L1", "FAIL", {"range"}}},
                      {{0, "X", "L2", "PASS", {}}                          },
  });
  store->Begin(MakeRun("later-running", "2026-12-30T00:00:00.000Z", "running",
                       {
                           {0, "P", "L1", std::nullopt, {}},
                           {1, "R", "L1", std::nullopt, {}}
  }));
  store->Complete(MakeRun("later-killed", "2026-12-30T01:00:00.000Z", "killed",
                          {
                              {0, "X", "L2", "FAIL", {"count"}}
  }));
  ExpectLots(*store, {
                         {"L1", 4, 3, 2, 2},
                         {"L2", 1, 0, 1, 1}
  });
  const auto line = history::Lots(store->Database(), {}).at(0);
  EXPECT_DOUBLE_EQ(line.Yield(), 0.5);
  EXPECT_DOUBLE_EQ(line.FirstRunYield(), 0.5);
}

// The yield rule every record follows: a WARN board passed, in every yield;
// FAIL failed, and an old store's ERROR counts as FAIL. These rows fail
// where a query counts only PASS as passed.
TEST(HistoryQueries, LotsAndYieldByDayWarnCountsAsPassed) {
  auto store = NewStore();
  AddRuns(*store, {
                      {{0, "W", "L1", "WARN", {}},
                       {1, "FW", "L1", "FAIL", {"count"}},
                       {2, "WF", "L1", "WARN", {}},
                       {3, "E", "L1", "ERROR", {"no_answer"}}},
                      {{1, "FW", "L1", "WARN", {}}, {2, "WF", "L1", "FAIL", {"range"}}},
  });
  // W and FW passed last; W and WF passed first; FW, WF and E ever failed.
  ExpectLots(*store, {
                         {"L1", 4, 3, 2, 2}
  });
  const auto days = history::YieldByDay(store->Database(), {});
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].boards, 6);
  EXPECT_EQ(days[0].passed, 3);  // the three WARN runs
}

TEST(HistoryQueries, ParetoCountsKindsSlotsAndStationsAndNamesSuspectSlots) {
  auto store = NewStore();
  // Slot 0 of Rack A fails three serials (one twice): a suspect slot.
  AddRuns(*store, {
                      {{0, "S1", "L1", "FAIL", {"count", "range"}}, {1, "S9", "L1", "WARN", {}}},
                      {{0, "S2", "L1", "FAIL", {"count"}}                                          },
                      {{0, "S3", "L1", "ERROR", {"no_answer"}}},
                      {{0, "S3", "L1", "FAIL", {"count"}}                                          },
                      {{1, "S4", "L1", "FAIL", {"stalled"}}},
                      {{1, "S9", "L1", "PASS", {}}                                          },
  });
  AddRuns(*store, {{{0, "S5", "L1", "FAIL", {"range"}}}}, "Rack B");
  const history::TPareto pareto = history::Pareto(store->Database(), {});

  struct TKind {
    std::string name;
    int64_t failures;
  };
  const std::vector<TKind> kinds = {
      {"count",     3},
      {"range",     2},
      {"no_answer", 1},
      {"stalled",   1}
  };
  ASSERT_EQ(pareto.kinds.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(pareto.kinds[i].name, kinds[i].name);
    EXPECT_EQ(pareto.kinds[i].failures, kinds[i].failures);
  }

  struct TSlot {
    const char* station;
    int32_t slot;
    int64_t failures;
    int64_t serials;
    bool suspect;
  } slots[] = {
  // A WARN board in a slot is no failure of it.
      {"Rack A", 0, 4, 3, true },
      {"Rack A", 1, 1, 1, false},
      {"Rack B", 0, 1, 1, false},
  };
  ASSERT_EQ(pareto.slots.size(), std::size(slots));
  for (size_t i = 0; i < pareto.slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pareto.slots[i].station, slots[i].station);
    EXPECT_EQ(pareto.slots[i].slot, slots[i].slot);
    EXPECT_EQ(pareto.slots[i].failures, slots[i].failures);
    EXPECT_EQ(pareto.slots[i].serials, slots[i].serials);
    EXPECT_EQ(pareto.slots[i].Suspect(), slots[i].suspect);
  }
  ASSERT_EQ(pareto.stations.size(), 2u);
  EXPECT_EQ(pareto.stations[0].name, "Rack A");
  EXPECT_EQ(pareto.stations[0].failures, 5);
  EXPECT_EQ(pareto.stations[1].name, "Rack B");
  EXPECT_EQ(pareto.stations[1].failures, 1);
}

// merge: a run id the destination lacks is added, a completed run replaces
// one the destination holds as running or killed; anything else is left.
TEST(HistoryStore, MergePutsARunOnlyWhereItAddsOrCompletes) {
  // A completed run is never replaced by other content of the same id: the
  // merge refuses it and the store keeps what it had.
  struct TCase {
    const char* held;  // the destination's status of the run; null: none
    const char* given;
    bool changed;
    const char* after;
    bool refused;
  } cases[] = {
      {nullptr,     "completed", true,  "completed", false},
      {nullptr,     "running",   true,  "running",   false},
      {"running",   "completed", true,  "completed", false},
      {"killed",    "completed", true,  "completed", false},
      {"completed", "completed", false, "completed", true },
      {"completed", "killed",    false, "completed", false},
      {"running",   "killed",    false, "running",   false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.held ? c.held : "none") << " <- " << c.given);
    auto dest = NewStore();
    if (c.held != nullptr) {
      dest->Complete(MakeRun("r", "2026-12-01T00:00:00.000Z", c.held,
                             {
                                 {0, "SN-1", "L1", std::nullopt, {}}
      }));
    }
    const TRun given = MakeRun("r", "2026-12-01T00:00:00.000Z", c.given,
                               {
                                   {0, "SN-1", "L1", "FAIL", {"count"}}
    });
    if (c.refused) {
      EXPECT_THROW(dest->Put(given), history::TError);
    } else {
      EXPECT_EQ(dest->Put(given), c.changed);
    }
    const auto runs = dest->Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, c.after);
    // The summaries follow what the merge wrote.
    EXPECT_EQ(history::Boards(dest->Database(), {}).at(0).failures, c.changed ? 1 : 0);
  }
}

TEST(HistoryStore, MergingAStoreTwiceAddsItsRunsOnce) {
  auto source = NewStore();
  AddRuns(*source, {{{0, "SN-1", "L1", "FAIL", {"count"}}}, {{0, "SN-1", "L1", "PASS", {}}}});
  auto dest = NewStore();
  AddRuns(*dest, {{{1, "SN-2", "L1", "PASS", {}}}});
  for (int pass = 0; pass < 2; ++pass) {
    int added = 0;
    for (const TRun& run : source->Runs()) {
      added += dest->Put(run) ? 1 : 0;
    }
    EXPECT_EQ(added, pass == 0 ? 2 : 0);
  }
  EXPECT_EQ(dest->Runs().size(), 3u);
  const auto boards = history::Boards(dest->Database(), {});
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].runs, 2);
  EXPECT_EQ(boards[0].failures, 1);
  EXPECT_EQ(boards[0].lastVerdict, "PASS");
}

// One spool per server, whatever password the URL carries.
TEST(HistorySpool, OneFilePerServerUnderTheStateFolder) {
  const char* saved = getenv("XDG_STATE_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_STATE_HOME", "/state", 1);
  const std::string a = history::DefaultSpoolPath("postgresql://lab:secret@db.example/history");
  const std::string b = history::DefaultSpoolPath("postgresql://lab:other@db.example/history");
  const std::string c = history::DefaultSpoolPath("postgresql://lab@db2.example/history");
  if (saved != nullptr) {
    setenv("XDG_STATE_HOME", restore.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
  EXPECT_EQ(a.rfind("/state/fifo-depth/history-spool-", 0), 0u) << a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
