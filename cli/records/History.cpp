#include "History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "BoardResult.h"
#include "Clock.h"
#include "Database.h"
#include "ExistingRecord.h"
#include "QuotedName.h"
#include "Run.h"
#include "RunFiles.h"
#include "Spool.h"
#include "Station.h"
#include "Store.h"

namespace cli {

namespace {

// The folders of a path, made as `mkdir -p` makes them, private to the
// user: the spool holds the runs' command lines and serials.
void MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

// A store locked at the end is waited for this long in all, in growing
// steps, before the run goes to the spool: the run ended and must be kept.
constexpr auto LockedStoreWait = std::chrono::seconds(60);
constexpr std::chrono::milliseconds MaxLockedPause{8000};

// Why the history's file (or its spool) must not be opened: a link planted
// by another user on the way to it or to SQLite's files beside it, a path
// that is no regular file, or a file that holds something else than a store.
// A link planted by another user on the way to the store or to SQLite's
// files beside it.
std::optional<std::string> PlantedLinkError(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (auto error = ForeignLinkError(path + suffix)) {
      return error;
    }
  }
  return std::nullopt;
}

std::optional<std::string> StoreFileError(const std::string& path) {
  if (auto error = PlantedLinkError(path)) {
    return error;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return "cannot write " + common::QuotedName(path) + ": " +
           (S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  return common::ReplaceError(path, common::TRecordKind::History);
}

// A path as the history keeps it: absolute, so that it is found from
// wherever the history is read.
std::string Absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') {
    return path;
  }
  char* cwd = getcwd(nullptr, 0);
  const std::string absolute = cwd != nullptr ? std::string(cwd) + "/" + path : path;
  std::free(cwd);
  return absolute;
}

std::optional<std::string> AbsoluteOrNone(const std::string& path) {
  return path.empty() ? std::nullopt : std::optional(Absolute(path));
}

constexpr std::string_view SqliteHeader{"SQLite format 3\0", 16};

// Why the path cannot be the spool: it holds something other than an SQLite
// file (a record of another kind, a folder, a FIFO), never opened to read
// unless it is a regular file. Nothing when it is missing, empty or SQLite.
std::optional<std::string> NotSpoolError(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    return "history: " + common::QuotedName(path) +
           " is not a file: it cannot be the history's spool";
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return "history: " + common::QuotedName(path) + ": " + std::strerror(errno);
  }
  char head[16];
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  if (got == 0) {
    return std::nullopt;
  }
  if (got != static_cast<ssize_t>(sizeof head) ||
      std::string_view(head, sizeof head) != SqliteHeader) {
    // What it holds, as every record's refusal says it.
    const std::string refusal =
        common::ReplaceError(path, common::TRecordKind::History).value_or("");
    const size_t holds = refusal.find("it holds ");
    return "history: " + common::QuotedName(path) +
           " holds something other than the history's spool" +
           (holds == std::string::npos ? "" : " (" + refusal.substr(holds) + ")") +
           "; name another --history-spool";
  }
  return std::nullopt;
}

// The spool file, made private to its user before SQLite opens it (its
// journal files take the file's mode).
std::optional<std::string> MakePrivate(const std::string& path) {
  if (auto error = NotSpoolError(path)) {
    return error;
  }
  MakeParents(path);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    return "history: " + common::QuotedName(path) + ": " + std::strerror(errno);
  }
  const bool ok = fchmod(fd, 0600) == 0;
  const int error = errno;
  close(fd);
  if (!ok) {
    return "history: " + common::QuotedName(path) + ": " + std::strerror(error);
  }
  return std::nullopt;
}

// A damaged spool moved aside, so that it stops no later run; its new name.
std::optional<std::string> MoveAside(const std::string& path) {
  const std::string aside =
      path + ".damaged-" + std::to_string(TMonotonicClock().UtcNs() / 1000000000);
  if (rename(path.c_str(), aside.c_str()) != 0) {
    return std::nullopt;
  }
  for (const char* journal : {"-wal", "-shm"}) {
    rename((path + journal).c_str(), (aside + journal).c_str());
  }
  return aside;
}

