// The window values and panes as plain fields, for tests, fuzz targets and
// benchmarks: the values are set by the caller, every append is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WindowPanes.h"

namespace testsupport {

class TRecordingPanes : public acquisition::TWindowPanes {
 public:
  int32_t boardIndex = 0;
  int32_t rangeCode = 1;
  bool differential = false;
  bool polling = true;
  std::vector<std::string> boardList;
  int32_t selected = -1;
  bool goEnabled = true;
  bool stopEnabled = false;
  std::vector<std::string> samples;
  std::vector<std::string> log;
  std::vector<std::string> both;  // every pane append, in order

  int32_t BoardIndex() const override { return boardIndex; }
  int32_t RangeCode() const override { return rangeCode; }
  bool Differential() const override { return differential; }
  bool Polling() const override { return polling; }
  void ClearBoardList() override { boardList.clear(), selected = -1; }
  void AppendBoardEntry(const std::string& entry) override { boardList.push_back(entry); }
  int32_t BoardEntryCount() const override { return static_cast<int32_t>(boardList.size()); }
  void SelectBoardEntry(int32_t index) override { selected = index; }
  void SetGoEnabled(bool enabled) override { goEnabled = enabled; }
  void SetStopEnabled(bool enabled) override { stopEnabled = enabled; }
  void SetPolling(bool on) override { polling = on; }
  void ClearSamples() override { samples.clear(); }
  void AppendSample(const std::string& line) override {
    samples.push_back(line);
    both.push_back(line);
  }
  void AppendLog(const std::string& line) override {
    log.push_back(line);
    both.push_back(line);
  }
};

}  // namespace testsupport
