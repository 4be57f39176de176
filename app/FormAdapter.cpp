/*
 * Maps each form-view value and action to one call on the main window's widgets. BeginCycle and
 * EndCycle switch batching on and off around a cycle. While batching, ClearSamples only rewinds
 * sampleRow_, AppendSample overwrites existing rows from there and adds rows past the end, and
 * AppendLog collects lines in pendingLog_. EndCycle removes the rows the cycle did not rewrite and
 * hands the log lines to Memo1 in one append.
 */
#include "FormAdapter.h"

#include <QItemSelectionModel>
#include <utility>

namespace app {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TFormAdapter::TFormAdapter(const TFormWidgets& widgets) : widgets_(widgets) {}

int32_t TFormAdapter::BoardIndex() const {
  return widgets_.DeviceCombo->currentIndex();
}

int32_t TFormAdapter::RangeCode() const {
  return widgets_.RangeRadios->ItemIndex();
}

bool TFormAdapter::Differential() const {
  return widgets_.DifferentialCheck->isChecked();
}

bool TFormAdapter::Polling() const {
  return widgets_.PollTime->isActive();
}

void TFormAdapter::ClearBoardList() {
  widgets_.DeviceCombo->clear();
}

void TFormAdapter::AppendBoardEntry(const std::string& entry) {
  widgets_.DeviceCombo->addItem(FromUtf8(entry));
}

int32_t TFormAdapter::BoardEntryCount() const {
  return widgets_.DeviceCombo->count();
}

void TFormAdapter::SelectBoardEntry(int32_t index) {
  widgets_.DeviceCombo->setCurrentIndex(index);
}

void TFormAdapter::SetGoEnabled(bool enabled) {
  widgets_.GoButton->setEnabled(enabled);
}

void TFormAdapter::SetStopEnabled(bool enabled) {
  widgets_.StopButton->setEnabled(enabled);
}

void TFormAdapter::SetPolling(bool on) {
  // Enabling a running tick must not restart its interval.
  if (!on) {
    widgets_.PollTime->stop();
  } else if (!widgets_.PollTime->isActive()) {
    widgets_.PollTime->start();
  }
}

void TFormAdapter::ClearSamples() {
  QListWidget* list = widgets_.VoltsList;
  if (batching_) {
    // The rows are overwritten in place and the rest removed when the batch
    // ends; what clear() resets besides the rows is reset here.
    sampleRow_ = 0;
    QItemSelectionModel* selection = list->selectionModel();
    if (selection->hasSelection() || selection->currentIndex().isValid()) {
      selection->clear();
    }
  } else {
    list->clear();
  }
  // clear() keeps the old scroll position when new lines arrive before the
  // list is laid out again.
  list->scrollToTop();
}

void TFormAdapter::AppendSample(const std::string& line) {
  QListWidget* list = widgets_.VoltsList;
  // sampleRow_ stays -1 until ClearSamples runs in the batch, so samples appended before that are
  // added as new rows rather than written over old ones.
  if (batching_ && sampleRow_ >= 0 && sampleRow_ < list->count()) {
    list->item(sampleRow_)->setText(FromUtf8(line));
  } else {
    list->addItem(FromUtf8(line));
  }
  if (batching_ && sampleRow_ >= 0) {
    ++sampleRow_;
  }
}

void TFormAdapter::AppendLog(const std::string& line) {
  if (batching_) {
    pendingLog_.append(FromUtf8(line));
  } else {
    widgets_.Memo1->AppendLines({FromUtf8(line)});
  }
}

void TFormAdapter::BeginCycle() {
  batching_ = true;
  // At -1, no row is overwritten or removed unless the cycle clears the samples.
  sampleRow_ = -1;
  pendingLog_.clear();
}

void TFormAdapter::EndCycle() {
  batching_ = false;
  QListWidget* list = widgets_.VoltsList;
  // For example, the last cycle left 16 rows and this one wrote 8: sampleRow_ is 8, so rows 8 to
  // 15 go.
  if (sampleRow_ >= 0 && sampleRow_ < list->count()) {
    list->model()->removeRows(sampleRow_, list->count() - sampleRow_);
  }
  sampleRow_ = -1;
  if (!pendingLog_.isEmpty()) {
    // exchange empties pendingLog_ for the next batch while handing over its lines.
    widgets_.Memo1->AppendLines(std::exchange(pendingLog_, QStringList()));
  }
}

}  // namespace app
