#include "WidgetPanes.h"

#include <QTextCursor>

namespace app {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int32_t TWidgetPanes::BoardIndex() const {
  return widgets_.DeviceCombo->currentIndex();
}

int32_t TWidgetPanes::RangeCode() const {
  return widgets_.RangeRadios->ItemIndex();
}

bool TWidgetPanes::Differential() const {
  return widgets_.DifferentialCheck->isChecked();
}

bool TWidgetPanes::Polling() const {
  return widgets_.PollTime->isActive();
}

void TWidgetPanes::ClearBoardList() {
  widgets_.DeviceCombo->clear();
}

void TWidgetPanes::AppendBoardEntry(const std::string& entry) {
  widgets_.DeviceCombo->addItem(FromUtf8(entry));
}

int32_t TWidgetPanes::BoardEntryCount() const {
  return widgets_.DeviceCombo->count();
}

void TWidgetPanes::SelectBoardEntry(int32_t index) {
  widgets_.DeviceCombo->setCurrentIndex(index);
}

void TWidgetPanes::SetGoEnabled(bool enabled) {
  widgets_.GoButton->setEnabled(enabled);
}

void TWidgetPanes::SetStopEnabled(bool enabled) {
  widgets_.StopButton->setEnabled(enabled);
}

void TWidgetPanes::SetPolling(bool on) {
  // Enabling a running tick must not restart its interval.
  if (!on) {
    widgets_.PollTime->stop();
  } else if (!widgets_.PollTime->isActive()) {
    widgets_.PollTime->start();
  }
}

void TWidgetPanes::ClearSamples() {
  widgets_.VoltsList->clear();
  // clear() keeps the old scroll position when new lines arrive before the
  // list is laid out again.
  widgets_.VoltsList->scrollToTop();
}

void TWidgetPanes::AppendSample(const std::string& line) {
  widgets_.VoltsList->addItem(FromUtf8(line));
}

void TWidgetPanes::AppendLog(const std::string& line) {
  widgets_.Memo1->appendPlainText(FromUtf8(line));
  // appendPlainText leaves the caret where it was; the operator follows the newest line.
  widgets_.Memo1->moveCursor(QTextCursor::End);
}

}  // namespace app
