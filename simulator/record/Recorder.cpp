// The recording board library: the seven C entry points load the board
// library named by TARNIX_RECORD_TARGET, forward every call to it and append
// each to TARNIX_RECORD_FILE in the trace's format, one write per call.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "Board.h"
#include "Descriptor.h"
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

struct TTarget {
  decltype(&BRD_GetHighestBoardIndex) getHighest = nullptr;
  decltype(&BRD_GetNameA) getName = nullptr;
  decltype(&BRD_Reset) reset = nullptr;
  decltype(&ADC_SetDifferential) setDifferential = nullptr;
  decltype(&ADC_SetRate) setRate = nullptr;
  decltype(&PIO_In32) in32 = nullptr;
  decltype(&PIO_Out32) out32 = nullptr;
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

// The target's kind and setup error, from its own TarnixExt_Info if it has one.
void LearnTarget(void* handle, const TTarget& target) {
  targetKind = "maker";
  void* symbol = dlsym(handle, "TarnixExt_Info");
  Dl_info owner{};
  Dl_info operations{};
  if (symbol == nullptr || dladdr(symbol, &owner) == 0 ||
      dladdr(reinterpret_cast<void*>(target.in32), &operations) == 0 ||
      owner.dli_fbase != operations.dli_fbase) {
    return;
  }
  const TarnixExtInfo* info = reinterpret_cast<decltype(&TarnixExt_Info)>(symbol)();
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

template <typename TFunction>
bool Resolve(void* handle, TOperation operation, TFunction& function) {
  const std::string name(OperationNames[static_cast<size_t>(operation)]);
  function = reinterpret_cast<TFunction>(dlsym(handle, name.c_str()));
  return function != nullptr;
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
    const char* why = dlerror();
    return std::string("cannot load the board library to record: ") + (why != nullptr ? why : path);
  }
  const struct {
    TOperation operation;
    bool found;
  } operations[] = {
      {TOperation::GetHighestBoardIndex,
       Resolve(handle,                                   TOperation::GetHighestBoardIndex, target.getHighest)     },
      {TOperation::GetName,              Resolve(handle, TOperation::GetName,              target.getName)        },
      {TOperation::Reset,                Resolve(handle, TOperation::Reset,                target.reset)          },
      {TOperation::SetDifferential,
       Resolve(handle,                                   TOperation::SetDifferential,      target.setDifferential)},
      {TOperation::SetRate,              Resolve(handle, TOperation::SetRate,              target.setRate)        },
      {TOperation::In32,                 Resolve(handle, TOperation::In32,                 target.in32)           },
      {TOperation::Out32,                Resolve(handle, TOperation::Out32,                target.out32)          },
  };
  for (const auto& operation : operations) {
    if (!operation.found) {
      dlclose(handle);
      target = TTarget{};
      return std::string(path) + " is not a board library: it has no " +
             std::string(OperationNames[static_cast<size_t>(operation.operation)]);
    }
  }
  // dlopen hands back this very library when the path names it (or a
  // link to it): recording it would call itself for ever.
  Dl_info mine{};
  Dl_info theirs{};
  if (dladdr(reinterpret_cast<void*>(&Variable), &mine) != 0 &&
      dladdr(reinterpret_cast<void*>(target.in32), &theirs) != 0 &&
      mine.dli_fbase == theirs.dli_fbase) {
    target = TTarget{};
    return std::string(path) + " is the recording library itself, not a board library to record";
  }
  LearnTarget(handle, target);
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

// A forked child neither records into the parent's file nor cuts it at its
// exit: the parent goes on writing there. Its calls are forwarded. The lock
// another thread may have held at the fork is made anew: the child has no
// such thread, and the file it guarded is let go. (Not taken around the
// fork: a thread holding it waits for the target's lock, which the
// target's own fork handler takes first.)
void ForgetInChild() {
  if (TRecorder* recorder = loaded.load()) {
    new (&recorder->mutex) std::mutex;
    recorder->file.Abandon();
  }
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
  pthread_atfork(nullptr, nullptr, ForgetInChild);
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

TRecorder& Recorder() {
  static TRecorder* const Instance = Load();
  return *Instance;
}

// A target that calls one of its operations from inside another (without
// the deep binding, under the sanitizers) reaches it directly, unrecorded.
thread_local bool inside = false;

int64_t Nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Forwards one call and records it. forward calls the target; failed
// answers for an unusable one; fill completes the line's fields from the
// result.
template <typename TResult, typename TForward, typename TFailed, typename TFill>
TResult Recorded(TOperation operation, TResult fallback, TForward forward, TFailed failed,
                 TFill fill) noexcept {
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
    TCallRecord call;
    call.operation = operation;
    call.us = begin / 1000;
    call.took = static_cast<uint32_t>(std::min<int64_t>((end - begin) / 1000, UINT32_MAX));
    fill(call, result);
    recorder->file.Write(FormatCall(call));
  } catch (...) {
    // The call was made; only its line is lost.
  }
  return result;
}

}  // namespace

extern "C" {

int32_t BRD_GetHighestBoardIndex(void) {
  return Recorded<int32_t>(
      TOperation::GetHighestBoardIndex, -1, [](const TTarget& t) { return t.getHighest(); },
      [](TSimulator& s) { return s.GetHighestBoardIndex(); },
      [](TCallRecord& call, int32_t result) { call.result = static_cast<uint32_t>(result); });
}

uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  return Recorded<uint32_t>(
      TOperation::GetName, StatusInternalError,
      [&](const TTarget& t) { return t.getName(board, capacity, name, length); },
      [&](TSimulator& s) { return s.GetName(board, capacity, name, length); },
      [&](TCallRecord& call, uint32_t result) {
        call.board = board;
        call.argument = capacity;
        call.result = result;
        call.lengthNull = length == nullptr;
        call.length = length != nullptr ? *length : 0;
        call.nameNull = name == nullptr;
        if (name != nullptr) {
          size_t n = 0;
          while (n < capacity && name[n] != '\0') {
            ++n;
          }
          call.name.assign(name, n);
        }
      });
}

uint32_t BRD_Reset(int64_t board) {
  return Recorded<uint32_t>(
      TOperation::Reset, StatusInternalError, [&](const TTarget& t) { return t.reset(board); },
      [](TSimulator&) { return StatusInternalError; },
      [&](TCallRecord& call, uint32_t result) {
        call.board = board;
        call.result = result;
      });
}

uint32_t ADC_SetDifferential(int64_t board, int32_t differential) {
  return Recorded<uint32_t>(
      TOperation::SetDifferential, StatusInternalError,
      [&](const TTarget& t) { return t.setDifferential(board, differential); },
      [](TSimulator&) { return StatusInternalError; },
      [&](TCallRecord& call, uint32_t result) {
        call.board = board;
        call.argument = static_cast<uint32_t>(differential);
        call.result = result;
      });
}

uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  return Recorded<uint32_t>(
      TOperation::SetRate, StatusInternalError,
      [&](const TTarget& t) { return t.setRate(board, clock, rate); },
      [](TSimulator&) { return StatusInternalError; },
      [&](TCallRecord& call, uint32_t result) {
        call.board = board;
        call.argument = clock;
        call.rate = rate;
        call.result = result;
      });
}

