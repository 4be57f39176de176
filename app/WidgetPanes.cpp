#include "WidgetPanes.h"

#include <QTextCursor>

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int32_t TWidgetPanes::BoardIndex() const {
  return W_.DeviceCombo->currentIndex();
}

int32_t TWidgetPanes::RangeCode() const {
  return W_.RangeRadios->ItemIndex();
}

bool TWidgetPanes::Differential() const {
  return W_.DifferentialCheck->isChecked();
}

bool TWidgetPanes::Polling() const {
  return W_.PollTime->isActive();
}

void TWidgetPanes::ClearBoardList() {
  W_.DeviceCombo->clear();
}

void TWidgetPanes::AppendBoardEntry(const std::string& entry) {
  W_.DeviceCombo->addItem(FromUtf8(entry));
}

int32_t TWidgetPanes::BoardEntryCount() const {
  return W_.DeviceCombo->count();
}

void TWidgetPanes::SelectBoardEntry(int32_t index) {
  W_.DeviceCombo->setCurrentIndex(index);
}

void TWidgetPanes::SetGoEnabled(bool enabled) {
  W_.GoButton->setEnabled(enabled);
}

void TWidgetPanes::SetStopEnabled(bool enabled) {
  W_.StopButton->setEnabled(enabled);
}

void TWidgetPanes::SetPolling(bool on) {
  // Enabling a running tick must not restart its interval.
  if (!on) {
    W_.PollTime->stop();
  } else if (!W_.PollTime->isActive()) {
    W_.PollTime->start();
  }
}

void TWidgetPanes::ClearSamples() {
  W_.VoltsList->clear();
  // clear() keeps the old scroll position when new lines arrive before the
  // list is laid out again.
  W_.VoltsList->scrollToTop();
}

void TWidgetPanes::AppendSample(const std::string& line) {
  W_.VoltsList->addItem(FromUtf8(line));
}

void TWidgetPanes::AppendLog(const std::string& line) {
  W_.Memo1->appendPlainText(FromUtf8(line));
  // appendPlainText leaves the caret where it was; the operator follows the newest line.
  W_.Memo1->moveCursor(QTextCursor::End);
}
