// The one recording double of the panes: every pane append recorded, and with
// a journal every call in order. TRecordingPanes is
// the cycle's TCyclePanes; TRecordingFormView (RecordingFormView.h) adds the
// rest of app::TFormView: the board list, the buttons and the tick.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CyclePanes.h"
#include "FakeBoard.h"

namespace support {

template <typename TBase>
class TRecording : public TBase {
 public:
  explicit TRecording(TJournal* journal = nullptr) : journal_(journal) {}

  std::vector<std::string> samples;
  std::vector<std::string> log;
  std::vector<std::string> both;  // every pane append, in order
  std::function<void()> onAppend = [] {};

  void ClearSamples() override { samples.clear(); }
  void AppendSample(const std::string& line) override {
    onAppend();
    samples.push_back(line);
    both.push_back(line);
  }
  void AppendLog(const std::string& line) override {
    onAppend();
    Note("AppendLog");
    log.push_back(line);
    both.push_back(line);
  }

 protected:
  void Note(std::string call) {
    if (journal_ != nullptr) {
      journal_->push_back(std::move(call));
    }
  }

 private:
  TJournal* journal_;
};

using TRecordingPanes = TRecording<acquisition::TCyclePanes>;

}  // namespace support
