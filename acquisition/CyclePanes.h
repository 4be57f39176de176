// The test cycle's panes: where its lines go, the only way the cycle touches
// the window or the check. The board and range come to the cycle as
// arguments. The window and the headless check implement it; tests with a
// recording double.
#pragma once

#include <string>

namespace acquisition {

class TCyclePanes {
 public:
  virtual ~TCyclePanes() = default;

  // The sample pane (current cycle only) and the log pane (never emptied).
  // Lines are UTF-8.
  virtual void ClearSamples() = 0;
  virtual void AppendSample(const std::string& line) = 0;
  virtual void AppendLog(const std::string& line) = 0;
};

}  // namespace acquisition
