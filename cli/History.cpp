#include "History.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "BoardResult.h"
#include "Clock.h"
#include "Database.h"
#include "ExistingRecord.h"
#include "QuotedName.h"
#include "Run.h"
#include "RunFiles.h"
#include "Spool.h"
#include "Store.h"

namespace cli {

namespace {

// The folders of a path, made as `mkdir -p` makes them.
void MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

// A store locked at the end is waited for this long in all, in growing
// steps, before the run goes to the spool: the run ended and must be kept.
constexpr auto LockedStoreWait = std::chrono::seconds(60);
constexpr std::chrono::milliseconds MaxLockedPause{8000};

// Why the history's file (or its spool) must not be opened: a link planted
// by another user on the way to it or to SQLite's files beside it, a path
// that is no regular file, or a file that holds something else than a store.
std::optional<std::string> StoreFileError(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (auto error = ForeignLinkError(path + suffix)) {
      return error;
    }
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return "cannot write " + common::QuotedName(path) + ": " +
           (S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  return common::ReplaceError(path, common::TRecordKind::History);
}

}  // namespace

history::TRun HistoryRun(const TRunRecord& run, const std::string& commandLine, int64_t pid,
                         const std::string& status, std::optional<int> exitStatus) {
  history::TRun h;
  h.id = run.runId;
  h.station = run.station.value_or(run.host);
  h.operatorName = run.operatorName;
  h.host = run.host;
  h.pid = pid;
  h.startUtc = run.startUtc;
  h.endUtc = run.endUtc.empty() ? std::nullopt : std::optional(run.endUtc);
  h.plannedCycles = run.plannedCycles;
  h.plannedSeconds = PlannedSeconds(run);
  h.runSeconds = run.endUtc.empty() ? std::nullopt : std::optional(run.durationSeconds);
  h.endReason = run.endReason == TEndReason::Running
                    ? std::nullopt
                    : std::optional(std::string(EndReasonWord(run.endReason)));
  h.status = status;
  h.exitStatus = exitStatus;
  h.commandLine = commandLine;
  h.version = run.version;
  for (const TBoardRecord& b : run.boards) {
    history::TBoardRun board;
    board.slot = b.index;
    board.serial = b.serial;
    board.part = b.part;
    board.lot = b.lot;
    board.name = b.name;
    const TBoardResult result = BoardResult(run, b);
    if (status != "running") {
      board.verdict = std::string(Words(result.verdict).word);
    }
    board.cycles = b.cycles;
    board.wrongCycles = b.wrongCount;
    board.shortfalls = b.shortfalls;
    board.excesses = b.excesses;
    board.rangeErrors = b.rangeErrors;
    board.faults = result.faultKinds;
    board.faultReplays = b.replays.paths;
    if (!b.firstWrong.empty()) {
      board.firstFaultUtc = b.firstWrong.front().startUtc;
      board.firstFaultSeconds = b.firstWrong.front().secondsSinceStart;
    }
    board.cycleMaxUs = b.data.cycleTimes.MaxUs();
    board.cycleP99Us = b.data.cycleTimes.P99Us();
    board.seconds = b.seconds;
    h.boards.push_back(std::move(board));
  }
  return h;
}

std::string SpoolPath(const TOptions& options) {
  return options.historySpool.empty() ? history::DefaultSpoolPath(options.historyDest)
                                      : options.historySpool;
}

THistory::THistory() = default;
THistory::~THistory() = default;

std::optional<std::string> THistory::Open(const TOptions& options, const std::string& host) {
  dest_ = options.historyDest;
  server_ = history::IsServerUrl(dest_);
  spool_ = SpoolPath(options);
  if (!server_) {
    if (auto error = StoreFileError(dest_)) {
      return "history: " + *error;
    }
  }
  struct stat st {};
  const bool spooled = stat(spool_.c_str(), &st) == 0;
  if (spooled) {
    if (auto error = StoreFileError(spool_)) {
      return "history: " + *error;
    }
  }
  try {
    store_ = std::make_unique<history::TStore>(history::Open(dest_, true), true);
    store_->MarkKilled(host);
    if (spooled) {
      // Runs the store did not get (a lost server, a store locked at the
      // end): sent before this run starts, each removed from the spool once
      // the store has it.
      history::TStore spool(history::OpenSqlite(spool_, false), true);
      for (const history::TRun& run : spool.Runs()) {
        store_->Put(run);
        spool.Remove(run.id);
      }
    }
  } catch (const std::exception& error) {
    // A crafted store may throw what the store itself does not expect.
    store_.reset();
    return std::string("history: ") + error.what();
  }
  return std::nullopt;
}

std::optional<std::string> THistory::Begin(const TRunRecord& run,
                                           const std::vector<int32_t>& boards,
                                           const std::map<int32_t, TSlot>& slots,
                                           const std::string& commandLine) {
  commandLine_ = commandLine;
  TRunRecord start = run;
  start.startUtc = UtcText(TMonotonicClock().UtcNs());
  for (const int32_t index : boards) {
    TBoardRecord board;
    board.index = index;
    if (const auto slot = slots.find(index); slot != slots.end()) {
      board.serial = slot->second.serial;
      board.part = slot->second.part;
      board.lot = slot->second.lot;
    }
    start.boards.push_back(std::move(board));
  }
  try {
    store_->Begin(HistoryRun(start, commandLine_, getpid(), "running", std::nullopt));
  } catch (const std::exception& error) {
    return std::string("history: ") + error.what();
  }
  return std::nullopt;
}

THistory::TEnd THistory::Complete(const TRunRecord& run, int exitStatus) {
  const history::TRun done = HistoryRun(run, commandLine_, getpid(), "completed", exitStatus);
  TEnd end;
  const auto deadline = std::chrono::steady_clock::now() + LockedStoreWait;
  for (auto pause = std::chrono::milliseconds(250);; pause = std::min(pause * 2, MaxLockedPause)) {
    try {
      store_->Complete(done);
      return end;
    } catch (const history::TBusy& error) {
      // Each try waited the store's own busy timeout already.
      if (std::chrono::steady_clock::now() + pause >= deadline) {
        end.note = std::string("history: ") + error.what();
        break;
      }
      std::this_thread::sleep_for(pause);
    } catch (const std::exception& error) {
      if (!server_) {
        end.error = std::string("history: ") + error.what();
        return end;
      }
      end.note = std::string("history: ") + error.what();
      break;
    }
  }
  try {
    if (auto error = StoreFileError(spool_)) {
      throw history::TError(*error);
    }
    MakeParents(spool_);
    history::TStore spool(history::OpenSqlite(spool_, true), true);
    spool.Put(done);
    end.note = *end.note + "\nhistory: the run is kept in " + common::QuotedName(spool_) +
               " and is sent by the next run or by fifo-depth-history push";
  } catch (const std::exception& error) {
    end.error = *end.note + "; and the spool: " + error.what();
    end.note.reset();
  }
  return end;
}

void THistory::Forget(const TRunRecord& run) {
  try {
    store_->Remove(run.runId);
  } catch (const std::exception&) {
    // Left as running; the next run marks it killed.
  }
}

}  // namespace cli
