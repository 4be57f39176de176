// The recording TFormView: the recording panes with the board list, the
// buttons and the tick, for the window program's tests.
#pragma once

#include "FormView.h"
#include "RecordingPanes.h"

namespace support {

// The setting getters answer from public fields that a test sets. Each change call updates its
// field and, with a journal, notes its name and argument, such as "SetGoEnabled(off)" or
// "SelectBoardEntry(2)".
class TRecordingFormView final : public TRecording<app::TFormView> {
 public:
  using TRecording::TRecording;

  int32_t rangeCode = 1;
  bool differential = false;
  bool polling = false;
  std::vector<std::string> boardList;
  int32_t selected = -1;  // also the board index the cycle reads
  bool goEnabled = true;
  bool stopEnabled = false;

  int32_t BoardIndex() const override { return selected; }
  int32_t RangeCode() const override { return rangeCode; }
  bool Differential() const override { return differential; }
  bool Polling() const override { return polling; }
  void ClearBoardList() override {
    Note("ClearBoardList");
    boardList.clear();
    // Clearing also deselects, so BoardIndex reads -1 until SelectBoardEntry is called.
    selected = -1;
  }
  void AppendBoardEntry(const std::string& entry) override {
    Note("AppendBoardEntry");
    boardList.push_back(entry);
  }
  // The count is the list's size; SelectBoardEntry stores whatever index it gets.
  int32_t BoardEntryCount() const override { return static_cast<int32_t>(boardList.size()); }
  void SelectBoardEntry(int32_t index) override {
    Note("SelectBoardEntry(" + std::to_string(index) + ")");
    selected = index;
  }
  void SetGoEnabled(bool enabled) override {
    Note(std::string("SetGoEnabled(") + (enabled ? "on" : "off") + ")");
    goEnabled = enabled;
  }
  void SetStopEnabled(bool enabled) override {
    Note(std::string("SetStopEnabled(") + (enabled ? "on" : "off") + ")");
    stopEnabled = enabled;
  }
  // Unlike the getters, this records the tick's state that Polling then reads back.
  void SetPolling(bool on) override {
    Note(std::string("SetPolling(") + (on ? "on" : "off") + ")");
    polling = on;
  }
};

}  // namespace support
