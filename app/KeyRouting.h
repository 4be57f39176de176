// Which keys the window takes for its two buttons, decided without Qt so that
// every combination can be checked in a table.
#pragma once

namespace app {

// Where the keyboard focus is.
enum class TFocus {
  None,  // no control of the window
  RangeItem,
  DeviceCombo,
  DeviceList,  // the open drop-down list of DeviceCombo
  DifferentialCheck,
  GoButton,
  StopButton,
  VoltsList,
  Memo,
};

enum class TKey { Enter, Escape, GoAccess, StopAccess, Other };

struct TModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

enum class TKeyAction {
  Pass,     // the focused control gets the key
  Swallow,  // the window takes the key, but its button is disabled
  ClickGo,
  ClickStop,
};

TKeyAction RouteKey(TFocus focus, TKey key, TModifiers modifiers, bool goEnabled, bool stopEnabled);

}  // namespace app
