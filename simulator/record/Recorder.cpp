// The recording board library: the seven C entry points load the board
// library named by TARNIX_RECORD_TARGET, forward every call to it and append
// each to TARNIX_RECORD_FILE in the trace's format, one write per call.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "Board.h"
#include "Descriptor.h"
#include "EntryPoints.h"
#include "LineWriter.h"
#include "MappedFile.h"
#include "Recording.h"
#include "Simulator.h"
#include "Trace.h"
#include "tarnix.h"
#include "tarnix_ext.h"

namespace {

using namespace simulator;

constexpr const char* TargetVariable = "TARNIX_RECORD_TARGET";
constexpr const char* FileVariable = "TARNIX_RECORD_FILE";

// The target's operations, by operation number.
struct TTarget {
  std::array<void*, OperationCount> functions{};

  template <typename TFunction>
  TFunction Function(TOperation operation) const {
    return reinterpret_cast<TFunction>(functions[static_cast<size_t>(operation)]);
  }
};

// A regular file through a mapping; a FIFO or a device with write(2).
class TRecordingFile {
 public:
  void Open(const char* path) {
    std::string error;
    switch (mapped_.Open(path, error)) {
      case TMappedFile::TOpen::Opened:
        if (mapped_.Empty()) {
          mapped_.Write(std::string(RecordingVersionLine) + "\n");
        }
        return;
      case TMappedFile::TOpen::NotRegular:
        error = stream_.Open(path);
        if (error.empty()) {
          StartRecordingFile(stream_, path);
          return;
        }
        break;
      case TMappedFile::TOpen::Failed:
        break;
    }
    ReportError(error + "; calls are forwarded, not recorded");
  }
  bool On() const { return mapped_.On() || stream_.On(); }
  void Write(std::string_view line) {
    if (mapped_.On()) {
      mapped_.Write(line);
    } else {
      stream_.Write(line);
    }
  }
  void Close() { mapped_.Close(); }
  void Abandon() { mapped_.Abandon(); }

 private:
  TMappedFile mapped_;
  TLineWriter stream_{"recording"};
};

struct TRecorder {
  std::mutex mutex;
  TTarget target;
  // Set when the target cannot be used: one entry named by the message.
  std::optional<TSimulator> failed;
  TRecordingFile file;
};

// Why nothing is recorded, or the target's own setup error; empty when set
// up fine. With the target's kind, told by TarnixExt_Info.
std::string setupError;
std::string targetKind;

// The target's own TarnixExt_Info, when it has one. Found during the load
// but asked only by our own TarnixExt_Info, after it: the load calls nothing
// of the target's, so a fork() during it never finds the target's first
// call half done.
void* targetInfo = nullptr;
std::atomic<bool> targetAsked{false};

void FindTargetInfo(void* handle, const TTarget& target) {
  targetKind = "maker";
  void* symbol = dlsym(handle, "TarnixExt_Info");
  Dl_info owner{};
  Dl_info operations{};
  if (symbol == nullptr || dladdr(symbol, &owner) == 0 ||
      dladdr(target.functions[static_cast<size_t>(TOperation::In32)], &operations) == 0 ||
      owner.dli_fbase != operations.dli_fbase) {
    return;
  }
  targetInfo = symbol;
}

// The target's kind and setup error, from its own TarnixExt_Info.
void AskTarget() {
  if (targetInfo == nullptr) {
    return;
  }
  const TarnixExtInfo* info = reinterpret_cast<decltype(&TarnixExt_Info)>(targetInfo)();
  if (info == nullptr || info->size < sizeof(uint32_t) + 2 * sizeof(const char*)) {
    return;
  }
  targetKind = info->kind != nullptr ? info->kind : "unknown";
  if (info->setupError != nullptr) {
    setupError = std::string("the recorded library's ") + info->setupError;
  }
}

// Set once loaded, for the cut at exit.
std::atomic<TRecorder*> loaded{nullptr};

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Loads the target and its seven operations: an empty string, or why not.
std::string LoadTarget(const char* path, TTarget& target) {
  // The target's own calls among its operations stay inside it instead of
  // coming back here; the sanitizers' runtime refuses the flag.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int DeepBind = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr int DeepBind = 0;
#else
  constexpr int DeepBind = RTLD_DEEPBIND;
#endif
#else
  constexpr int DeepBind = RTLD_DEEPBIND;
#endif
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | DeepBind);
  if (handle == nullptr) {
    // The loader's text starts with the path: quoted like any other.
    const char* text = dlerror();
    std::string why = text != nullptr ? text : "";
    const std::string named = std::string(path) + ": ";
    if (why.compare(0, named.size(), named) == 0) {
      why.erase(0, named.size());
    }
    return "cannot load the board library to record: " + Quoted(path) +
           (why.empty() ? "" : ": " + why);
  }
  for (size_t k = 0; k < OperationCount; ++k) {
    target.functions[k] = dlsym(handle, std::string(OperationNames[k]).c_str());
    if (target.functions[k] == nullptr) {
      dlclose(handle);
      target = TTarget{};
      return Quoted(path) + " is not a board library: it has no " + std::string(OperationNames[k]);
    }
  }
  // dlopen hands back this very library when the path names it (or a
  // link to it): recording it would call itself for ever.
  Dl_info mine{};
  Dl_info theirs{};
  if (dladdr(reinterpret_cast<void*>(&Variable), &mine) != 0 &&
      dladdr(target.functions[static_cast<size_t>(TOperation::In32)], &theirs) != 0 &&
      mine.dli_fbase == theirs.dli_fbase) {
    target = TTarget{};
    return Quoted(path) + " is the recording library itself, not a board library to record";
  }
  FindTargetInfo(handle, target);
  return {};
}

