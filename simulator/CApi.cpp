// The seven C entry points, one per operation of board/TarnixOperations.h.
// Each one takes the library's lock, calls the
// model, traces the call when asked to and lets no exception out.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "EntryPoints.h"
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
// fine. Told by TarnixExt_Info (ExtInfo.cpp).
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
                            ReplayWaitMicroseconds);
    if (recording->cutLine != 0) {
      note("replay: " + source->path + ":" + std::to_string(recording->cutLine) +
           ": the last line is cut off; the recording ends with the call before it");
    }
  }
  return library;
}

// Set once loaded.
std::atomic<TLibrary*> loaded{nullptr};
// The process one of whose threads is loading the library, 0 when none.
// Not a mutex, nor a function-local static's guard: a fork() during another
// thread's first call would leave either taken for ever in the child, and
// the fork handlers below may come too late to cover it (a library loaded
// by another's first call registers them while that call races a fork).
// A child sees its parent's number here and loads the library itself.
std::atomic<pid_t> loadingIn{0};

// A fork() while another thread is inside a call would leave the child's
// copy of the lock held for ever: the lock is taken around the fork, so the
// child's model is whole, and let go on both sides.
void LockForFork() {
  if (TLibrary* library = loaded.load()) {
    library->mutex.lock();
  }
}

void UnlockAfterFork() {
  if (TLibrary* library = loaded.load()) {
    library->mutex.unlock();
  }
}

// Covered from the moment the library is loaded, before any first call.
__attribute__((constructor)) void CoverForks() {
  pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
}

// Loaded on the first call, so that a program may set the variables before
// it; a failed load is retried on the next one.
TLibrary& Library() {
  while (true) {
    if (TLibrary* library = loaded.load(std::memory_order_acquire)) {
      return *library;
    }
    const pid_t self = getpid();
    pid_t loader = 0;
    if (loadingIn.compare_exchange_strong(loader, self) ||
        (loader != self && loadingIn.compare_exchange_strong(loader, self))) {
      break;  // this thread loads it
    }
    // Another thread of this process is loading it, perhaps a long
    // recording: waited for without spinning.
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
  try {
    TLibrary* library = Load();
    loaded.store(library, std::memory_order_release);
    loadingIn.store(0);
    return *library;
  } catch (...) {
    loadingIn.store(0);
    throw;
  }
}

// Runs call under the lock and traces it, record making the trace's line
// from the result; fallback is the answer when anything throws, so no
// exception crosses the C boundary.
template <typename TResult, typename TCall, typename TRecord>
TResult CallOrFallback(TResult fallback, TCall call, TRecord record) noexcept {
  try {
    TLibrary& library = Library();
    const std::lock_guard lock(library.mutex);
    const auto answer = [&] {
      return library.replay ? call(*library.replay) : call(library.simulator);
    };
    if (!library.trace.On()) {
      return answer();
    }
    const int64_t us = MonotonicMicroseconds();
    const TResult result = answer();
    TCallRecord line = record(result);
    line.us = us;
    library.trace.Write(FormatCall(line));
    return result;
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// Each operation of the table, answered by the model or the replay.
#define SIMULATOR_EXPORT(result, name, operation, parameters, arguments)                        \
  result name parameters {                                                                      \
    constexpr TOperation Operation = TOperation::operation;                                     \
    return CallOrFallback<result>(                                                              \
        FallbackAnswer<Operation>(), [&](auto& model) { return model.operation arguments; },    \
        [&](result answer) { return RecordOf<Operation>(answer SIMULATOR_AFTER(arguments)); }); \
  }

extern "C" {
TARNIX_OPERATIONS(SIMULATOR_EXPORT)
}  // extern "C"

namespace simulator {
const TExtLibrary ExtLibrary = {
    "simulated", "the simulated library could not be set up", [] {
      Library();
      return TExtState{setupError.empty() ? nullptr : setupError.c_str(), nullptr};
    }};
}  // namespace simulator
