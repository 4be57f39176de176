// The window values and panes: the only way the test cycle, the board list
// and the run control touch the window. The main window implements it over
// its widgets; tests implement it with recording fakes.
#pragma once

#include <cstdint>
#include <string>

namespace acquisition {

class TWindowPanes {
 public:
  virtual ~TWindowPanes() = default;

  // Values read from the controls.
  virtual int32_t BoardIndex() const = 0;  // item index of the board list, -1 when none
  virtual int32_t RangeCode() const = 0;   // item index of the range group, 0 to 7
  virtual bool Differential() const = 0;   // checked state of "Differential"
  virtual bool Polling() const = 0;        // whether the 100 ms tick is on

  // The board list. Entries are UTF-8.
  virtual void ClearBoardList() = 0;
  virtual void AppendBoardEntry(const std::string& entry) = 0;
  virtual int32_t BoardEntryCount() const = 0;
  virtual void SelectBoardEntry(int32_t index) = 0;

  // Buttons and the tick.
  virtual void SetGoEnabled(bool enabled) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
  virtual void SetPolling(bool on) = 0;

  // The sample pane (current cycle only) and the log pane (never emptied).
  virtual void ClearSamples() = 0;
  virtual void AppendSample(const std::string& line) = 0;
  virtual void AppendLog(const std::string& line) = 0;
};

}  // namespace acquisition