// The spool's runs sent to the server, each removed once the server has it.
void SendSpool(history::TStore& store, const std::string& spool) {
  history::TStore local(history::OpenSqlite(spool, false), true);
  for (const history::TRun& run : local.Runs()) {
    store.Put(run);
    local.Remove(run.id);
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
    for (const std::string& path : b.replays.paths) {
      board.faultReplays.push_back(Absolute(path));
    }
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

// Often enough that a killed night loses at most a minute of its findings.
constexpr int64_t ProgressEveryNs = 60'000'000'000;

THistory::THistory() : progressCadence_(ProgressEveryNs) {}
THistory::~THistory() {
  StopProgress();
}

void THistory::Progress(const TRunRecord& run, int64_t elapsedNs) {
  if (store_ == nullptr || !progressCadence_.Due(elapsedNs)) {
    return;
  }
  auto now = std::make_unique<history::TRun>(
      Located(HistoryRun(run, commandLine_, getpid(), "running", std::nullopt)));
  // The time so far, for the board-hours of a run that never ends.
  now->runSeconds = static_cast<double>(elapsedNs) / 1e9;
  {
    const std::lock_guard lock(progressMutex_);
    progress_ = std::move(now);
  }
  if (!progressThread_.joinable()) {
    progressThread_ = std::thread([this] { WriteProgress(); });
  }
  progressWake_.notify_one();
}

history::TRun THistory::Located(history::TRun run) const {
  run.reportPath = reportPath_;
  run.eventsPath = eventsPath_;
  return run;
}

void THistory::WriteProgress() {
  // A connection of its own, opened for each write: a server is not held
  // while the run only tests, and the cycle's connection stays the cycle's.
  for (;;) {
    std::unique_ptr<history::TRun> run;
    {
      std::unique_lock lock(progressMutex_);
      progressWake_.wait(lock, [this] { return progress_ != nullptr || progressEnds_; });
      if (progressEnds_) {
        return;
      }
      run = std::move(progress_);
    }
    try {
      history::TStore(history::Open(dest_, false), true).Progress(*run);
    } catch (const history::TError&) {
      // The end writes the run whole or spools it; a lost update costs only
      // what a kill would then take.
    }
  }
}

void THistory::StopProgress() {
  {
    const std::lock_guard lock(progressMutex_);
    progressEnds_ = true;
  }
  progressWake_.notify_one();
  if (progressThread_.joinable()) {
    progressThread_.join();
  }
}

std::optional<std::string> THistory::Open(const TOptions& options, const std::string& host,
                                          const std::function<void(const std::string&)>& warn) {
  dest_ = options.historyDest;
  server_ = history::IsServerUrl(dest_);
  reportPath_ = AbsoluteOrNone(options.reportPath);
  eventsPath_ = AbsoluteOrNone(options.eventsPath);
  spool_ = SpoolPath(options);
  if (!server_) {
    if (auto error = StoreFileError(dest_)) {
      return "history: " + *error;
    }
  }
  // The spool: no planted link on the way, and a spool or nothing at the path.
  if (auto error = PlantedLinkError(spool_)) {
    return "history: " + *error;
  }
  if (auto error = NotSpoolError(spool_)) {
    return error;
  }
  struct stat st {};
  const bool spooled = stat(spool_.c_str(), &st) == 0;
  try {
    store_ = std::make_unique<history::TStore>(history::Open(dest_, true), true);
    store_->MarkKilled(host);
  } catch (const std::exception& error) {
    // A crafted store may throw what the store itself does not expect.
    store_.reset();
    return std::string("history: ") + error.what();
  }
  if (spooled && st.st_size > 0) {
    // Runs the store did not get (a lost server, a store locked at the
    // end): sent before this run starts.
    try {
      SendSpool(*store_, spool_);
    } catch (const history::TInterrupted& error) {
      store_.reset();
      return std::string("history: ") + error.what();
    } catch (const history::TError& error) {
      // The server's own failure refuses the run as at the start; a spool
      // that cannot be read is moved aside, not a reason to refuse every
      // later run.
      bool spoolReadable = true;
      try {
        history::TStore(history::OpenSqlite(spool_, false), true).Runs();
      } catch (const history::TError&) {
        spoolReadable = false;
      }
      if (spoolReadable) {
        store_.reset();
        return std::string("history: ") + error.what();
      }
      const auto aside = MoveAside(spool_);
      if (!aside) {
        store_.reset();
        return std::string("history: ") + error.what() + "; and it cannot be moved aside";
      }
      warn(std::string("history: ") + error.what() + "; the damaged spool is moved to " +
           common::QuotedName(*aside) + " and a new one is started");
    }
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
  start.boards = IdentifiedBoards(boards, &slots);
  try {
    store_->Begin(Located(HistoryRun(start, commandLine_, getpid(), "running", std::nullopt)));
  } catch (const history::TInterrupted&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string("history: ") + error.what();
  }
  return std::nullopt;
}

THistory::TEnd THistory::Complete(const TRunRecord& run, int exitStatus) {
  StopProgress();
  const history::TRun done =
      Located(HistoryRun(run, commandLine_, getpid(), "completed", exitStatus));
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
  // A spool damaged since the start is moved aside and the run kept in a
  // new one.
  std::string error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto refused = PlantedLinkError(spool_)) {
      error = *refused;
      break;
    }
    if (auto refused = MakePrivate(spool_)) {
      error = *refused;
      break;
    }
    try {
      history::TStore spool(history::OpenSqlite(spool_, false), true);
      spool.Put(done);
      end.note = *end.note + "\nhistory: the run is kept in " + common::QuotedName(spool_) +
                 " and is sent by the next run or by fifo-depth-history push";
      return end;
    } catch (const history::TError& spoolError) {
      error = spoolError.what();
    }
    const auto aside = attempt == 0 ? MoveAside(spool_) : std::nullopt;
    if (!aside) {
      break;
    }
    end.note = *end.note + "\nhistory: " + error + "; the damaged spool is moved to " +
               common::QuotedName(*aside);
  }
  end.error = *end.note + "; and the spool: " + error;
  end.note.reset();
  return end;
}

void THistory::Forget(const TRunRecord& run) {
  StopProgress();
  try {
    store_->Remove(run.runId);
  } catch (const history::TError&) {
    // Left as running; the next run marks it killed.
  }
}

}  // namespace cli