void OpenFile(TRecordingFile& file) {
  const char* path = Variable(FileVariable);
  if (path == nullptr) {
    ReportError(std::string(FileVariable) + " is not set: calls are forwarded, not recorded");
    return;
  }
  file.Open(path);
}

// The recorder, once loaded. The load runs under loadMutex, not a
// function-local static's guard, which a fork() during another thread's
// first call would leave taken for ever in the child.
std::atomic<TRecorder*> instance{nullptr};
std::mutex loadMutex;

// A fork() waits for a load under way, so that the child's recorder is
// whole or not loaded at all: a child forked in the middle of the target's
// dlopen could not load it again. The load calls nothing of the target's,
// whose fork handler may hold its locks meanwhile. (glibc lets go of its own fork lock while
// a handler runs, so the target's constructor can still register its
// handlers meanwhile.)
void LockLoadForFork() {
  loadMutex.lock();
}

void UnlockLoadAfterFork() {
  loadMutex.unlock();
}

// A forked child neither records into the parent's file nor cuts it at its
// exit: the parent goes on writing there. Its calls are forwarded. The lock
// another thread may have held at the fork is made anew: the child has no
// such thread, and the file it guarded is let go. (Not taken around the
// fork: a thread holding it waits for the target's lock, which the
// target's own fork handler takes first.)
void ForgetInChild() {
  loadMutex.unlock();
  if (TRecorder* recorder = loaded.load()) {
    new (&recorder->mutex) std::mutex;
    recorder->file.Abandon();
  }
}

// Covered from the moment the library is loaded, before any first call.
__attribute__((constructor)) void CoverForks() {
  pthread_atfork(LockLoadForFork, UnlockLoadAfterFork, ForgetInChild);
}

TRecorder* Load() {
  // Never destroyed: calls may still come from other libraries' exit handlers.
  auto* recorder = new TRecorder;
  const char* path = Variable(TargetVariable);
  const std::string error = path == nullptr ? std::string(TargetVariable) +
                                                  " is not set: it names the board "
                                                  "library to record"
                                            : LoadTarget(path, recorder->target);
  if (!error.empty()) {
    ReportError("recording error: " + error + "; nothing is recorded");
    recorder->failed.emplace(ErrorScenario("Recording error: " + error));
    setupError = "recording error: " + error;
    return recorder;
  }
  OpenFile(recorder->file);
  loaded = recorder;
  return recorder;
}

