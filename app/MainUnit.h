// The main window: design values, the handlers and the window's keys.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "BoardLibrary.h"
#include "Counter.h"
#include "FormAdapter.h"
#include "KeyRouting.h"
#include "LogEdit.h"
#include "RadioGroup.h"

namespace app {

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Every board operation goes through boardLibrary, which must outlive the window.
  explicit TMainForm(board::TBoardLibrary& boardLibrary);

  // Memo1 keeps the most recent lines only: a board with a wrong count every
  // cycle adds 34 lines a cycle, and unbounded that exhausts the memory in a
  // night. Memory alone sets the bound (bench/README.md): a cycle's one
  // append costs the same at the bound as on a nearly empty pane.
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
  TLogEdit* Memo1 = nullptr;

  void FormCreate();
  void GoButtonClick();
  void StopButtonClick();
  void PollTimeTimer();
  void DifferentialCheckClick();

  // The widgets the run control and the cycle work on, for TFormAdapter.
  TFormWidgets Widgets() const;

 protected:
  bool differential_ = false;

  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void AlignControls();
  void ConnectHandlers();
  void FitDeviceListWidth();

  // Runs a handler's work; whatever it throws becomes one error report.
  template <class TWork>
  void Guarded(TWork&& work);
  void ReportFailure(const QString& message);

  bool HandleWindowKey(const QKeyEvent& event);
  TFocus FocusOf(const QWidget* widget) const;

  board::TBoardLibrary& board_;
  std::unique_ptr<TFormAdapter> adapter_;
  acquisition::TMonotonicCounter counter_;
  char32_t decimalSeparator_;
  bool reportOpen_ = false;
  bool cycleRunning_ = false;  // PollTimeTimer is running a cycle or fetching input after it
  QString pendingReport_;      // a failure before the window was shown
  std::unique_ptr<QAbstractNativeEventFilter> destroyWatch_;
};

}  // namespace app
