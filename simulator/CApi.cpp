// The seven C entry points. Each one takes the library's lock, calls the
// model, traces the call when asked to and lets no exception out.
#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "LineWriter.h"
#include "Recording.h"
#include "Replay.h"
#include "ScenarioParser.h"
#include "Simulator.h"
#include "Trace.h"
#include "tarnix.h"
#include "tarnix_ext.h"

namespace {

using namespace simulator;

constexpr const char* ScenarioVariable = "TARNIX_SIM_SCENARIO";
constexpr const char* TraceVariable = "TARNIX_SIM_TRACE";

struct TLibrary {
  std::mutex mutex;
  TLineWriter trace;
  TSimulator simulator;
  std::optional<TReplay> replay;  // answers instead of the model when set

  explicit TLibrary(TScenario scenario) : simulator(std::move(scenario)) {}
};

// Why the scenario or its recording could not be used; empty when set up
// fine. Told by TarnixExt_Info.
std::string setupError;

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

TLibrary* Load() {
  TScenario scenario = DefaultScenario();
  if (const char* path = Variable(ScenarioVariable)) {
    TParseResult parsed = LoadScenarioFile(path);
    if (parsed.scenario) {
      scenario = std::move(*parsed.scenario);
    } else {
      ReportError("scenario error: " + parsed.error);
      scenario = ErrorScenario("Scenario error: " + parsed.error);
      setupError = "scenario error: " + parsed.error;
    }
  }
  const std::optional<TReplaySource> source = scenario.replay;
  std::optional<TRecordingResult> recording;
  if (source) {
    recording = LoadRecordingFile(scenario.replay->path);
    if (!recording->recording) {
      ReportError("recording error: " + recording->error);
      scenario = ErrorScenario("Recording error: " + recording->error);
      setupError = "recording error: " + recording->error;
    }
  }
  // Never destroyed: calls may still come from other libraries' exit handlers.
  auto* library = new TLibrary(std::move(scenario));
  if (const char* path = Variable(TraceVariable)) {
    const std::string error = library->trace.Open(path);
    if (!error.empty()) {
      ReportError(error);
    }
    if (library->trace.On()) {
      StartRecordingFile(library->trace, path);
    }
  }
  if (recording && recording->recording) {
    const auto note = [library](const std::string& message) {
      ReportError(message);
      if (library->trace.On()) {
        library->trace.Write("# " + message + "\n");
      }
    };
    library->replay.emplace(std::move(*recording->recording), source->timed, note,
                            BusyWaitMicroseconds);
    if (recording->cutLine != 0) {
      note("replay: " + source->path + ":" + std::to_string(recording->cutLine) +
           ": the last line is cut off; the recording ends with the call before it");
    }
  }
  return library;
}

TLibrary* loaded = nullptr;

// A fork() while another thread is inside a call would leave the child's
// copy of the lock held for ever: the lock is taken around the fork, so the
// child's model is whole, and let go on both sides.
void LockForFork() {
  if (loaded != nullptr) {
    loaded->mutex.lock();
  }
}

void UnlockAfterFork() {
  if (loaded != nullptr) {
    loaded->mutex.unlock();
  }
}

TLibrary* LoadOnce() {
  TLibrary* library = Load();
  loaded = library;
  pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
  return library;
}

// Loaded on the first call; a failed load is retried on the next one.
TLibrary& Library() {
  static TLibrary* const Loaded = LoadOnce();
  return *Loaded;
}

// Runs call under the lock and traces it; fallback is the answer when
// anything throws, so no exception crosses the C boundary.
template <typename TResult, typename TCall, typename TTrace>
TResult CallOrFallback(TOperation operation, TResult fallback, TCall call, TTrace trace) noexcept {
  try {
    TLibrary& library = Library();
    const std::lock_guard lock(library.mutex);
    const auto answer = [&] {
      return library.replay ? call(*library.replay) : call(library.simulator);
    };
    if (!library.trace.On()) {
      return answer();
    }
    TTraceLine line(MonotonicMicroseconds(), operation);
    const TResult result = answer();
    trace(line, result);
    library.trace.Write(line.Text());
    return result;
  } catch (...) {
    return fallback;
  }
}

}  // namespace

extern "C" {

int32_t BRD_GetHighestBoardIndex(void) {
  return CallOrFallback<int32_t>(
      TOperation::GetHighestBoardIndex, -1, [](auto& s) { return s.GetHighestBoardIndex(); },
      [](TTraceLine& line, int32_t result) { line.Arrow().Signed(result); });
}

uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  return CallOrFallback<uint32_t>(
      TOperation::GetName, StatusInternalError,
      [&](auto& s) { return s.GetName(board, capacity, name, length); },
      [&](TTraceLine& line, uint32_t result) {
        line.Signed(board).Signed(capacity).Arrow().Hex(result).Field("length");
        if (length != nullptr) {
          line.Raw(std::to_string(*length));
        } else {
          line.Raw("null");
        }
        line.Field("name");
        if (name == nullptr) {
          line.Raw("null");
        } else {
          size_t n = 0;
          while (n < capacity && name[n] != '\0') {
            ++n;
          }
          line.Quoted(std::string_view(name, n));
        }
      });
}

uint32_t BRD_Reset(int64_t board) {
  return CallOrFallback<uint32_t>(
      TOperation::Reset, StatusInternalError, [&](auto& s) { return s.Reset(board); },
      [&](TTraceLine& line, uint32_t result) { line.Signed(board).Arrow().Hex(result); });
}

uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
  return CallOrFallback<uint32_t>(
      TOperation::SetDifferential, StatusInternalError,
      [&](auto& s) { return s.SetDifferential(board, differential); },
      [&](TTraceLine& line, uint32_t result) {
        line.Signed(board).Signed(differential).Arrow().Hex(result);
      });
}

uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  return CallOrFallback<uint32_t>(
      TOperation::SetRate, StatusInternalError,
      [&](auto& s) { return s.SetRate(board, clock, rate); },
      [&](TTraceLine& line, uint32_t result) {
        line.Signed(board).Signed(clock).Real(rate).Arrow().Hex(result);
      });
}

uint32_t PIO_In32(int64_t board, uint32_t offset) {
  return CallOrFallback<uint32_t>(
      TOperation::In32, AbsentValue, [&](auto& s) { return s.In32(board, offset); },
      [&](TTraceLine& line, uint32_t result) {
        line.Signed(board).Offset(offset).Arrow().Hex(result);
      });
}

uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  return CallOrFallback<uint32_t>(
      TOperation::Out32, StatusInternalError,
      [&](auto& s) { return s.Out32(board, offset, value); },
      [&](TTraceLine& line, uint32_t result) {
        line.Signed(board).Offset(offset).Hex(value).Arrow().Hex(result);
      });
}

const TarnixExtInfo* TarnixExt_Info(void) {
  static const TarnixExtInfo Info = [] {
    TarnixExtInfo info{sizeof(TarnixExtInfo), "simulated", nullptr, nullptr};
    try {
      Library();
      info.setupError = setupError.empty() ? nullptr : setupError.c_str();
    } catch (...) {
      info.setupError = "the simulated library could not be set up";
    }
    return info;
  }();
  return &Info;
}

}  // extern "C"
