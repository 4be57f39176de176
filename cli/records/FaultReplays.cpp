/*
 * Writes a board's recent library calls to a replay recording when one of its cycles shows a new
 * fault, and checks beforehand that the folder accepts files. TFaultReplays wraps the library in a
 * replay ring. Start must run first: it sets the run's folder, tells the ring which boards to
 * track and sizes the per-board state. StartCycle marks each cycle in the ring, CycleDone judges
 * each finished cycle, and RunEnded covers stuck bits that no cycle showed. Allowed bounds the
 * files by count and cadence, and Write records the counts and paths in the board's record.
 */
#include "FaultReplays.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "AtomicFile.h"
#include "Clock.h"
#include "DataChecks.h"
#include "Markup.h"
#include "QuotedName.h"

namespace cli {

namespace {

// Only the first 64 characters of a station name or serial go into a file name.
constexpr size_t MaxNamePart = 64;

// What a run-end file of a board with stuck bits says failed.
constexpr std::string_view StillBitsFault = "bits that never changed in the run";

// A part of a file name that cannot climb out of the folder or hide.
std::string NamePart(std::string_view text) {
  std::string part;
  for (const char c : text.substr(0, MaxNamePart)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    // Any other byte, including '/' and the bytes of multibyte characters, becomes '_', so "Rack
    // A/1" becomes "Rack_A_1".
    part += plain ? c : '_';
  }
  // A leading '_' keeps a name from being hidden or from reading as "." or ".."; for example ".."
  // becomes "_..", and an empty part becomes "_".
  if (part.empty() || part[0] == '.') {
    part.insert(part.begin(), '_');
  }
  return part;
}

// 20261217T031200.123Z: the UTC time without the separators a file name
// should not carry.
std::string CompactUtc(int64_t utcNs) {
  std::string text = UtcText(utcNs);
  // Only '-' and ':' are dropped; 'T', '.' and 'Z' stay.
  std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
  return text;
}

std::string WithSlash(const std::string& dir) {
  // A folder given with a trailing slash gets no second one.
  return dir.ends_with('/') ? dir : dir + "/";
}

}  // namespace

std::optional<std::string> FaultReplayFolderError(const std::string& dir) {
  const auto error = [&](const std::string& why) {
    return "cannot write fault replays to " + common::QuotedName(dir) + ": " + why;
  };
  struct stat status {};
  if (stat(dir.c_str(), &status) != 0) {
    return error(std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return error(std::strerror(ENOTDIR));
  }
  // Creating a unique file shows that the folder accepts new files, which stat alone does not
  // show. The probe is closed and removed at once.
  std::string probe = WithSlash(dir) + ".fifo-depth-check-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return error(std::strerror(errno));
  }
  close(fd);
  unlink(probe.c_str());
  return std::nullopt;
}

std::string FaultReplayName(const std::string& station, int32_t board,
                            const std::optional<std::string>& serial, int64_t utcNs,
                            int64_t cycle) {
  // Without a serial, the third part repeats the slot: station "Rack A", board 2 and cycle 7 give
  // "Rack_A-2-board2-<time>-cycle7.rec".
  return fmt::format("{}-{}-{}-{}-cycle{}.rec", NamePart(station), board,
                     serial ? NamePart(*serial) : fmt::format("board{}", board), CompactUtc(utcNs),
                     cycle);
}

bool FaultReplaysLost(const TRunRecord& run) {
  return std::any_of(run.boards.begin(), run.boards.end(),
                     [](const TBoardRecord& b) { return b.replays.lost > 0; });
}

TFaultReplays::TFaultReplays(board::TBoardLibrary& library, const TOptions& options,
                             std::string station, TWarn warn)
    : ring_(library, options.faultReplayCycles),
      options_(options),
      station_(std::move(station)),
      warn_(std::move(warn)) {}

void TFaultReplays::Start(TRunRecord& run) {
  // Setting the folder here turns on the replay fields of the event log, which test whether
  // run.faultReplaysDir is empty.
  run.faultReplaysDir = options_.faultReplaysDir;
  std::vector<int32_t> boards;
  boards.reserve(run.boards.size());
  for (const TBoardRecord& record : run.boards) {
    boards.push_back(record.index);
  }
  ring_.Track(boards);
  // The per-board state is indexed by position in run.boards, as cycle.position is.
  boards_.assign(run.boards.size(), TBoard{});
}

void TFaultReplays::StartCycle(size_t position) {
  ring_.StartCycle(position);
}

std::string TFaultReplays::Faults(TBoard& state, const TBoardRecord& record,
                                  const TCycleReport& cycle) {
  std::string what;
  const auto add = [&what](const std::string& text) { what += (what.empty() ? "" : "; ") + text; };
  if (!cycle.outcome.CountIsRight()) {
    add(fmt::format("count {}, expected {}", cycle.outcome.count, cycle.outcome.expected));
  }
  if (cycle.rangeErrors > 0) {
    add(fmt::format("{} words under a range code not commanded", cycle.rangeErrors));
  }
  // Every stalled cycle is a fault of its own, as a wrong count is.
  if (record.data.stalls > state.stalls) {
    state.stalls = record.data.stalls;
    add(fmt::format("stalled: the cycle took longer than {} ms",
                    record.data.maxCycleNs / (NsPerSecond / 1000)));
  }
  // A data fault found first in this cycle; bits that never changed are a
  // finding of the whole run, written at its end. Warnings, even those
  // --warnings-fail makes faults, are findings of many cycles, not of one:
  // no file.
  for (const std::string_view kind : CheckFaults(record)) {
    // Stuck bits wait for RunEnded, while range errors and stalls are already reported above. A
    // data fault kind already seen on the board is skipped, so each kind adds to at most one
    // cycle's fault text.
    if (kind == "stuck_bits" || kind == "range" || kind == "stalled" ||
        std::find(state.kinds.begin(), state.kinds.end(), kind) != state.kinds.end()) {
      continue;
    }
    state.kinds.emplace_back(kind);
    add(std::string(kind));
  }
  return what;
}

bool TFaultReplays::Allowed(TBoard& state, const TReplayFiles& files, double seconds) {
  const int64_t limit = options_.faultReplayFiles;
  // Lost files count toward --fault-replay-files, as written ones do.
  const int64_t kept = files.written + files.lost;
  if (kept >= limit) {
    return false;
  }
  const auto elapsedNs = static_cast<int64_t>(seconds * NsPerSecond);
  // The cadence gets the elapsed run time and whether fewer than min(limit, FaultReplaysAtOnce)
  // files are kept. That minimum is 10 with the default limit of 20, and 5 with a limit of 5.
  return state.minute.Due(elapsedNs, kept < std::min(limit, FaultReplaysAtOnce));
}

void TFaultReplays::CycleDone(TRunRecord& run, const TCycleReport& cycle) {
  if (cycle.position >= boards_.size()) {
    return;
  }
  TBoard& state = boards_[cycle.position];
  TBoardRecord& record = run.boards[cycle.position];
  // The last cycle is stored before any early return, so RunEnded can attach a stuck-bits file to
  // the board's final cycle even when that cycle had no fault.
  state.lastCycle = cycle.cycle;
  state.lastUtcNs = cycle.startUtcNs;
  state.lastSeconds = cycle.secondsSinceStart;
  const std::string what = Faults(state, record, cycle);
  if (what.empty()) {
    return;
  }
  // A fault beyond the bounds is counted as not kept instead of being written.
  if (!Allowed(state, record.replays, cycle.secondsSinceStart)) {
    ++record.replays.notKept;
    return;
  }
  Write(run, cycle.position, cycle.cycle, cycle.startUtcNs, what);
}

void TFaultReplays::RunEnded(TRunRecord& run) {
  for (size_t position = 0; position < boards_.size(); ++position) {
    TBoard& state = boards_[position];
    TBoardRecord& record = run.boards[position];
    const std::vector<std::string_view> kinds = DataFaults(record);
    // A board is skipped when it ran no cycle, already has a written file, or shows no stuck bits.
    if (state.lastCycle == 0 || record.replays.written > 0 ||
        std::find(kinds.begin(), kinds.end(), "stuck_bits") == kinds.end()) {
      continue;
    }
    if (!Allowed(state, record.replays, state.lastSeconds)) {
      ++record.replays.notKept;
      continue;
    }
    Write(run, position, state.lastCycle, state.lastUtcNs, std::string(StillBitsFault));
  }
}

std::string TFaultReplays::Write(TRunRecord& run, size_t position, int64_t cycle, int64_t utcNs,
                                 const std::string& what) {
  TBoardRecord& record = run.boards[position];
  const int64_t kept = ring_.KeptCycles(position);
  // With no cycles held in the ring there is nothing to replay, so the fault counts as not kept.
  if (kept == 0) {
    ++record.replays.notKept;
    return {};
  }
  const std::string name = FaultReplayName(station_, record.index, record.serial, utcNs, cycle);
  const std::string path = WithSlash(options_.faultReplaysDir) + name;

  // How to see it again: the options the verdict depends on, the board's
  // own limits (a station file's slot may set them) as options, so that the
  // command needs neither the station file nor the station's library.
  const TBoardData& limits = record.data;
  // The command repeats the options the verdict depends on; -n is the number of cycles the
  // recording holds.
  std::string command =
      fmt::format("fifo-depth-check -b {} -n {} -r {}", record.index, kept, options_.rangeCode);
  if (options_.differential) {
    command += " -d";
  }
  if (limits.requireToggling != 0) {
    // A mask of 0xF0 is spelled --require-toggling=0x00F0.
    command += fmt::format(" --require-toggling=0x{:04X}", limits.requireToggling);
  }
  if (limits.maxRepeats) {
    command += fmt::format(" --max-repeats={}", *limits.maxRepeats);
  }
  const int64_t frozen = limits.maxFrozenCycles;
  // Only limits that differ from the defaults are spelled out, and a limit of 0 is spelled off.
  if (frozen != DefaultMaxFrozenCycles) {
    command += frozen == 0 ? std::string(" --max-frozen-cycles=off")
                           : fmt::format(" --max-frozen-cycles={}", frozen);
  }
  // A maxCycleNs of 250,000,000 gives 250, written as --max-cycle-time=250ms unless 250 is the
  // default.
  const int64_t cycleMs = limits.maxCycleNs / NsPerMs;
  if (cycleMs != DefaultMaxCycleMs) {
    command += cycleMs == 0 ? std::string(" --max-cycle-time=off")
                            : fmt::format(" --max-cycle-time={}ms", cycleMs);
  }
  if (limits.minCycles != DefaultMinCycles) {
    command += fmt::format(" --min-cycles={}", limits.minCycles);
  }
  std::vector<std::string> comments = {
      fmt::format("fault replay of board {} {}, cycle {} of the run at {}: {}", record.index,
                  common::JsonString(record.name), cycle, UtcText(utcNs), what),
      fmt::format("its set-up calls, then its last {} cycles, the last the faulting one", kept),
      // A stall comes back only with the calls' own times.
      fmt::format("replay alone: a scenario whose one line is \"replay {}{}\", then {}", name,
                  what.starts_with("stalled") ? " timed" : "", command),
  };
  // These notes appear when the recording holds too few cycles for that check to trigger again on
  // replay.
  if (limits.maxRepeats && kept <= *limits.maxRepeats) {
    comments.push_back(fmt::format(
        "fewer cycles than --max-repeats={} needs to show frozen words again", *limits.maxRepeats));
  }
  if (what.starts_with(StillBitsFault) && kept < limits.minCycles) {
    comments.push_back(fmt::format(
        "fewer cycles than --min-cycles={} needs to judge the still bits again", limits.minCycles));
  }
  if (frozen > 0 && kept <= frozen && what.find("frozen_board") != std::string::npos) {
    comments.push_back(fmt::format(
        "fewer cycles than --max-frozen-cycles={} needs to show a frozen board again", frozen));
  }
  // When the write fails, the file counts as lost, the warning is given if there is a callback,
  // and an empty path is returned while the run goes on.
  if (auto error = common::WriteFileAtomically(path, ring_.Recording(position, comments))) {
    ++record.replays.lost;
    if (warn_) {
      warn_(*error + "; the fault replay is lost, the run goes on");
    }
    return {};
  }
  ++record.replays.written;
  record.replays.paths.push_back(path);
  // lastCycle lets the event log match the newest path to the cycle that caused it.
  record.replays.lastCycle = cycle;
  return path;
}

}  // namespace cli
