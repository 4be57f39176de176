// The test cycle's panes: the values it reads and the panes its lines go
// into, the only way the cycle touches the window or the check. The window
// and the headless check implement it; tests with a recording double.
#pragma once

#include <cstdint>
#include <string>

namespace acquisition {

class TCyclePanes {
 public:
  virtual ~TCyclePanes() = default;

  // Values read from the controls.
  virtual int32_t BoardIndex() const = 0;  // item index of the board list, -1 when none
  virtual int32_t RangeCode() const = 0;   // item index of the range group, 0 to 7

  // The sample pane (current cycle only) and the log pane (never emptied).
  // Lines are UTF-8.
  virtual void ClearSamples() = 0;
  virtual void AppendSample(const std::string& line) = 0;
  virtual void AppendLog(const std::string& line) = 0;
};

}  // namespace acquisition
