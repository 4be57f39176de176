#include "MainUnit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>
#include <utility>

#include "RangeTable.h"
#include "RunControl.h"
#include "ScrollBar.h"
#include "TestCycle.h"
#include "VoltsList.h"

// Types and constants only: the window's own X connection is Qt's.
#include <xcb/xcb.h>

namespace app {

namespace {

// Design values, in pixels at 96 dpi.
constexpr int ClientWidth = 767;
constexpr int ClientHeight = 269;
constexpr int Panel1Width = 209;
constexpr int GroupBox1Height = 38;
constexpr int DifferentialCheckHeight = 32;
constexpr int Panel2Height = 64;
constexpr QRect DeviceComboRect(3, 11, 200, 21);
constexpr QRect GoButtonRect(8, 0, 112, 24);
constexpr QRect StopButtonRect(8, 32, 112, 24);
constexpr QRect VoltsListRect(209, 0, 168, 269);
constexpr QRect Memo1Rect(383, 0, 376, 261);  // anchored to all four edges
constexpr int Memo1RightGap = ClientWidth - (Memo1Rect.x() + Memo1Rect.width());
constexpr int Memo1BottomGap = ClientHeight - (Memo1Rect.y() + Memo1Rect.height());
constexpr int FontPixels = 11;
constexpr int VoltsItemHeight = 11;
constexpr int VoltsDesignItems = 16;

QFont DesignFont(const QStringList& families, QFont::StyleHint hint) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(hint);
  font.setPixelSize(FontPixels);
  return font;
}

// The sample and log panes: Inconsolata (fonts-inconsolata) first, since at
// 11 pixels a whole sample line fits the 168-pixel VoltsList in it and its
// line height is the item height; the design's face next, then fixed-pitch
// faces that keep the columns aligned. The first family found ends the
// search, so an installed one first spares the start a fallback lookup per
// missing face.
QFont PaneFont(const QString& designFace) {
  return DesignFont({"Inconsolata", designFace, "DejaVu Sans Mono", "Noto Sans Mono",
                     "Liberation Mono", "Monospace"},
                    QFont::TypeWriter);
}

QPushButton* MakeButton(const QString& caption, const QRect& rect, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // The window clicks its buttons for their access keys itself, at once and
  // only where the focus allows it, so Qt's own mnemonic shortcut is removed.
  button->setShortcut(QKeySequence());
  button->setGeometry(rect);
  return button;
}

Qt::Key AccessKey(const QAbstractButton* button) {
  const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
  return mnemonic.isEmpty() ? Qt::Key_unknown : mnemonic[0].key();
}

// Another X client may destroy the window (xdotool windowclose does); Qt
// then goes on with no window and the tick keeps polling the board. The
// window's destruction closes the form instead, which ends the program as a
// close request does.
class TDestroyWatch final : public QAbstractNativeEventFilter {
 public:
  explicit TDestroyWatch(QWidget* form) : form_(form) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") {
      return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) == XCB_DESTROY_NOTIFY &&
        static_cast<const xcb_destroy_notify_event_t*>(message)->window == form_->internalWinId() &&
        form_->internalWinId() != 0) {
      form_->close();
    }
    return false;
  }

 private:
  QWidget* form_;
};

char32_t SystemDecimalSeparator() {
  const QList<uint> separator = QLocale::system().decimalPoint().toUcs4();
  return separator.isEmpty() ? U'.' : static_cast<char32_t>(separator.first());
}

}  // namespace

TMainForm::TMainForm(board::TBoardLibrary& boardLibrary)
    : board_(boardLibrary), decimalSeparator_(SystemDecimalSeparator()) {
  CreateComponents();
  adapter_ = std::make_unique<TFormAdapter>(Widgets());
  ConnectHandlers();
  destroyWatch_ = std::make_unique<TDestroyWatch>(this);
  QCoreApplication::instance()->installNativeEventFilter(destroyWatch_.get());
  FormCreate();
}

TMainForm::~TMainForm() = default;

TFormWidgets TMainForm::Widgets() const {
  return {DeviceCombo, RangeRadios, DifferentialCheck, GoButton,
          StopButton,  PollTime,    VoltsList,         Memo1};
}

