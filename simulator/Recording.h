// Recordings: the calls a program made to a board library, one line each, as
// the recording library and the simulator's trace write them. A recording
// is read whole into a compact, bounded form for replay.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Scenario.h"

namespace simulator {

// The first line of every recording and trace.
inline constexpr std::string_view RecordingVersionLine = "# tarnix-trace 1";
inline constexpr int RecordingVersion = 1;

// A larger file is refused rather than read: about an hour of polling.
inline constexpr uint64_t MaxRecordingBytes = uint64_t{64} << 20;

// Starts a file just opened for appending: a new or empty one, or a pipe,
// with the version line; one that has calls already goes on after them.
template <typename TWriter>
void StartRecordingFile(TWriter& writer, const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
    writer.Write(std::string(RecordingVersionLine) + "\n");
  }
}

// One call, whole, as a line holds it.
struct TCallRecord {
  TOperation operation = TOperation::GetHighestBoardIndex;
  int64_t us = 0;         // CLOCK_MONOTONIC when the call began
  int64_t board = 0;      // every operation but BRD_GetHighestBoardIndex
  uint32_t argument = 0;  // offset (PIO), capacity (name), clock (rate), differential's bits
  uint32_t value = 0;     // PIO_Out32's value
  uint32_t result = 0;    // status, register value, or the highest index's bits
  double rate = 0.0;      // ADC_SetRate
  // BRD_GetNameA: what it stored through its pointers; null pointers stay null.
  bool lengthNull = false;
  uint32_t length = 0;
  bool nameNull = false;
  std::string name;              // the bytes up to the NUL, within the capacity
  std::optional<uint32_t> took;  // microseconds the call took, when recorded
};

// Which operation a call's C arguments belong to.
template <TOperation TOp>
using TOperationTag = std::integral_constant<TOperation, TOp>;

// A call's record from its C arguments, before the call: what replay
// matches. The fields are the table's (TARNIX_RECORD_<name>); BRD_GetNameA's
// pointers only say whether they are null.
template <TOperation TOp>
struct TArgumentsOf;
#define SIMULATOR_ARGUMENTS_OF(result, name, operation, parameters, arguments) \
  template <>                                                                  \
  struct TArgumentsOf<TOperation::operation> {                                 \
    static TCallRecord Of parameters;                                          \
  };
TARNIX_OPERATIONS(SIMULATOR_ARGUMENTS_OF)
#undef SIMULATOR_ARGUMENTS_OF

template <TOperation TOp, typename... TArguments>
TCallRecord ArgumentsOf(TOperationTag<TOp> /*operation*/, const TArguments&... arguments) {
  return TArgumentsOf<TOp>::Of(arguments...);
}

// The record completed with what the call answered: its result (a signed
// one as its bits) and, for BRD_GetNameA, what it stored through its
// pointers.
template <TOperation TOp, typename... TArguments>
void AddAnswer(TCallRecord& call, TOperationTag<TOp> /*operation*/, uint32_t result,
               const TArguments&... /*arguments*/) {
  call.result = result;
}
void AddAnswer(TCallRecord& call, TOperationTag<TOperation::GetName> operation, uint32_t result,
               const int64_t& board, const uint32_t& capacity, char* const& name,
               uint32_t* const& length);

// The whole record of a call made with these arguments that answered
// result.
template <TOperation TOp, typename TResult, typename... TArguments>
TCallRecord RecordOf(TResult result, const TArguments&... arguments) {
  TCallRecord call = ArgumentsOf(TOperationTag<TOp>{}, arguments...);
  AddAnswer(call, TOperationTag<TOp>{}, static_cast<uint32_t>(result), arguments...);
  return call;
}

// "<us> <operation> <arguments...> -> <results...>\n"
std::string FormatCall(const TCallRecord& call);

// The operation and arguments only, for messages: "PIO_In32 0 0x28".
std::string DescribeCall(const TCallRecord& call);

// A recording's calls. Names and rates are rare and sit beside the calls,
// so a call takes 40 bytes.
class TRecording {
 public:
  size_t Size() const { return calls_.size(); }
  TCallRecord Call(size_t index) const;
  TOperation Operation(size_t index) const { return calls_[index].operation; }
  int64_t Board(size_t index) const { return calls_[index].board; }
  uint32_t Argument(size_t index) const { return calls_[index].argument; }
  uint32_t Value(size_t index) const { return calls_[index].value; }
  uint32_t Result(size_t index) const { return calls_[index].result; }
  uint32_t Took(size_t index) const { return calls_[index].took; }
  uint64_t Line(size_t index) const { return calls_[index].line; }

  void Add(const TCallRecord& call, uint64_t line);

 private:
  struct TCompact {
    int64_t board;
    uint32_t argument;
    uint32_t value;  // PIO_Out32's value; BRD_GetNameA's length
    uint32_t result;
    uint32_t took;
    uint32_t line;
    uint32_t detail;  // index in names_ or rates_
    TOperation operation;
    uint8_t flags;
  };
  static constexpr uint8_t LengthNull = 1;
  static constexpr uint8_t NameNull = 2;
  static constexpr uint8_t HasTook = 4;

  std::vector<TCompact> calls_;
  std::vector<std::string> names_;
  std::vector<double> rates_;
};

struct TRecordingResult {
  std::optional<TRecording> recording;
  std::string error;  // "<file>:<line>: <what>" when recording is empty
  // The last line had no newline: cut off by a killed program, left out.
  uint64_t cutLine = 0;
};
TRecordingResult ParseRecording(std::string_view text, std::string_view fileName);
TRecordingResult LoadRecordingFile(const std::string& path);

}  // namespace simulator
