// The main window: design values, the handlers and the window's keys.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "BoardLibrary.h"
#include "Counter.h"
#include "KeyRouting.h"
#include "RadioGroup.h"

class TWidgetPanes;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Every board operation goes through boardLibrary, which must outlive the window.
  explicit TMainForm(board::TBoardLibrary& boardLibrary);

  // Memo1 keeps the most recent lines only. Qt's text pane costs about 840
  // bytes a line, and a board with a wrong count every cycle adds 34 lines a
  // cycle, 340 a second: unbounded, a night of that exhausts the memory. At
  // 100000 lines the pane holds under 100 MB, five minutes of such a storm or
  // days of occasional faults; appending at the bound costs time in
  // proportion to it (about 20 ms a storm cycle here), so it stays well below
  // the 100 ms tick.
  static constexpr int MemoMaxLines = 100000;
  ~TMainForm() override;

  QWidget* Panel1 = nullptr;
  QTimer* PollTime = nullptr;
  QListWidget* VoltsList = nullptr;
  TRadioGroup* RangeRadios = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QComboBox* DeviceCombo = nullptr;
  QCheckBox* DifferentialCheck = nullptr;
  QWidget* Panel2 = nullptr;
  QPushButton* GoButton = nullptr;
  QPushButton* StopButton = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  void FormCreate();
  void GoButtonClick();
  void StopButtonClick();
  void PollTimeTimer();
  void DifferentialCheckClick();

 protected:
  bool bDifferential = false;

  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void AlignControls();
  void ConnectHandlers();

  // Runs a handler's work; whatever it throws becomes one error report.
  template <class TWork>
  void Guarded(TWork&& work);
  void ReportFailure(const QString& message);

  bool HandleWindowKey(const QKeyEvent& event);
  app::TFocus FocusOf(const QWidget* widget) const;

  board::TBoardLibrary& Board_;
  std::unique_ptr<TWidgetPanes> Panes_;
  acquisition::TMonotonicCounter Counter_;
  char32_t DecimalSeparator_;
  bool ReportOpen_ = false;
  QString PendingReport_;  // a failure before the window was shown
};
