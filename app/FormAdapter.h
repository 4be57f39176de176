// TFormView over the main window's widgets.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "FormView.h"
#include "LogEdit.h"
#include "RadioGroup.h"

namespace app {

// The widgets the adapter works on; TMainForm::Widgets() gives the form's.
struct TFormWidgets {
  QComboBox* DeviceCombo;
  TRadioGroup* RangeRadios;
  QCheckBox* DifferentialCheck;
  QPushButton* GoButton;
  QPushButton* StopButton;
  QTimer* PollTime;
  QListWidget* VoltsList;
  TLogEdit* Memo1;
};

class TFormAdapter final : public TFormView {
 public:
  explicit TFormAdapter(const TFormWidgets& widgets);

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

  // Between BeginCycle and EndCycle the log lines are held and go into Memo1
  // in one append, which scrolls and repaints it once, and the sample lines
  // replace the old ones in place. Use TCycleBatch, which ends the batch on
  // every way out of the cycle.
  void BeginCycle();
  void EndCycle();

 private:
  TFormWidgets widgets_;
  bool batching_ = false;
  QStringList pendingLog_;  // the batch's log lines
  int sampleRow_ = -1;      // the next sample line's row in the batch, -1 when not cleared
};

// The panes' batch for one cycle: whatever the cycle wrote before it ended,
// a throwing seam included, is in the panes when this goes out of scope.
class TCycleBatch {
 public:
  explicit TCycleBatch(TFormAdapter& adapter) : adapter_(adapter) { adapter_.BeginCycle(); }
  ~TCycleBatch() { adapter_.EndCycle(); }
  TCycleBatch(const TCycleBatch&) = delete;
  TCycleBatch& operator=(const TCycleBatch&) = delete;

 private:
  TFormAdapter& adapter_;
};

}  // namespace app