// A program that ends normally leaves a file of whole lines only; calls
// after this are forwarded, not recorded.
__attribute__((destructor)) void CutAtExit() {
  if (TRecorder* recorder = loaded.load()) {
    const std::lock_guard lock(recorder->mutex);
    recorder->file.Close();
  }
}

// Loaded on the first call, so that a program may set the variables before
// it; a failed load is retried on the next one.
TRecorder& Recorder() {
  if (TRecorder* recorder = instance.load(std::memory_order_acquire)) {
    return *recorder;
  }
  const std::lock_guard lock(loadMutex);
  TRecorder* recorder = instance.load(std::memory_order_relaxed);
  if (recorder == nullptr) {
    recorder = Load();
    instance.store(recorder, std::memory_order_release);
  }
  return *recorder;
}

// A target that calls one of its operations from inside another (without
// the deep binding, under the sanitizers) reaches it directly, unrecorded.
thread_local bool inside = false;

int64_t Nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// An unusable target's answers: the board named by the message lists and
// names itself; everything else fails as the library does.
template <TOperation TOp, typename TModel>
auto FailedAnswer(TModel model) {
  if constexpr (TOp == TOperation::GetHighestBoardIndex || TOp == TOperation::GetName) {
    return model();
  } else {
    return FallbackAnswer<TOp>();
  }
}

// Forwards one call and records it. forward calls the target; failed
// answers for an unusable one; record makes the call's line from the result.
template <typename TResult, typename TForward, typename TFailed, typename TRecord>
TResult Recorded(TResult fallback, TForward forward, TFailed failed, TRecord record) noexcept {
  TRecorder* recorder = nullptr;
  try {
    recorder = &Recorder();
  } catch (...) {
    return fallback;
  }
  if (inside) {
    return recorder->failed ? failed(*recorder->failed) : forward(recorder->target);
  }
  std::unique_lock lock(recorder->mutex, std::defer_lock);
  try {
    lock.lock();
  } catch (...) {
    return fallback;
  }
  if (recorder->failed) {
    return failed(*recorder->failed);
  }
  if (!recorder->file.On()) {
    return forward(recorder->target);
  }
  const int64_t begin = Nanoseconds();
  inside = true;
  const TResult result = forward(recorder->target);
  inside = false;
  const int64_t end = Nanoseconds();
  try {
    TCallRecord call = record(result);
    call.us = begin / 1000;
    call.took = static_cast<uint32_t>(std::min<int64_t>((end - begin) / 1000, UINT32_MAX));
    recorder->file.Write(FormatCall(call));
  } catch (...) {
    // The call was made; only its line is lost.
  }
  return result;
}

}  // namespace

// Each operation of the table, forwarded to the target and recorded.
#define RECORDER_EXPORT(result, name, operation, parameters, arguments)                         \
  result name parameters {                                                                      \
    constexpr TOperation Operation = TOperation::operation;                                     \
    return Recorded<result>(                                                                    \
        FallbackAnswer<Operation>(),                                                            \
        [&](const TTarget& target) {                                                            \
          const auto function = target.Function<decltype(&(name))>(Operation);                  \
          return function arguments;                                                            \
        },                                                                                      \
        [&](TSimulator& model) {                                                                \
          return FailedAnswer<Operation>([&] { return model.operation arguments; });            \
        },                                                                                      \
        [&](result answer) { return RecordOf<Operation>(answer SIMULATOR_AFTER(arguments)); }); \
  }

extern "C" {
TARNIX_OPERATIONS(RECORDER_EXPORT)
}  // extern "C"

namespace simulator {
const TExtLibrary ExtLibrary = {"recording", "the recording library could not be set up", [] {
                                  Recorder();
                                  if (!targetAsked.exchange(true)) {
                                    AskTarget();
                                  }
                                  return TExtState{
                                      setupError.empty() ? nullptr : setupError.c_str(),
                                      targetKind.empty() ? nullptr : targetKind.c_str()};
                                }};
}  // namespace simulator
