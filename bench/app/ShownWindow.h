// A main window on an in-memory board (8-channel layout) and the widgets
// adapter the program's cycle writes through.
#pragma once

#include <QCoreApplication>

#include "FakeBoard.h"
#include "FormAdapter.h"
#include "MainUnit.h"

namespace bench {

struct TWindow {
  support::TFakeBoard board;
  app::TMainForm form{board};
  app::TFormAdapter adapter{form.Widgets()};
};

// Memo1 emptied and the removal laid out, outside whatever is timed next.
inline void EmptyLog(TWindow& window) {
  window.form.Memo1->clear();
  QCoreApplication::processEvents();
}

}  // namespace bench