void TMainForm::CreateComponents() {
  setObjectName("MainForm");
  setWindowTitle("Ordano FIFO Depth zIzed");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  // "MS Sans Serif" resolves to DejaVu Sans here; naming that first spares
  // the start the fallback lookup for the design's face.
  setFont(DesignFont({"DejaVu Sans", "MS Sans Serif"}, QFont::SansSerif));

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");

  PollTime = new QTimer(this);
  PollTime->setObjectName("PollTime");
  PollTime->setInterval(100);
  PollTime->setTimerType(Qt::PreciseTimer);

  VoltsList = new TVoltsList(PaneFont("Lucida Console"), VoltsItemHeight, decimalSeparator_, this);
  VoltsList->setObjectName("VoltsList");
  VoltsList->setSortingEnabled(false);
  VoltsList->setTextElideMode(Qt::ElideNone);
  VoltsList->setVerticalScrollBar(new TScrollBar(Qt::Vertical, VoltsList));
  VoltsList->setHorizontalScrollBar(new TScrollBar(Qt::Horizontal, VoltsList));
  VoltsList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  VoltsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  VoltsList->setGeometry(VoltsListRect);
  for (int i = 0; i < VoltsDesignItems; ++i) {
    VoltsList->addItem(QString("CH %1").arg(i));
  }

  RangeRadios = new TRadioGroup("Range", Panel1);
  RangeRadios->setObjectName("RangeRadios");
  QStringList ranges;
  for (const std::string_view label : acquisition::RangeLabels) {
    ranges.append(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
  }
  RangeRadios->SetItems(ranges);
  RangeRadios->SetItemIndex(acquisition::DefaultRangeCode);

  GroupBox1 = new QGroupBox("Device", Panel1);
  GroupBox1->setObjectName("GroupBox1");

  DeviceCombo = new QComboBox(GroupBox1);
  DeviceCombo->setObjectName("DeviceCombo");
  DeviceCombo->setEditable(false);
  DeviceCombo->setGeometry(DeviceComboRect);
  // Plain list items: the menu-like delegate some styles give the list sizes
  // its items after the list's own width, so it cannot say what a name needs.
  DeviceCombo->setItemDelegate(new QStyledItemDelegate(DeviceCombo));

  DifferentialCheck = new QCheckBox("Differential", Panel1);
  DifferentialCheck->setObjectName("DifferentialCheck");
  DifferentialCheck->setChecked(false);

  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName("Panel2");

  GoButton = MakeButton("&Go", GoButtonRect, Panel2);
  GoButton->setObjectName("GoButton");
  GoButton->setDefault(true);

  StopButton = MakeButton("&Stop", StopButtonRect, Panel2);
  StopButton->setObjectName("StopButton");
  StopButton->setEnabled(false);

  Memo1 = new TLogEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setFont(PaneFont("Consolas"));
  Memo1->setVerticalScrollBar(new TScrollBar(Qt::Vertical, Memo1));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->SetMaxLines(MemoMaxLines);
  Memo1->setGeometry(Memo1Rect);

  // Panel1 (range group, device group, check box, Panel2), VoltsList, Memo1.
  QWidget::setTabOrder(RangeRadios->Item(RangeRadios->Count() - 1), DeviceCombo);
  QWidget::setTabOrder(DeviceCombo, DifferentialCheck);
  QWidget::setTabOrder(DifferentialCheck, GoButton);
  QWidget::setTabOrder(GoButton, StopButton);
  QWidget::setTabOrder(StopButton, VoltsList);
  QWidget::setTabOrder(VoltsList, Memo1);

  resize(ClientWidth, ClientHeight);
  AlignControls();
  RangeRadios->Item(RangeRadios->ItemIndex())->setFocus();
}

void TMainForm::AlignControls() {
  const int width = this->width();
  const int height = this->height();
  Panel1->setGeometry(0, 0, Panel1Width, height);
  GroupBox1->setGeometry(0, 0, Panel1Width, GroupBox1Height);
  Panel2->setGeometry(0, height - Panel2Height, Panel1Width, Panel2Height);
  const int checkTop = height - Panel2Height - DifferentialCheckHeight;
  DifferentialCheck->setGeometry(0, checkTop, Panel1Width, DifferentialCheckHeight);
  RangeRadios->setGeometry(0, GroupBox1Height, Panel1Width,
                           std::max(0, checkTop - GroupBox1Height));
  Memo1->setGeometry(Memo1Rect.x(), Memo1Rect.y(),
                     std::max(0, width - Memo1Rect.x() - Memo1RightGap),
                     std::max(0, height - Memo1Rect.y() - Memo1BottomGap));
}

void TMainForm::ConnectHandlers() {
  connect(GoButton, &QPushButton::clicked, this, &TMainForm::GoButtonClick);
  connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
  connect(PollTime, &QTimer::timeout, this, &TMainForm::PollTimeTimer);
  connect(DifferentialCheck, &QCheckBox::clicked, this, &TMainForm::DifferentialCheckClick);

  installEventFilter(this);
  for (int i = 0; i < RangeRadios->Count(); ++i) {
    RangeRadios->Item(i)->installEventFilter(this);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{DeviceCombo, DifferentialCheck, GoButton,
                                                          StopButton, VoltsList, Memo1}) {
    control->installEventFilter(this);
  }
}

void TMainForm::FormCreate() {
  Guarded([this] { FillBoardList(board_, *adapter_); });
  FitDeviceListWidth();
}

void TMainForm::FitDeviceListWidth() {
  // The closed list keeps its design width; the open one is as wide as its
  // item delegate asks for the longest entry, so that every name shows whole.
  QAbstractItemView* list = DeviceCombo->view();
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.font = list->font();
  option.fontMetrics = QFontMetrics(option.font);
  int widest = 0;
  for (int row = 0; row < DeviceCombo->count(); ++row) {
    const QModelIndex index = list->model()->index(row, DeviceCombo->modelColumn());
    widest = std::max(widest, list->itemDelegateForIndex(index)->sizeHint(option, index).width());
  }
  const bool scrolls = DeviceCombo->count() > DeviceCombo->maxVisibleItems();
  const int width = widest + 2 * list->frameWidth() +
                    (scrolls ? list->verticalScrollBar()->sizeHint().width() : 0);
  list->setMinimumWidth(std::max(DeviceComboRect.width(), width));
}

void TMainForm::GoButtonClick() {
  Guarded([this] { StartPolling(board_, *adapter_, differential_); });
}

void TMainForm::StopButtonClick() {
  Guarded([this] { StopPolling(*adapter_); });
}

void TMainForm::PollTimeTimer() {
  // While a report waits for the operator the board is left alone; polling
  // stays on and the next tick after the report closes runs a cycle again.
  // A tick that comes while the operator's input is fetched below is spent.
  if (reportOpen_ || cycleRunning_) {
    return;
  }
  cycleRunning_ = true;
  Guarded([this] {
    const TCycleBatch batch(*adapter_);
    acquisition::RunTestCycle(board_, adapter_->BoardIndex(), adapter_->RangeCode(), *adapter_,
                              counter_, decimalSeparator_);
  });
  // A cycle that outlasted the tick finds it due, and the event loop might
  // run it before the keys, clicks and close request that came meanwhile.
  // sync() fetches what the window system holds (a round trip on X11) and
  // delivers it now: Esc, Stop or closing the window during a slow cycle
  // take effect before another cycle starts. The next one then follows at
  // once, as the due tick would have, unless that input ended polling.
  if (PollTime->remainingTime() == 0) {
    QGuiApplication::sync();
    if (PollTime->isActive()) {
      QMetaObject::invokeMethod(this, &TMainForm::PollTimeTimer, Qt::QueuedConnection);
    }
  }
  cycleRunning_ = false;
}

void TMainForm::DifferentialCheckClick() {
  Guarded([this] { SendDifferential(board_, *adapter_, differential_); });
}

template <class TWork>
void TMainForm::Guarded(TWork&& work) {
  try {
    work();
  } catch (const std::exception& failure) {
    ReportFailure(QString::fromUtf8(failure.what()));
  } catch (...) {
    ReportFailure("Unknown failure");
  }
}

void TMainForm::ReportFailure(const QString& message) {
  if (reportOpen_) {
    return;
  }
  if (!isVisible()) {
    // A box closed while no window is shown would end the program.
    if (pendingReport_.isEmpty()) {
      pendingReport_ = message;
    }
    return;
  }
  reportOpen_ = true;
  QMessageBox::critical(this, windowTitle(), message);
  reportOpen_ = false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // The program ends with its window; no tick may run a cycle before it does.
  PollTime->stop();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  AlignControls();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!pendingReport_.isEmpty()) {
    QTimer::singleShot(0, this,
                       [this] { ReportFailure(std::exchange(pendingReport_, QString())); });
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Act once, where Qt delivers the key first (the window's focus child, or
    // the window itself); a key the control lets through comes up to the
    // window again.
    const QObject* receiver = focusWidget() != nullptr ? focusWidget() : this;
    if (watched == receiver && HandleWindowKey(*static_cast<QKeyEvent*>(event))) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainForm::HandleWindowKey(const QKeyEvent& event) {
  const int code = event.key();
  TKey key = TKey::Other;
  if (code == Qt::Key_Return || code == Qt::Key_Enter) {
    key = TKey::Enter;
  } else if (code == Qt::Key_Escape) {
    key = TKey::Escape;
  } else if (code == AccessKey(GoButton)) {
    key = TKey::GoAccess;
  } else if (code == AccessKey(StopButton)) {
    key = TKey::StopAccess;
  } else {
    return false;
  }
  const Qt::KeyboardModifiers held = event.modifiers();
  const TModifiers modifiers{held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier),
                             held.testFlag(Qt::AltModifier)};
  switch (RouteKey(FocusOf(focusWidget()), key, modifiers, GoButton->isEnabled(),
                   StopButton->isEnabled())) {
    case TKeyAction::Pass:
      return false;
    case TKeyAction::Swallow:
      return true;
    case TKeyAction::ClickGo:
      GoButton->click();
      return true;
    case TKeyAction::ClickStop:
      StopButton->click();
      return true;
  }
  return false;
}

TFocus TMainForm::FocusOf(const QWidget* widget) const {
  if (widget == DeviceCombo) {
    return DeviceCombo->view()->isVisible() ? TFocus::DeviceList : TFocus::DeviceCombo;
  }
  if (widget == Memo1) {
    return TFocus::Memo;
  }
  if (widget == VoltsList) {
    return TFocus::VoltsList;
  }
  if (widget == GoButton) {
    return TFocus::GoButton;
  }
  if (widget == StopButton) {
    return TFocus::StopButton;
  }
  if (widget == DifferentialCheck) {
    return TFocus::DifferentialCheck;
  }
  if (widget != nullptr && RangeRadios->isAncestorOf(widget)) {
    return TFocus::RangeItem;
  }
  return TFocus::None;
}

}  // namespace app
