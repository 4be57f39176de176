// The window values and panes over the main window's widgets.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "RadioGroup.h"
#include "WindowPanes.h"

namespace app {

// Pointers to the widgets that TWidgetPanes reads and drives; nothing here deletes them, so they
// must outlive the panes object.
struct TPaneWidgets {
  QComboBox* DeviceCombo;
  TRadioGroup* RangeRadios;
  QCheckBox* DifferentialCheck;
  QPushButton* GoButton;
  QPushButton* StopButton;
  QTimer* PollTime;
  QListWidget* VoltsList;
  QPlainTextEdit* Memo1;
};

// Forwards each TWindowPanes call to a single widget. The board index is the combo's current
// index, the range code is the checked radio's index (-1 when none is checked), and Polling
// reports whether the timer is active.
class TWidgetPanes final : public TWindowPanes {
 public:
  explicit TWidgetPanes(const TPaneWidgets& widgets) : widgets_(widgets) {}

  int32_t BoardIndex() const override;
  int32_t RangeCode() const override;
  bool Differential() const override;
  bool Polling() const override;

  void ClearBoardList() override;
  void AppendBoardEntry(const std::string& entry) override;
  int32_t BoardEntryCount() const override;
  void SelectBoardEntry(int32_t index) override;

  void SetGoEnabled(bool enabled) override;
  void SetStopEnabled(bool enabled) override;
  void SetPolling(bool on) override;

  void ClearSamples() override;
  void AppendSample(const std::string& line) override;
  void AppendLog(const std::string& line) override;

 private:
  TPaneWidgets widgets_;
};

}  // namespace app
