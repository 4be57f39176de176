// The recording parser and the replay engine on any text.
//
// Properties: a refused text names a line that exists; an accepted one
// writes back to lines that read the same again; a program that repeats the
// recorded calls gets exactly the recorded answers and no report, and one
// call more gets at most the one report of the end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "Recording.h"
#include "Replay.h"

namespace {

using fuzz::Check;
using namespace simulator;

std::string Written(const TRecording& recording) {
  std::string text = std::string(RecordingVersionLine) + "\n";
  for (size_t i = 0; i < recording.Size(); ++i) {
    text += FormatCall(recording.Call(i));
  }
  return text;
}

// Makes the recorded call again; true when the answer is the recorded one.
bool Repeat(TReplay& replay, const TCallRecord& call) {
  switch (call.operation) {
    case TOperation::GetHighestBoardIndex:
      return replay.GetHighestBoardIndex() == static_cast<int32_t>(call.result);
    case TOperation::GetName: {
      // Replay writes the recorded bytes and a NUL at most.
      std::string name(call.name.size() + 1, '\x7F');
      uint32_t length = 0xDEADBEEF;
      const uint32_t status =
          replay.GetName(call.board, call.argument, call.nameNull ? nullptr : name.data(),
                         call.lengthNull ? nullptr : &length);
      const bool nameSame =
          call.nameNull || call.argument == 0 || name.compare(0, call.name.size(), call.name) == 0;
      const bool lengthSame = call.lengthNull || length == call.length;
      return status == call.result && nameSame && lengthSame;
    }
    case TOperation::Reset:
      return replay.Reset(call.board) == call.result;
    case TOperation::SetDifferential:
      return replay.SetDifferential(call.board, static_cast<int32_t>(call.argument)) == call.result;
    case TOperation::SetRate:
      return replay.SetRate(call.board, call.argument, call.rate) == call.result;
    case TOperation::In32:
      return replay.In32(call.board, call.argument) == call.result;
    case TOperation::Out32:
      return replay.Out32(call.board, call.argument, call.value) == call.result;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TRecordingResult parsed = ParseRecording(text, "f.txt");
  if (!parsed.recording) {
    Check(parsed.error.starts_with("f.txt:"), "the error names the file: " + parsed.error);
    const uint64_t line = std::stoull(parsed.error.substr(6));
    size_t lines = 1;
    for (const char c : text) {
      lines += c == '\n';
    }
    Check(line >= 1 && line <= lines, "the error names a line of the text: " + parsed.error);
    return 0;
  }
  const TRecording& recording = *parsed.recording;

  const std::string written = Written(recording);
  const TRecordingResult again = ParseRecording(written, "f.txt");
  Check(again.recording.has_value(), "what was read writes back readably: " + again.error);
  Check(again.recording->Size() == recording.Size(), "as many calls again");
  Check(Written(*again.recording) == written, "the calls read back as written");

  std::vector<std::string> notes;
  TReplay replay(
      recording, false, [&](const std::string& note) { notes.push_back(note); }, [](uint32_t) {});
  for (size_t i = 0; i < recording.Size(); ++i) {
    Check(Repeat(replay, recording.Call(i)),
          "call " + std::to_string(i + 1) + " answered as recorded");
  }
  Check(notes.empty(), "the same calls raise no report");
  if (recording.Size() > 0) {
    Repeat(replay, recording.Call(recording.Size() - 1));
    Check(notes.size() == 1 && notes[0].find("past the end") != std::string::npos,
          "one call more is reported as the end");
  }
  return 0;
}
