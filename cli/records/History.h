// The run in the history (--history=DEST, history/Store.h): opened and
// checked before any board is touched, the run inserted as running before
// the first reset and completed in one transaction at the end. A server
// lost by then gets the run kept in a local spool (SQLite) that the next
// run, or `fifo-depth-history push`, sends.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Cadence.h"
#include "Options.h"
#include "Run.h"
#include "RunRecord.h"
#include "Slot.h"

namespace history {
class TStore;
}  // namespace history

namespace cli {

// The run record as the history keeps it.
history::TRun HistoryRun(const TRunRecord& run, const std::string& commandLine, int64_t pid,
                         const std::string& status, std::optional<int> exitStatus);

// The spool of runs a server lost: --history-spool, or the server's own
// (history/Spool.h).
std::string SpoolPath(const TOptions& options);

class THistory {
 public:
  THistory();
  ~THistory();
  THistory(const THistory&) = delete;
  THistory& operator=(const THistory&) = delete;

  // Opens DEST, upgrades its schema, marks this host's killed runs and
  // sends a spooled run to a server: why the run cannot start, if it cannot.
  // A spool that is not a spool is refused; a damaged one is moved aside,
  // said through `warn`.
  std::optional<std::string> Open(const TOptions& options, const std::string& host,
                                  const std::function<void(const std::string&)>& warn);
  bool IsOpen() const { return store_ != nullptr; }
  // Before the first reset: the run as running. Why not, if it fails. A
  // wait cut short by a stop signal is no refusal: the run then stops at
  // once and goes to the spool.
  std::optional<std::string> Begin(const TRunRecord& run, const std::vector<int32_t>& boards,
                                   const std::map<int32_t, TSlot>& slots,
                                   const std::string& commandLine);
  // At the end. The summary's note when the server was lost (the run is in
  // the spool); an error when the run could not be kept anywhere.
  struct TEnd {
    std::optional<std::string> note;
    std::optional<std::string> error;
  };
  TEnd Complete(const TRunRecord& run, int exitStatus);
  // During the run, on the cycle's thread, at `elapsedNs` after the start:
  // at most once a minute the run as it stands is handed to a thread of its
  // own that writes it over the running row, so that a killed run keeps
  // its findings. The cycle waits for no store.
  void Progress(const TRunRecord& run, int64_t elapsedNs);
  // A run that could not start (a record's start failed): removed.
  void Forget(const TRunRecord& run);

 private:
  // The run with where its records are.
  history::TRun Located(history::TRun run) const;
  void WriteProgress();
  void StopProgress();

  std::unique_ptr<history::TStore> store_;
  std::string dest_;
  std::string spool_;
  std::string commandLine_;
  std::optional<std::string> reportPath_;
  std::optional<std::string> eventsPath_;
  bool server_ = false;
  TCadence progressCadence_;
  std::thread progressThread_;
  std::mutex progressMutex_;
  std::condition_variable progressWake_;
  std::unique_ptr<history::TRun> progress_;  // the latest not yet written
  bool progressEnds_ = false;
};

}  // namespace cli
