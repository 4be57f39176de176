#include "KeyRouting.h"

namespace app {

namespace {

TKeyAction Click(TKeyAction action, bool enabled) {
  return enabled ? action : TKeyAction::Swallow;
}

// Controls that keep Enter and Esc: a line break in the log pane, closing the list.
bool KeepsEnterAndEscape(TFocus focus) {
  return focus == TFocus::Memo || focus == TFocus::DeviceList;
}

// Controls that take plain letters themselves (type-ahead, search, typing).
bool TakesLetters(TFocus focus) {
  return focus == TFocus::DeviceCombo || focus == TFocus::DeviceList ||
         focus == TFocus::VoltsList || focus == TFocus::Memo;
}

}  // namespace

TKeyAction RouteKey(TFocus focus, TKey key, TModifiers modifiers, bool goEnabled,
                    bool stopEnabled) {
  const bool plain = !modifiers.shift && !modifiers.ctrl && !modifiers.alt;
  switch (key) {
    case TKey::Enter:
      if (!plain) {
        // A focused default button would click on any Enter: keep it from the button.
        return focus == TFocus::GoButton || focus == TFocus::StopButton ? TKeyAction::Swallow
                                                                        : TKeyAction::Pass;
      }
      if (KeepsEnterAndEscape(focus)) {
        return TKeyAction::Pass;
      }
      if (focus == TFocus::StopButton) {
        return Click(TKeyAction::ClickStop, stopEnabled);
      }
      return Click(TKeyAction::ClickGo, goEnabled);
    case TKey::Escape:
      if (!plain || KeepsEnterAndEscape(focus)) {
        return TKeyAction::Pass;
      }
      return Click(TKeyAction::ClickStop, stopEnabled);
    case TKey::GoAccess:
    case TKey::StopAccess: {
      // Either case, so Shift does not matter; Ctrl makes it a different key.
      if (modifiers.ctrl || (!modifiers.alt && TakesLetters(focus))) {
        return TKeyAction::Pass;
      }
      return key == TKey::GoAccess ? Click(TKeyAction::ClickGo, goEnabled)
                                   : Click(TKeyAction::ClickStop, stopEnabled);
    }
    case TKey::Other:
      break;
  }
  return TKeyAction::Pass;
}

}  // namespace app
