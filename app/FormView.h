// The form as the run control sees it: the cycle's panes, and beyond them the
// selected board and range, the check box, the board list, the buttons and
// the tick. TFormAdapter
// implements it over the form's widgets; tests with a recording double.
#pragma once

#include <cstdint>
#include <string>

#include "CyclePanes.h"

namespace app {

class TFormView : public acquisition::TCyclePanes {
 public:
  virtual int32_t BoardIndex() const = 0;  // item index of the board list, -1 when none
  virtual int32_t RangeCode() const = 0;   // item index of the range group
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
};

}  // namespace app
