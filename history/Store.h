// The history store over one database (Database.h): the versioned schema,
// a run inserted as running and completed in one transaction, runs killed
// mid-way marked so, and the merge of one store into another by run id.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "Run.h"

namespace history {

// The schema this program writes and reads (SQLite user_version, the
// fifo_depth_schema table in PostgreSQL).
inline constexpr int SchemaVersion = 2;

class TStore {
 public:
  // Upgrades an older store, refuses a newer one (TError). `write`: the
  // schema may be made; a reader of an empty store gets an error instead.
  TStore(std::unique_ptr<TDatabase> database, bool write);

  TDatabase& Database() { return *db_; }

  // The run as running, with its boards, before any board is touched.
  void Begin(const TRun& run);
  // The run whole, in one transaction: its row and its boards replaced.
  void Complete(const TRun& run);
  // The run as it stands, over its row while the store still holds it as
  // running: what a killed run keeps.
  void Progress(const TRun& run);
  // Runs of this host still running whose process is gone: killed. Returns
  // how many.
  int MarkKilled(const std::string& host);

  // Every run with its boards, oldest first (for merge and push); or the
  // one run of an id.
  std::vector<TRun> Runs(const std::optional<std::string>& id = std::nullopt);
  // Adds a run from another store: a new id is added, a completed run
  // replaces one the destination holds as running or killed; otherwise
  // nothing. Returns whether it changed the store. A completed run of the
  // id whose content differs is never replaced: TError.
  bool Put(const TRun& run);
  void Remove(const std::string& runId);
  // Removes every run started before `beforeUtc` (RFC 3339 UTC) but those
  // still running, with their boards and files; the summaries follow.
  // Returns how many.
  int64_t Prune(const std::string& beforeUtc);

 private:
  std::vector<TRun> ReadRuns(const std::optional<std::string>& id);
  // The serial's row of board_summaries from its board runs (none: none).
  void Summarize(const std::string& serial);
  void WriteRun(const TRun& run);
  void WriteBoards(const TRun& run);

  std::unique_ptr<TDatabase> db_;
};

// The process `pid` on this host is still the one that started the run at
// `startUtc` (RFC 3339): it exists and began no later than the run. A
// process of any name: a check may run under another.
bool CheckIsRunning(int64_t pid, const std::string& startUtc);

}  // namespace history