uint32_t PIO_In32(int64_t board, uint32_t offset) {
  return Recorded<uint32_t>(
      TOperation::In32, AbsentValue, [&](const TTarget& t) { return t.in32(board, offset); },
      [](TSimulator&) { return AbsentValue; },
      [&](TCallRecord& call, uint32_t result) {
        call.board = board;
        call.argument = offset;
        call.result = result;
      });
}

uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  return Recorded<uint32_t>(
      TOperation::Out32, StatusInternalError,
      [&](const TTarget& t) { return t.out32(board, offset, value); },
      [](TSimulator&) { return StatusInternalError; },
      [&](TCallRecord& call, uint32_t result) {
        call.board = board;
        call.argument = offset;
        call.value = value;
        call.result = result;
      });
}

const TarnixExtInfo* TarnixExt_Info(void) {
  static const TarnixExtInfo Info = [] {
    TarnixExtInfo info{sizeof(TarnixExtInfo), "recording", nullptr, nullptr};
    try {
      Recorder();
      info.setupError = setupError.empty() ? nullptr : setupError.c_str();
      info.targetKind = targetKind.empty() ? nullptr : targetKind.c_str();
    } catch (...) {
      info.setupError = "the recording library could not be set up";
    }
    return info;
  }();
  return &Info;
}

}  // extern "C"
