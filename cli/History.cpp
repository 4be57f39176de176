#include "History.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BoardResult.h"
#include "Clock.h"
#include "Database.h"
#include "QuotedName.h"
#include "Run.h"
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
  try {
    store_ = std::make_unique<history::TStore>(history::Open(dest_, true), true);
    store_->MarkKilled(host);
    struct stat st {};
    if (server_ && stat(spool_.c_str(), &st) == 0) {
      // Runs a lost server did not get: sent before this run starts, each
      // removed from the spool once the server has it.
      history::TStore spool(history::OpenSqlite(spool_, false), true);
      for (const history::TRun& run : spool.Runs()) {
        store_->Put(run);
        spool.Remove(run.id);
      }
    }
  } catch (const history::TError& error) {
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
  } catch (const history::TError& error) {
    return std::string("history: ") + error.what();
  }
  return std::nullopt;
}

THistory::TEnd THistory::Complete(const TRunRecord& run, int exitStatus) {
  const history::TRun done = HistoryRun(run, commandLine_, getpid(), "completed", exitStatus);
  TEnd end;
  try {
    store_->Complete(done);
    return end;
  } catch (const history::TError& error) {
    if (!server_) {
      end.error = std::string("history: ") + error.what();
      return end;
    }
    end.note = std::string("history: ") + error.what();
  }
  try {
    MakeParents(spool_);
    history::TStore spool(history::OpenSqlite(spool_, true), true);
    spool.Put(done);
    end.note = *end.note + "\nhistory: the run is kept in " + common::QuotedName(spool_) +
               " and is sent by the next run or by fifo-depth-history push";
  } catch (const history::TError& error) {
    end.error = *end.note + "; and the spool: " + error.what();
    end.note.reset();
  }
  return end;
}

void THistory::Forget(const TRunRecord& run) {
  try {
    store_->Remove(run.runId);
  } catch (const history::TError&) {
    // Left as running; the next run marks it killed.
  }
}

}  // namespace cli
