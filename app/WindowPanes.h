// The window values and panes beyond what the cycle uses: the board list, the
// buttons and the tick, as the board list and the run control see them. The
// main window implements it over its widgets; tests with a recording double.
#pragma once

#include <cstdint>
#include <string>

#include "CyclePanes.h"

namespace app {

class TWindowPanes : public acquisition::TCyclePanes {
 public:
  virtual bool Differential() const = 0;  // checked state of "Differential"
  virtual bool Polling() const = 0;       // whether the 100 ms tick is on

  // The board list. Entries are UTF-8.
  virtual void ClearBoardList() = 0;
  virtual void AppendBoardEntry(const std::string& entry) = 0;
  virtual int32_t BoardEntryCount() const = 0;
  virtual void SelectBoardEntry(int32_t index) = 0;

  // Buttons and the tick.
  virtual void SetGoEnabled(bool enabled) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
  virtual void SetPolling(bool on) = 0;
};

}  // namespace app
