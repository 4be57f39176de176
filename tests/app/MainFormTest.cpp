// The main window under QtTest: design values, geometry, tab order, keys,
// panes and error reports, over a scripted board library.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "FakeBoard.h"
#include "FormAdapter.h"
#include "LineFormat.h"
#include "MainUnit.h"
#include "RangeTable.h"

namespace {

// Lets the tests read the base form's differential_ flag, which the window's own widgets do not
// show directly.
class TExposedForm final : public app::TMainForm {
 public:
  using TMainForm::TMainForm;
  bool Differential() const { return differential_; }
};

// QString::fromStdString reads the bytes as UTF-8, so the acquisition helpers' lines compare with
// the panes' text character for character.
QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

// Watches for error reports while nested event loops run, and closes them.
class TReportWatcher : public QObject {
 public:
  // A 5 ms timer keeps firing inside the modal loop of an open report, so Look sees and closes
  // boxes that code under test is blocked on.
  TReportWatcher() {
    connect(&timer_, &QTimer::timeout, this, &TReportWatcher::Look);
    timer_.start(5);
  }

  // Decides when a report that is open may be closed; the default closes at once.
  std::function<bool(int reportNumber)> closeWhen = [](int) { return true; };
  // Called once for each new report with its number, before closeWhen is asked for the first time.
  std::function<void(int reportNumber)> onOpen = [](int) {};
  // Called right before a report is closed, while the form still shows the state the report left.
  std::function<void(int reportNumber)> onClose = [](int) {};

  // The most reports visible during any one Look; the tests require 1, so no report ever stacks on
  // another.
  int maxOpen = 0;
  int closed = 0;
  QStringList texts;
  QList<QMessageBox::Icon> icons;
  // Whether any main form was visible when each report was first seen, indexed by report number.
  QList<bool> windowShownAtOpen;

 private:
  // Gathers the visible boxes first, then handles them. A dynamic "seen" property records each box
  // only once. Its "number" is its index in texts, so the first report is 0.
  void Look() {
    QList<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) {
        open.append(box);
      }
    }
    // Counts boxes open at the same moment, across every tick of the watcher's life.
    maxOpen = std::max(maxOpen, static_cast<int>(open.size()));
    for (QMessageBox* box : open) {
      if (!box->property("seen").toBool()) {
        box->setProperty("seen", true);
        box->setProperty("number", static_cast<int>(texts.size()));
        texts.append(box->text());
        icons.append(box->icon());
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          shown =
              shown || (qobject_cast<app::TMainForm*>(widget) != nullptr && widget->isVisible());
        }
        windowShownAtOpen.append(shown);
        onOpen(box->property("number").toInt());
      }
      // Read again on every tick, because a box that closeWhen keeps open is visited again on
      // later ticks.
      const int number = box->property("number").toInt();
      if (closeWhen(number)) {
        onClose(number);
        // done() ends the box's modal loop, so the code that opened it goes on from there.
        box->done(QMessageBox::Ok);
        ++closed;
      }
    }
  }

  QTimer timer_;
};

// Counts the events of one type a widget receives while it lives; paint
// events only where they touch `area`, when given.
class TEventCounter : public QObject {
 public:
  // An empty `area` (the default null QRect) counts every event of `type`. The watched object must
  // outlive the counter.
  TEventCounter(QObject* watched, QEvent::Type type, int* count, QRect area = {})
      : watched_(watched), type_(type), count_(count), area_(area) {
    watched_->installEventFilter(this);
  }
  // Removing the filter in the destructor ties counting to the counter's scope.
  ~TEventCounter() override { watched_->removeEventFilter(this); }
  // A copy would point at the same count and remove the same filter a second time.
  TEventCounter(const TEventCounter&) = delete;
  TEventCounter& operator=(const TEventCounter&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == watched_ && event->type() == type_ &&
        (area_.isNull() || static_cast<QPaintEvent*>(event)->region().intersects(area_))) {
      ++*count_;
    }
    // Returning false lets each event go on to the widget, so counting never changes what the
    // widget does.
    return false;
  }

 private:
  QObject* watched_;
  QEvent::Type type_;
  int* count_;
  QRect area_;
};

// How a component follows the window when it is resized.
enum TFollow { Fixed, Height, Bottom, Both };

}  // namespace

// Registers TFollow with the meta-type system, which QTest::addColumn<TFollow> and QFETCH need.
Q_DECLARE_METATYPE(TFollow)

class TMainFormTest : public QObject {
  Q_OBJECT

 private:
  // Filled with one text line per board library call of the fake board, which is built over it in
  // init. Calls reads it by prefix.
  support::TJournal journal_;
  std::unique_ptr<support::TFakeBoard> board_;
  std::unique_ptr<TExposedForm> form_;
  // The fake board's word callback reads this member on every call. Changing it mid-test changes
  // the samples of the next cycle.
  uint32_t dataWord_ = 0x00011234;  // every FIFO word: range code 1, sample 0x1234

  // Key clicks go to the window handle, so the window must be active first. Otherwise the focus
  // widget would not receive them.
  void Open() {
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sending keys to the window rather than to a widget routes them the way a real key press
    // goes: to the focus widget, to shortcuts and mnemonics, and to the default button.
    QTest::keyClick(form_->windowHandle(), key, modifiers);
  }
  // Radio items are reported as "Range n" by their index in the group; other widgets by object
  // name; "none" when nothing has focus.
  QString FocusName() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
      return "none";
    }
    for (int i = 0; i < form_->RangeRadios->Count(); ++i) {
      if (form_->RangeRadios->Item(i) == focus) {
        return QString("Range %1").arg(i);
      }
    }
    return focus->objectName();
  }
  // All three must hold, so a half-switched state fails both PollingState and IdleState.
  bool PollingState() const {
    return form_->PollTime->isActive() && !form_->GoButton->isEnabled() &&
           form_->StopButton->isEnabled();
  }
  bool IdleState() const {
    return !form_->PollTime->isActive() && form_->GoButton->isEnabled() &&
           !form_->StopButton->isEnabled();
  }
  // Board library calls so far whose journal line starts with `prefix`.
  int Calls(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(journal_.begin(), journal_.end(),
                      [&](const std::string& call) { return call.starts_with(prefix); }));
  }
  // Every register access throws `message`; none when it is empty.
  void FailPio(const std::string& message) {
    // Sets or clears both register operations in the fake board's fails map, keyed by operation
    // name.
    for (const char* operation : {"PIO_In32", "PIO_Out32"}) {
      if (message.empty()) {
        board_->fails.erase(operation);
      } else {
        board_->fails[operation] = message;
      }
    }
  }
  // An adapter of the test's own over the form's widgets.
  std::unique_ptr<app::TFormAdapter> Adapter() const {
    // Each call builds a fresh adapter over the form's own widgets, so its appends land in the
    // same panes the form writes.
    return std::make_unique<app::TFormAdapter>(form_->Widgets());
  }

 private slots:
  // Runs before every test function and every data row. It builds a fresh journal, board and form,
  // so no state carries between tests. A highest index of 1 gives two boards, which
  // BoardListFilledFromTheLibrary checks.
  void init() {
    journal_.clear();
    dataWord_ = 0x00011234;
    board_ = std::make_unique<support::TFakeBoard>(&journal_);
    board_->highest = 1;
    // The name ends its hex escape and starts "12 V" as a separate literal. Otherwise the greedy
    // \x escape would swallow the digits 1 and 2.
    board_->names[0] = {0,
                        "Board zero \xB1"
                        "12 V"};
    board_->names[1] = {0, "Board one"};
    // Every data read gets the same word, whatever its index.
    board_->word = [this](uint32_t) { return dataWord_; };
    // The form fills its board list while it is constructed. BoardListFilledFromTheLibrary checks
    // the combo without ever showing the window.
    form_ = std::make_unique<TExposedForm>(*board_);
  }
  // The form goes first because it is built over a reference to the board.
  void cleanup() {
    form_.reset();
    board_.reset();
  }

  // ---- Design values

  void WindowDesignValues() {
    QCOMPARE(form_->windowTitle(), QString("Ordano FIFO Depth zIzed"));
    QCOMPARE(form_->objectName(), QString("MainForm"));
    // 767×269 is the design size. Geometry measures every resize against it.
    QCOMPARE(form_->size(), QSize(767, 269));
    QCOMPARE(form_->minimumSize(), QSize(0, 0));
    QCOMPARE(form_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(form_->isWindow());
    QVERIFY(form_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(form_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
    // A font set in pixels reports pixelSize 11. A font set in points would report -1 here.
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(form_->Differential(), false);

    QCOMPARE(form_->PollTime->interval(), 100);
    QCOMPARE(form_->PollTime->timerType(), Qt::PreciseTimer);
    QVERIFY(!form_->PollTime->isSingleShot());
    // The timer must not run before Go is clicked.
    QVERIFY(!form_->PollTime->isActive());
    // Owned by the form: destroyed with it, so no tick outlives the window.
    QCOMPARE(form_->PollTime->parent(), form_.get());
  }

  void ControlDesignValues() {
    QCOMPARE(form_->GroupBox1->title(), QString("Device"));
    QVERIFY(!form_->DeviceCombo->isEditable());

    QCOMPARE(form_->RangeRadios->title(), QString("Range"));
    // One radio item for each range label, in label order.
    QCOMPARE(form_->RangeRadios->Count(), acquisition::RangeCount);
    for (int i = 0; i < acquisition::RangeCount; ++i) {
      const std::string_view label = acquisition::RangeLabels.at(static_cast<size_t>(i));
      QCOMPARE(form_->RangeRadios->Item(i)->text(),
               QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    }
    QCOMPARE(form_->RangeRadios->ItemIndex(), acquisition::DefaultRangeCode);
    // The labels are UTF-8, so the first item must show the ± sign as one character.
    QCOMPARE(form_->RangeRadios->Item(0)->text(), QString("\u00B112V"));

    QCOMPARE(form_->DifferentialCheck->text(), QString("Differential"));
    QVERIFY(!form_->DifferentialCheck->isChecked());

    // The ampersands give Alt+G and Alt+S as mnemonics, which several Keys rows press.
    QCOMPARE(form_->GoButton->text(), QString("&Go"));
    // As the default button, Go takes Enter from controls that do not use Enter themselves.
    QVERIFY(form_->GoButton->isDefault());
    QVERIFY(form_->GoButton->isEnabled());
    QCOMPARE(form_->StopButton->text(), QString("&Stop"));
    QVERIFY(!form_->StopButton->isEnabled());

    // Sixteen placeholder rows "CH n" stand before the first cycle. Several pane tests detect the
    // first cycle by row 0 no longer reading "CH 0".
    QCOMPARE(form_->VoltsList->count(), 16);
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(form_->VoltsList->item(i)->text(), QString("CH %1").arg(i));
    }
    QVERIFY(!form_->VoltsList->isSortingEnabled());

    QVERIFY(form_->Memo1->toPlainText().isEmpty());
    QVERIFY(!form_->Memo1->isReadOnly());
    QCOMPARE(form_->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Without this, Tab would be typed into the log instead of moving on along the chain TabOrder
    // checks.
    QVERIFY(form_->Memo1->tabChangesFocus());
    QCOMPARE(form_->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The bound is the pane's own; Qt's block limit (a rescan for the widest
    // line on every append at the limit) stays off, and undo stays on.
    QCOMPARE(form_->Memo1->MaxLines(), app::TMainForm::MemoMaxLines);
    QCOMPARE(form_->Memo1->maximumBlockCount(), 0);
    QVERIFY(form_->Memo1->isUndoRedoEnabled());
  }

  void BoardListFilledFromTheLibrary() {
    // Entries are the board index in brackets, then the name. The raw name byte must arrive as
    // U+00B1.
    QCOMPARE(form_->DeviceCombo->count(), 2);
    QCOMPARE(form_->DeviceCombo->itemText(0), QString("[0] Board zero \u00B112 V"));
    QCOMPARE(form_->DeviceCombo->itemText(1), QString("[1] Board one"));
    QCOMPARE(form_->DeviceCombo->currentIndex(), 0);
  }

  // A fixed-pitch font gives 'W', 'i' and '0' the same advance. A proportional font fails at least
  // one comparison.
  void SampleFontsAreFixedPitchAt11Pixels() {
    for (QWidget* pane :
         {static_cast<QWidget*>(form_->VoltsList), static_cast<QWidget*>(form_->Memo1)}) {
      const QFontMetrics metrics(pane->font());
      QCOMPARE(QFontInfo(pane->font()).pixelSize(), 11);
      QCOMPARE(metrics.horizontalAdvance('W'), metrics.horizontalAdvance('i'));
      QCOMPARE(metrics.horizontalAdvance('W'), metrics.horizontalAdvance('0'));
    }
  }

  void WholeSampleLineFitsTheSamplePane() {
    Open();
    // The widest line: two-digit channel, a sign, eight hex digits.
    const QString line = "Ch 15: -3.8137500 V FFFF12F0";
    // Ties the literal to the real formatter. The widest line the formatter can write for channel
    // 15 must have the literal's length.
    QCOMPARE(Utf8(acquisition::SampleLine(15, 0x0000F000, U'.')).size(), line.size());
    // The sample pane keeps its design width, so the line must fit in 168 px less the frame.
    QCOMPARE(form_->VoltsList->width(), 168);
    // The item delegate leaves a margin on either side of the text.
    const int margin = form_->VoltsList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                              form_->VoltsList) +
                       1;
    const QFontMetrics metrics(form_->VoltsList->font());
    QVERIFY2(metrics.horizontalAdvance(line) + 2 * margin <= form_->VoltsList->viewport()->width(),
             qPrintable(QString("%1 needs %2 px, the pane shows %3 px")
                            .arg(QFontInfo(form_->VoltsList->font()).family())
                            .arg(metrics.horizontalAdvance(line) + 2 * margin)
                            .arg(form_->VoltsList->viewport()->width())));
    // An 11 px line height matches the row height VoltsItemsAreElevenPixelsHigh checks.
    QCOMPARE(metrics.height(), 11);
  }

  // Fusion widens the open list for long entries itself, the Windows style does not.
  void DeviceListOpensWideEnoughForTheLongestName_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("Fusion") << "Fusion";
    QTest::newRow("Windows") << "Windows";
  }

  void DeviceListOpensWideEnoughForTheLongestName() {
    QFETCH(QString, style);
    const QString longest = "Board with a name far wider than the closed list, 16 ch \u00B110 V";
    // The form is destroyed before the style changes, and rebuilt after it, so the new form is
    // built wholly under the chosen style.
    form_.reset();
    const QString before = QApplication::style()->name();
    QApplication::setStyle(style);
    // Compared case-insensitively, since the style's reported name need not keep the case given to
    // setStyle.
    QCOMPARE(QApplication::style()->name().toLower(), style.toLower());
    // The guard restores the style on every way out, including a failed QCOMPARE that returns
    // early.
    const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
    // A third board whose name is far wider than the 200 px combo.
    board_->highest = 2;
    board_->names[2] = {0,
                        "Board with a name far wider than the closed list, 16 ch \xB1"
                        "10 V"};
    form_ = std::make_unique<TExposedForm>(*board_);
    Open();
    QCOMPARE(form_->DeviceCombo->itemText(2), "[2] " + longest);
    form_->DeviceCombo->showPopup();
    // The popup is shown through the event loop, so the test waits for it.
    QTRY_VERIFY(form_->DeviceCombo->view()->isVisible());
    QAbstractItemView* list = form_->DeviceCombo->view();
    // Every entry as wide as the list's delegate asks is inside the open list.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = QFontMetrics(option.font);
    for (int row = 0; row < form_->DeviceCombo->count(); ++row) {
      const QModelIndex index = list->model()->index(row, 0);
      const int needed = list->itemDelegateForIndex(index)->sizeHint(option, index).width();
      QVERIFY2(needed <= list->viewport()->width(),
               qPrintable(QString("entry %1 needs %2 px, the open list shows %3 px")
                              .arg(row)
                              .arg(needed)
                              .arg(list->viewport()->width())));
    }
    // The raw text width of the long entry must also stay strictly inside the open list.
    QVERIFY(QFontMetrics(list->font()).horizontalAdvance(form_->DeviceCombo->itemText(2)) <
            list->viewport()->width());
    form_->DeviceCombo->hidePopup();
    // Only the open list widens; the closed combo keeps its design width.
    QCOMPARE(form_->DeviceCombo->width(), 200);
  }

  void VoltsItemsAreElevenPixelsHigh() {
    Open();
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(form_->VoltsList->visualItemRect(form_->VoltsList->item(i)).height(), 11);
    }
    // Row 1 starts exactly 11 px below row 0, so rows have no spacing between them.
    QCOMPARE(form_->VoltsList->visualItemRect(form_->VoltsList->item(1)).top(),
             form_->VoltsList->visualItemRect(form_->VoltsList->item(0)).top() + 11);
  }

  // ---- Geometry

  void Geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<TFollow>("follow");
    QTest::addColumn<QSize>("size");
    // Five sizes: the design size, larger widths and heights, and a smaller size that shrinks
    // every following component.
    const QList<QSize> sizes = {
        {767,  269},
        {1000, 400},
        {1200, 269},
        {767,  500},
        {600,  240}
    };
    // Fixed keeps the design rectangle. Height adds the height change. Bottom moves the top down
    // by it. Both adds the width and height changes.
    struct TRow {
      const char* name;
      const char* parent;
      QRect design;
      TFollow follow;
    };
    // clang-format off
    const TRow rows[] = {
      {"Panel1",            "MainForm",  {0,   0,   209, 269}, Height},
      {"GroupBox1",         "Panel1",    {0,   0,   209, 38},  Fixed},
      {"DeviceCombo",       "GroupBox1", {3,   11,  200, 21},  Fixed},
      {"RangeRadios",       "Panel1",    {0,   38,  209, 135}, Height},
      {"DifferentialCheck", "Panel1",    {0,   173, 209, 32},  Bottom},
      {"Panel2",            "Panel1",    {0,   205, 209, 64},  Bottom},
      {"GoButton",          "Panel2",    {8,   0,   112, 24},  Fixed},
      {"StopButton",        "Panel2",    {8,   32,  112, 24},  Fixed},
      {"VoltsList",         "MainForm",  {209, 0,   168, 269}, Fixed},
      {"Memo1",             "MainForm",  {383, 0,   376, 261}, Both},
    };
    // clang-format on
    for (const QSize& size : sizes) {
      for (const TRow& row : rows) {
        // Five sizes times ten components make fifty rows.
        QTest::addRow("%s at %dx%d", row.name, size.width(), size.height())
            << row.name << row.parent << row.design << row.follow << size;
      }
    }
  }

  // For example, at 1000×400, dw is 233 and dh is 131. Memo1 grows from 376×261 to 609×392, and
  // Panel2 moves from top 205 to 336. At 600×240, dh is -29, and Panel1 shrinks to a height of
  // 240.
  void Geometry() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, design);
    QFETCH(TFollow, follow);
    QFETCH(QSize, size);
    Open();
    form_->resize(size);
    const int dw = size.width() - 767;
    const int dh = size.height() - 269;
    QRect expected = design;
    if (follow == Height) {
      expected.setHeight(design.height() + dh);
    } else if (follow == Bottom) {
      expected.moveTop(design.top() + dh);
    } else if (follow == Both) {
      expected.setSize(design.size() + QSize(dw, dh));
    }
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // The resize may reach the window asynchronously, so the test waits for the size before
    // checking geometry.
    QTRY_COMPARE(form_->size(), size);
    QCOMPARE(widget->geometry(), expected);
  }

  // Each radio item must lie inside the group's rectangle, have a height, and come below the one
  // before it.
  void RangeItemsStayInsideTheirGroup() {
    Open();
    for (int i = 0; i < form_->RangeRadios->Count(); ++i) {
      const QRect item = form_->RangeRadios->Item(i)->geometry();
      QVERIFY(form_->RangeRadios->rect().contains(item));
      QVERIFY(item.height() > 0);
      if (i > 0) {
        QVERIFY(item.top() >= form_->RangeRadios->Item(i - 1)->geometry().bottom());
      }
    }
  }

  // ---- Focus and tab order

  void FocusStartsOnTheSelectedRangeItem() {
    Open();
    // Opening the window puts the focus on the selected range item.
    QCOMPARE(FocusName(), QString("Range 1"));
  }

  // Tab from Range 1 runs along the chain and back to Range 1. While polling, Go is disabled and
  // skipped, and Stop takes its place.
  void TabOrder_data() {
    QTest::addColumn<bool>("polling");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("idle") << false << QStringList{"DeviceCombo", "DifferentialCheck",
                                                  "GoButton",    "VoltsList",
                                                  "Memo1",       "Range 1"};
    QTest::newRow("polling") << true << QStringList{"DeviceCombo", "DifferentialCheck",
                                                    "StopButton",  "VoltsList",
                                                    "Memo1",       "Range 1"};
  }

  void TabOrder() {
    QFETCH(bool, polling);
    QFETCH(QStringList, chain);
    Open();
    if (polling) {
      form_->GoButton->click();
      // Puts the focus back on the range item, so both rows start the chain from the same control.
      form_->RangeRadios->Item(1)->setFocus();
    }
    QStringList forward;
    for (int i = 0; i < chain.size(); ++i) {
      Press(Qt::Key_Tab);
      forward.append(FocusName());
    }
    QCOMPARE(forward, chain);
    // Backwards: the same controls in reverse, back to the range item.
    QStringList backward;
    for (int i = 0; i < chain.size(); ++i) {
      Press(Qt::Key_Backtab, Qt::ShiftModifier);
      backward.append(FocusName());
    }
    QStringList reversed;
    // Shift+Tab from Range 1 visits chain[size-2] down to chain[0], then Range 1. For the idle row
    // that is Memo1, VoltsList, GoButton, DifferentialCheck, DeviceCombo, then Range 1.
    for (qsizetype i = chain.size() - 2; i >= 0; --i) {
      reversed.append(chain.at(i));
    }
    reversed.append(chain.last());
    QCOMPARE(backward, reversed);
  }

  // Down moves both the check and the focus to item 2. Tabbing out and back in returns to the
  // checked item, not to the one that had focus first.
  void TabReachesTheRangeGroupThroughItsCheckedItem() {
    Open();
    Press(Qt::Key_Down);
    QCOMPARE(form_->RangeRadios->ItemIndex(), 2);
    QCOMPARE(FocusName(), QString("Range 2"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("DeviceCombo"));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(FocusName(), QString("Range 2"));
  }

  // ---- Keys

  // One key with the focus on a control, idle or polling: the state after it
  // and what the log pane holds. A key that starts polling resets the board
  // once; one that leaves an idle window idle touches no register.
  void Keys_data() {
    QTest::addColumn<bool>("polling");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("pollingAfter");
    QTest::addColumn<QString>("log");
    struct TRow {
      const char* name;
      bool polling;
      const char* focus;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      bool pollingAfter;
      const char* log;
    };
    // Short names keep the rows on one line each.
    constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
    constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
    constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;
    // clang-format off
    const TRow rows[] = {
      {"G on the range item starts polling",   false, "Range 1",           Qt::Key_G,      None,  true,  ""},
      {"Shift+G on the range item",            false, "Range 1",           Qt::Key_G,      Shift, true,  ""},
      {"Alt+S on the range item",              true,  "Range 1",           Qt::Key_S,      Alt,   false, ""},
      {"G in the log pane is typed",           false, "Memo1",             Qt::Key_G,      None,  false, "g"},
      {"Alt+G in the log pane, not typed",     false, "Memo1",             Qt::Key_G,      Alt,   true,  ""},
      {"Alt+S in the log pane, not typed",     true,  "Memo1",             Qt::Key_S,      Alt,   false, ""},
      {"S goes to the device combo",           true,  "DeviceCombo",       Qt::Key_S,      None,  true,  ""},
      {"Shift+S goes to the device combo",     true,  "DeviceCombo",       Qt::Key_S,      Shift, true,  ""},
      {"S goes to the sample pane",            true,  "VoltsList",         Qt::Key_S,      None,  true,  ""},
      {"Shift+S goes to the sample pane",      true,  "VoltsList",         Qt::Key_S,      Shift, true,  ""},
      {"S on the check box stops",             true,  "DifferentialCheck", Qt::Key_S,      None,  false, ""},
      {"Ctrl+G does nothing",                  false, "Range 1",           Qt::Key_G,      Ctrl,  false, ""},
      {"Enter off the buttons clicks Go",      false, "Range 1",           Qt::Key_Return, None,  true,  ""},
      {"keypad Enter counts as Enter",         false, "Range 1",           Qt::Key_Enter,  Qt::KeypadModifier, true, ""},
      {"Shift+Enter does nothing",             false, "Range 1",           Qt::Key_Return, Shift, false, ""},
      {"Ctrl+Enter does nothing",              false, "Range 1",           Qt::Key_Return, Ctrl,  false, ""},
      {"Shift+Enter on Go does nothing",       false, "GoButton",          Qt::Key_Return, Shift, false, ""},
      {"Ctrl+Enter on Go does nothing",        false, "GoButton",          Qt::Key_Return, Ctrl,  false, ""},
      {"Enter on Stop while polling stops",    true,  "StopButton",        Qt::Key_Return, None,  false, ""},
      {"Enter with Go disabled does nothing",  true,  "VoltsList",         Qt::Key_Return, None,  true,  ""},
      {"Enter in the log pane is a line break", false, "Memo1",            Qt::Key_Return, None,  false, "\n"},
      {"Esc stops polling",                    true,  "VoltsList",         Qt::Key_Escape, None,  false, ""},
      {"Esc with Stop disabled does nothing",  false, "Range 1",           Qt::Key_Escape, None,  false, ""},
      {"Esc in the log pane is left to it",    true,  "Memo1",             Qt::Key_Escape, None,  true,  ""},
      {"Enter through the closed combo",       false, "DeviceCombo",       Qt::Key_Return, None,  true,  ""},
      {"Esc through the closed combo",         true,  "DeviceCombo",       Qt::Key_Escape, None,  false, ""},
    };
    // clang-format on
    for (const TRow& row : rows) {
      // Key and modifiers are stored as int, which the test columns take without registering the
      // Qt enum types.
      QTest::newRow(row.name) << row.polling << QString(row.focus) << int(row.key)
                              << int(row.modifiers) << row.pollingAfter << QString(row.log);
    }
  }

  void Keys() {
    QFETCH(bool, polling);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, pollingAfter);
    QFETCH(QString, log);
    Open();
    if (polling) {
      form_->GoButton->click();
    }
    // "Range n" is resolved by the number after the six-character "Range " prefix; other names by
    // object name.
    QWidget* control = focus.startsWith("Range ") ? form_->RangeRadios->Item(focus.mid(6).toInt())
                                                  : form_->findChild<QWidget*>(focus);
    QVERIFY(control != nullptr);
    control->setFocus();
    // Confirms the focus before the key, so a failure here is not blamed on the key.
    QCOMPARE(FocusName(), focus);
    // The register count before the key, for the idle-to-idle check below.
    const int pioBefore = Calls("PIO_");
    Press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(pollingAfter ? PollingState() : IdleState());
    QCOMPARE(form_->Memo1->toPlainText(), log);
    // One reset whenever polling was started, either before the key or by it. A row that starts
    // polling and then presses a polling key must still show exactly one reset.
    QCOMPARE(Calls("BRD_Reset("), polling || pollingAfter ? 1 : 0);
    // A key that leaves an idle window idle must touch no register at all.
    if (!polling && !pollingAfter) {
      QCOMPARE(Calls("PIO_"), pioBefore);
    }
  }

  void OpenDeviceListKeepsEnterAndEsc_data() {
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("key");
    QTest::newRow("Esc while polling") << true << int(Qt::Key_Escape);
    QTest::newRow("Enter while idle") << false << int(Qt::Key_Return);
  }

  // With the list open, Enter and Esc only close the list. They neither click Go nor stop polling.
  // The key goes to the popup's own window.
  void OpenDeviceListKeepsEnterAndEsc() {
    QFETCH(bool, polling);
    QFETCH(int, key);
    Open();
    if (polling) {
      form_->GoButton->click();
    }
    form_->DeviceCombo->setFocus();
    form_->DeviceCombo->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key(key));
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(polling ? PollingState() : IdleState());
    QCOMPARE(Calls("BRD_Reset("), polling ? 1 : 0);
  }

  // ---- Run control through the window

  void DifferentialFollowsTheCheckBox() {
    // Ticking the box sets the flag at once but calls the board only while polling. Go sends -1
    // for the ticked box. Unticking while polling sends 0.
    Open();
    form_->DifferentialCheck->click();
    QVERIFY(form_->Differential());
    QVERIFY(board_->differentialArguments.empty());
    form_->GoButton->click();
    QCOMPARE(board_->differentialArguments, (std::vector<int32_t>{-1}));
    form_->DifferentialCheck->click();
    QVERIFY(!form_->Differential());
    QCOMPARE(board_->differentialArguments, (std::vector<int32_t>{-1, 0}));
  }

  // close() returns true when the window accepts closing. The timer must be stopped by then.
  void ClosingTheWindowStopsTheTick() {
    Open();
    form_->GoButton->click();
    QVERIFY(form_->PollTime->isActive());
    QVERIFY(form_->close());
    QVERIFY(!form_->PollTime->isActive());
  }

  // ---- Panes

  void SamplePaneShowsOnlyTheLatestCycle() {
    Open();
    QCOMPARE(form_->VoltsList->item(0)->text(), QString("CH 0"));
    // Set before Go, so the first cycle already reads this word.
    dataWord_ = 0x00010010;
    form_->GoButton->click();
    QTRY_VERIFY(form_->VoltsList->count() > 0 && form_->VoltsList->item(0)->text() != "CH 0");
    // The first code point of the system locale's decimal point, as the form uses when it formats
    // samples.
    const char32_t separator =
        static_cast<char32_t>(QLocale::system().decimalPoint().toUcs4().at(0));
    QCOMPARE(form_->VoltsList->count(), 16);
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(form_->VoltsList->item(i)->text(),
               Utf8(acquisition::SampleLine(i, dataWord_, separator)));
    }
    // The next tick reads the new word. Row 0 changes while the count stays 16, because rows are
    // replaced rather than appended, and a right count writes nothing to the log.
    dataWord_ = 0x00010020;
    QTRY_COMPARE(form_->VoltsList->item(0)->text(),
                 Utf8(acquisition::SampleLine(0, dataWord_, separator)));
    QCOMPARE(form_->VoltsList->count(), 16);
    QVERIFY(form_->Memo1->toPlainText().isEmpty());
  }

  void SamplesUseTheLocaleDecimalSeparator() {
    // A run may pin the expected separator through the environment; when the variable is empty
    // that check is skipped.
    const QString expected = qEnvironmentVariable("EXPECTED_DECIMAL_POINT");
    if (!expected.isEmpty()) {
      QCOMPARE(QLocale::system().decimalPoint(), expected);
    }
    Open();
    form_->GoButton->click();
    QTRY_VERIFY(form_->VoltsList->count() == 16 && form_->VoltsList->item(0)->text() != "CH 0");
    const QString point = QLocale::system().decimalPoint();
    const QString line = form_->VoltsList->item(0)->text();
    QCOMPARE(line, Utf8(acquisition::SampleLine(0, dataWord_,
                                                static_cast<char32_t>(point.toUcs4().at(0)))));
    QVERIFY(line.contains(point));
  }

  // A count of 3 where 16 is expected writes a wrong-count line first. No event loop runs between
  // taking `first` and the Stop click, so no tick adds lines in between. Stop, Go and a
  // right-count cycle then leave the log exactly as it was.
  void WrongCountGoesToTheLogWhichIsNeverEmptied() {
    Open();
    board_->count = 3;
    form_->GoButton->click();
    QTRY_VERIFY(!form_->Memo1->toPlainText().isEmpty());
    const QString first = form_->Memo1->toPlainText();
    QVERIFY(first.startsWith(Utf8(acquisition::WrongCountLine(3, 16))));
    board_->count = 16;
    form_->StopButton->click();
    form_->GoButton->click();
    QTRY_VERIFY(form_->VoltsList->count() == 16);
    QCOMPARE(form_->Memo1->toPlainText(), first);
  }

  // Two hundred lines give the log a scroll range. The caret and the view are first moved to the
  // start, so the append must move both to the end.
  void LogAppendMovesTheCaretToTheEnd() {
    Open();
    auto adapter = Adapter();
    for (int i = 0; i < 200; ++i) {
      adapter->AppendLog("line " + std::to_string(i));
    }
    form_->Memo1->moveCursor(QTextCursor::Start);
    QCOMPARE(form_->Memo1->verticalScrollBar()->value(), 0);
    adapter->AppendLog("newest");
    QVERIFY(form_->Memo1->textCursor().atEnd());
    QCOMPARE(form_->Memo1->document()->lastBlock().text(), QString("newest"));
    // The scroll bar follows the caret only once events are processed.
    QCoreApplication::processEvents();
    QCOMPARE(form_->Memo1->verticalScrollBar()->value(),
             form_->Memo1->verticalScrollBar()->maximum());
    QVERIFY(form_->Memo1->verticalScrollBar()->maximum() > 0);
  }

  // Past the bound the oldest lines go a hundredth of the bound at a time:
  // the pane holds between 99 and 100 % of it, the newest lines whole and in
  // order, the caret at the end and the newest line in view.
  void LogKeepsTheNewestLinesWithinItsBound() {
    // With a bound of 500, Keep is 495. After every append past the 500th, the pane must hold
    // between 495 and 500 lines, and both ends must actually be reached.
    Open();
    constexpr int Bound = 500;
    constexpr int Keep = Bound - Bound / 100;
    form_->Memo1->SetMaxLines(Bound);
    auto adapter = Adapter();
    int next = 0;
    int fewest = Bound;
    int most = 0;
    const auto check = [&] {
      const QStringList lines = form_->Memo1->toPlainText().split('\n');
      QVERIFY2(lines.size() >= Keep && lines.size() <= Bound,
               qPrintable(QString::number(lines.size())));
      // Equal counts rule out a trailing empty block after the last line.
      QCOMPARE(form_->Memo1->document()->blockCount(), lines.size());
      fewest = std::min(fewest, static_cast<int>(lines.size()));
      most = std::max(most, static_cast<int>(lines.size()));
      for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i), QString("line %1").arg(next - lines.size() + i));
      }
      QVERIFY(form_->Memo1->textCursor().atEnd());
      QCOMPARE(form_->Memo1->verticalScrollBar()->value(),
               form_->Memo1->verticalScrollBar()->maximum());
    };
    // Single appends (outside a cycle), then whole cycles of 34 lines.
    while (next < 3 * Bound) {
      adapter->AppendLog("line " + std::to_string(next++));
      if (next > Bound) {
        check();
      }
    }
    QCOMPARE(fewest, Keep);
    QCOMPARE(most, Bound);
    // Each batch object ends at its closing brace, so check sees the pane as it stands once a
    // cycle has ended.
    for (int cycle = 0; cycle < 20; ++cycle) {
      {
        const app::TCycleBatch batch(*adapter);
        for (int i = 0; i < 34; ++i) {
          adapter->AppendLog("line " + std::to_string(next++));
        }
      }
      check();
    }
    // A lower bound applies at once.
    form_->Memo1->SetMaxLines(100);
    // The same rule cuts at once: 100 - 100/100 leaves 99 lines, the newest of them.
    QCOMPARE(form_->Memo1->document()->blockCount(), 99);
    QCOMPARE(form_->Memo1->document()->firstBlock().text(), QString("line %1").arg(next - 99));
  }

  // A 300-character line must wrap into several layout lines and leave no horizontal scroll range.
  void LongLogLinesWrap() {
    Open();
    Adapter()->AppendLog(std::string(300, 'x'));
    QCoreApplication::processEvents();
    QVERIFY(form_->Memo1->document()->firstBlock().layout()->lineCount() > 1);
    QCOMPARE(form_->Memo1->horizontalScrollBar()->maximum(), 0);
  }

  void OperatorMayEditTheLog() {
    Open();
    Adapter()->AppendLog("from the program");
    form_->Memo1->setFocus();
    QTest::keyClicks(form_->Memo1, "abc");
    // The appended line ends without a line break, so typed text joins the same line.
    QCOMPARE(form_->Memo1->toPlainText(), QString("from the programabc"));
    form_->Memo1->selectAll();
    Press(Qt::Key_Delete);
    QVERIFY(form_->Memo1->toPlainText().isEmpty());
  }

  // The operator's own edits are undone and redone with the keys; the
  // program's lines are no undo steps, and new lines end the history.
  void OperatorEditsUndoAndRedo_data() {
    // Each key string is either a portable key name such as "Ctrl+X" or text to type. The
    // clipboard text is what Ctrl+V pastes.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("edited");
    const QString log = "first line\nsecond line";
    // clang-format off
    QTest::newRow("typing")               << QStringList{"abc"}                     << ""       << log + "abc";
    QTest::newRow("Backspace")            << QStringList{"Backspace", "Backspace"}  << ""       << "first line\nsecond li";
    QTest::newRow("select all, Delete")   << QStringList{"Ctrl+A", "Del"}           << ""       << "";
    QTest::newRow("cut")                  << QStringList{"Shift+Home", "Ctrl+X"}    << ""       << "first line\n";
    QTest::newRow("paste")                << QStringList{"Ctrl+V"}                  << "pasted" << log + "pasted";
    QTest::newRow("Return")               << QStringList{"Return"}                  << ""       << log + "\n";
    // clang-format on
  }
  void OperatorEditsUndoAndRedo() {
    QFETCH(QStringList, keys);
    QFETCH(QString, clipboard);
    QFETCH(QString, edited);
    Open();
    auto adapter = Adapter();
    adapter->AppendLog("first line");
    adapter->AppendLog("second line");
    const QString log = form_->Memo1->toPlainText();
    // The program's two appends leave no undo step.
    QCOMPARE(form_->Memo1->document()->availableUndoSteps(), 0);
    form_->Memo1->setFocus();
    QGuiApplication::clipboard()->setText(clipboard);
    // Strings longer than one character that parse as a single key are pressed with their
    // modifiers through the window. A single character, or text that names no key, such as "abc",
    // is typed into the log.
    const auto press = [this](const QString& key) {
      const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
      if (key.size() > 1 && sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown) {
        Press(sequence[0].key(), sequence[0].keyboardModifiers());
      } else {
        QTest::keyClicks(form_->Memo1, key);
      }
    };
    for (const QString& key : keys) {
      press(key);
    }
    QCOMPARE(form_->Memo1->toPlainText(), edited);
    // Undo, then each redo key in turn.
    for (const char* redo : {"Ctrl+Shift+Z", "Ctrl+Y"}) {
      press("Ctrl+Z");
      QCOMPARE(form_->Memo1->toPlainText(), log);
      press(redo);
      QVERIFY2(form_->Memo1->toPlainText() == edited, redo);
    }
    // The standard context menu undoes the same way.
    const std::unique_ptr<QMenu> menu(form_->Memo1->createStandardContextMenu());
    auto* undo = menu->findChild<QAction*>("edit-undo");
    QVERIFY(undo != nullptr);
    QVERIFY(undo->isEnabled());
    QVERIFY2(
        undo->text().endsWith(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)),
        qPrintable(undo->text()));
    undo->trigger();
    QCOMPARE(form_->Memo1->toPlainText(), log);
    press("Ctrl+Y");
    QCOMPARE(form_->Memo1->toPlainText(), edited);

    // New lines: what was edited stays, and no undo reaches back past them.
    adapter->AppendLog("third line");
    const QString after = form_->Memo1->toPlainText();
    QVERIFY(after.endsWith("third line"));
    QVERIFY(!form_->Memo1->document()->isUndoAvailable());
    QVERIFY(!form_->Memo1->document()->isRedoAvailable());
    press("Ctrl+Z");
    QCOMPARE(form_->Memo1->toPlainText(), after);
  }

  // However many lines come, the undo history stays empty.
  void AppendedLinesAreNoUndoSteps() {
    // 340 lines against a bound of 100 also make the pane trim. Undo still counts no step, and one
    // typed character makes exactly one, so undo stays enabled.
    Open();
    form_->Memo1->SetMaxLines(100);
    auto adapter = Adapter();
    for (int cycle = 0; cycle < 10; ++cycle) {
      const app::TCycleBatch batch(*adapter);
      for (int i = 0; i < 34; ++i) {
        adapter->AppendLog("line " + std::to_string(i));
      }
    }
    QCOMPARE(form_->Memo1->document()->availableUndoSteps(), 0);
    form_->Memo1->setFocus();
    QTest::keyClicks(form_->Memo1, "x");
    QCOMPARE(form_->Memo1->document()->availableUndoSteps(), 1);
  }

  // Text composed through an input method reaches the pane at the caret;
  // the text being composed is shown, not yet part of the log.
  void InputMethodTextReachesTheLog() {
    // The composing event's text is shown in the block's layout only as pre-edit text. The commit
    // string is then inserted at the caret, which sits at the end after the append.
    Open();
    Adapter()->AppendLog("log");
    form_->Memo1->setFocus();
    QVERIFY(form_->Memo1->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(form_->Memo1->inputMethodQuery(Qt::ImEnabled).toBool());
    QInputMethodEvent composing("\u00E4\u0301", {});
    QApplication::sendEvent(form_->Memo1, &composing);
    QCOMPARE(form_->Memo1->toPlainText(), QString("log"));
    QCOMPARE(form_->Memo1->textCursor().block().layout()->preeditAreaText(),
             QString("\u00E4\u0301"));
    QInputMethodEvent commit;
    commit.setCommitString("\u00E4\u0301\u65E5");
    QApplication::sendEvent(form_->Memo1, &commit);
    QCOMPARE(form_->Memo1->toPlainText(), QString("log\u00E4\u0301\u65E5"));
    QVERIFY(form_->Memo1->textCursor().block().layout()->preeditAreaText().isEmpty());
    QVERIFY(form_->Memo1->textCursor().atEnd());
  }

  // At the bound every append drops lines and adds as many: the scroll bar's
  // handle stays where it is, and so does its picture. A real move repaints it.
  void LogScrollBarRepaintsOnlyWhenItsHandleMoves() {
    // The loop fills to within one cycle of 2000 lines, and one more cycle reaches the bound. From
    // there each cycle drops as many lines as it adds.
    Open();
    form_->Memo1->SetMaxLines(2000);
    auto adapter = Adapter();
    const auto cycle = [&] {
      const app::TCycleBatch batch(*adapter);
      for (int i = 0; i < 34; ++i) {
        adapter->AppendLog("line " + std::to_string(i));
      }
    };
    while (form_->Memo1->document()->blockCount() < 2000 - 34) {
      cycle();
    }
    cycle();
    QCoreApplication::processEvents();
    QScrollBar* bar = form_->Memo1->verticalScrollBar();
    int paints = 0;
    TEventCounter counter(bar, QEvent::Paint, &paints);
    int moves = 0;
    // Range changes prove the bar's range did move during trimming, even though the handle stays
    // at the bottom.
    connect(bar, &QScrollBar::rangeChanged, this, [&moves] { ++moves; });
    for (int i = 0; i < 10; ++i) {
      cycle();
      QCoreApplication::processEvents();
    }
    QVERIFY(moves > 0);  // the range did move on the way
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(paints, 0);
    // A real move of the handle must still repaint the bar.
    bar->setValue(0);
    QTRY_VERIFY(paints > 0);
  }

  // The sample pane shows every line whole: a horizontal scroll bar for the
  // widest line, also with the vertical one taking its width. The bar's
  // range is that of the widest line a cycle can write, whatever the lines.
  void SamplePaneScrollsToEveryLinesEnd_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("wide");  // which line is the wide one
    QTest::addColumn<bool>("batch");
    QTest::addColumn<uint>("separator");  // the wide line's decimal separator
    // clang-format off
    QTest::newRow("16 lines, the last wide")          << 16 << 15 << false << uint{'.'};
    QTest::newRow("16 lines, the first wide")         << 16 << 0  << false << uint{'.'};
    QTest::newRow("16 lines replaced in place")       << 16 << 7  << true  << uint{'.'};
    QTest::newRow("33 lines, vertical bar, the last") << 33 << 32 << false << uint{'.'};
    QTest::newRow("33 lines replaced in place")       << 33 << 20 << true  << uint{'.'};
    QTest::newRow("16 lines, a decimal comma")        << 16 << 15 << false << uint{','};
    QTest::newRow("33 lines, an Arabic separator")    << 33 << 32 << true  << uint{0x066B};
    // clang-format on
  }
  void SamplePaneScrollsToEveryLinesEnd() {
    QFETCH(int, lines);
    QFETCH(int, wide);
    QFETCH(bool, batch);
    QFETCH(uint, separator);
    Open();
    auto adapter = Adapter();
    // The widest line: beyond the depth, full scale negative, eight hexadecimal digits.
    const uint32_t widestWord = 0xFFF88000;
    // Channel numbers wrap at 16, so the 33-line rows reuse channels. Only the row at `wide` gets
    // the wide line, with the row's separator; the others use '.'.
    const auto fill = [&](bool wideLine) {
      std::unique_ptr<app::TCycleBatch> cycle;
      if (batch) {
        cycle = std::make_unique<app::TCycleBatch>(*adapter);
      }
      adapter->ClearSamples();
      for (int i = 0; i < lines; ++i) {
        adapter->AppendSample(wideLine && i == wide
                                  ? acquisition::BeyondDepthLine(i % 16, widestWord, separator)
                                  : acquisition::SampleLine(i % 16, 0x00011234, U'.'));
      }
    };
    fill(false);
    if (batch) {
      // The second cycle replaces the first cycle's rows, so the wide fill is the third cycle in
      // batch rows.
      fill(false);  // a second cycle: its lines replace the first's in place
    }
    QCoreApplication::processEvents();
    QListWidget* list = form_->VoltsList;
    QVERIFY(list->horizontalScrollBar()->isVisible());
    // The range is taken with usual lines only. It must equal the range with the wide line, since
    // the bar is sized for the widest line a cycle can write.
    const int range = list->horizontalScrollBar()->maximum();
    fill(true);
    QCoreApplication::processEvents();
    // The pane never grows to fit a line; it keeps its design rectangle.
    QCOMPARE(list->geometry(), QRect(209, 0, 168, 269));
    QCOMPARE(list->verticalScrollBar()->isVisible(), lines > 16);
    QVERIFY(list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->horizontalScrollBar()->maximum(), range);
    const QString text = list->item(wide)->text();
    QCOMPARE(text, Utf8(acquisition::BeyondDepthLine(wide % 16, widestWord, separator)));
    list->scrollToItem(list->item(wide));
    // Scrolled to the end, the item's left edge lies left of the viewport. Left plus margin plus
    // text width must not pass the viewport's width.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // The line's text, from its margin on, ends inside the viewport.
    const QRect item = list->visualItemRect(list->item(wide));
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const int textRight = item.left() + margin + QFontMetrics(list->font()).horizontalAdvance(text);
    QVERIFY2(textRight <= list->viewport()->width(),
             qPrintable(QString("the text ends at %1, the viewport at %2")
                            .arg(textRight)
                            .arg(list->viewport()->width())));
    // Back to the usual lines: the bar keeps its range.
    fill(false);
    QCoreApplication::processEvents();
    QVERIFY(list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->horizontalScrollBar()->maximum(), range);
  }

  // A line no cycle writes, wider than any of theirs, still shows whole.
  void SamplePaneWidensForAWiderText() {
    Open();
    auto adapter = Adapter();
    QListWidget* list = form_->VoltsList;
    adapter->ClearSamples();
    adapter->AppendSample(acquisition::BeyondDepthLine(15, 0xFFF88000, U'.'));
    QCoreApplication::processEvents();
    const int range = list->horizontalScrollBar()->maximum();
    const QString wider = QString(80, u'W');
    // Eighty 'W's are wider than any line a cycle can write. It becomes row 1, after the
    // beyond-depth line.
    adapter->AppendSample(wider.toStdString());
    QCoreApplication::processEvents();
    QVERIFY(list->horizontalScrollBar()->maximum() > range);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect item = list->visualItemRect(list->item(1));
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    QVERIFY(item.left() + margin + QFontMetrics(list->font()).horizontalAdvance(wider) <=
            list->viewport()->width());
  }

  // Whatever the board's words, the sample pane's rows keep their size: the
  // scroll bars' ranges follow the number of lines alone, and new samples
  // every cycle repaint neither bar nor the window under the pane (a
  // relayout raises both bars' containers and repaints them and the window).
  void SampleScrollBarsHoldStillOverCycles_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("words");
    // usual: small volts that change every cycle; full: full scale of the
    // widest range, both signs; nan: the reserved range; widest: full scale
    // negative with eight hexadecimal digits; turns: usual and full in turn,
    // a cycle of each.
    // clang-format off
    QTest::newRow("count 40, usual")                  << 40 << "usual";
    QTest::newRow("count 40, full scale")             << 40 << "full";
    QTest::newRow("count 40, NAN")                    << 40 << "nan";
    QTest::newRow("count 40, the widest")             << 40 << "widest";
    QTest::newRow("count 40, usual and full in turn") << 40 << "turns";
    QTest::newRow("count 3, usual beyond the depth")  << 3  << "usual";
    QTest::newRow("count 3, full beyond the depth")   << 3  << "full";
    QTest::newRow("count 16, usual")                  << 16 << "usual";
    QTest::newRow("count 16, full scale")             << 16 << "full";
    QTest::newRow("count 16, usual and full in turn") << 16 << "turns";
    // clang-format on
  }
  void SampleScrollBarsHoldStillOverCycles() {
    QFETCH(int, count);
    QFETCH(QString, words);
    Open();
    // The word callbacks capture `cycle` by reference, so each call to cycles changes what the
    // board returns.
    board_->count = static_cast<uint32_t>(count);
    uint32_t cycle = 0;
    // For example, at cycle 1 for index 2, (1 + 14) % 13 is 2, giving 0x00011236.
    const auto usual = [&cycle](uint32_t i) { return 0x00011234u + ((cycle + i * 7) % 13); };
    // Alternates 0x8000 and 0x7FFF by the parity of cycle plus index, so every row flips each
    // cycle.
    const auto full = [&cycle](uint32_t i) { return (cycle + i) % 2 != 0 ? 0x8000u : 0x7FFFu; };
    if (words == "usual") {
      board_->word = usual;
    } else if (words == "full") {
      board_->word = full;
    } else if (words == "nan") {
      // The upper half stays 0x0006 while the low bits count up with cycle and index.
      board_->word = [&cycle](uint32_t i) { return 0x00060000u + cycle + i; };
    } else if (words == "widest") {
      board_->word = [&cycle](uint32_t i) {
        return (cycle + i) % 2 != 0 ? 0xFFF88000u : 0xFFF87FFFu;
      };
    } else {
      // Odd cycles use full and even cycles use usual.
      board_->word = [&](uint32_t i) { return cycle % 2 != 0 ? full(i) : usual(i); };
    }
    form_->GoButton->click();
    // With the timer stopped, only the explicit PollTimeTimer calls below run cycles, so the
    // number of cycles is exact.
    form_->PollTime->stop();  // the test runs the cycles
    const auto cycles = [&](int n) {
      for (int i = 0; i < n; ++i) {
        ++cycle;
        form_->PollTimeTimer();
        QCoreApplication::processEvents();
      }
    };
    // The usual lines first: the ranges to keep.
    const auto boardWord = board_->word;
    board_->word = usual;
    cycles(3);
    QListWidget* list = form_->VoltsList;
    const int horizontalRange = list->horizontalScrollBar()->maximum();
    const int verticalRange = list->verticalScrollBar()->maximum();
    board_->word = boardWord;
    cycles(3);
    // For example, count 40 gives min(40, 32) = 32 rows; count 3 gives 3 + (16 - 3 + 1) = 17 rows;
    // count 16 gives 16 rows.
    QCOMPARE(list->count(), std::min(count, 32) + (count < 16 ? 16 - count + 1 : 0));
    QCOMPARE(list->verticalScrollBar()->isVisible(), count > 16);

    int verticalPaints = 0;
    int horizontalPaints = 0;
    int windowPaints = 0;
    int viewportPaints = 0;
    const TEventCounter verticalCounter(list->verticalScrollBar(), QEvent::Paint, &verticalPaints);
    const TEventCounter horizontalCounter(list->horizontalScrollBar(), QEvent::Paint,
                                          &horizontalPaints);
    // The log pane's bar moves while the log grows: the window under the sample pane only.
    const TEventCounter windowCounter(form_.get(), QEvent::Paint, &windowPaints, list->geometry());
    const TEventCounter viewportCounter(list->viewport(), QEvent::Paint, &viewportPaints);
    constexpr int Cycles = 50;
    cycles(Cycles);
    // Viewport paints prove the cycles were painted, so zero bar and window paints mean something.
    QVERIFY(viewportPaints > 0);  // paints came through meanwhile
    QVERIFY2(verticalPaints == 0 && horizontalPaints == 0 && windowPaints == 0,
             qPrintable(QString("paints a cycle over %1 cycles: vertical bar %2, horizontal bar "
                                "%3, window %4")
                            .arg(Cycles)
                            .arg(static_cast<double>(verticalPaints) / Cycles)
                            .arg(static_cast<double>(horizontalPaints) / Cycles)
                            .arg(static_cast<double>(windowPaints) / Cycles)));
    QVERIFY(list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->horizontalScrollBar()->maximum(), horizontalRange);
    QCOMPARE(list->verticalScrollBar()->maximum(), verticalRange);
    // A real move still repaints.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QTRY_VERIFY(horizontalPaints > 0);
  }

  void EmptiedSamplePaneShowsItsFirstLine() {
    Open();
    auto adapter = Adapter();
    // A hundred lines give a vertical range, and the view is scrolled to the bottom before the
    // pane is emptied.
    adapter->ClearSamples();
    for (int i = 0; i < 100; ++i) {
      adapter->AppendSample("old " + std::to_string(i));
    }
    QCoreApplication::processEvents();
    QScrollBar* bar = form_->VoltsList->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    adapter->ClearSamples();
    for (int i = 0; i < 40; ++i) {
      adapter->AppendSample("new " + std::to_string(i));
    }
    QCoreApplication::processEvents();
    // After emptying and refilling, the view starts again at the top, with row 0 at the viewport's
    // corner.
    QCOMPARE(bar->value(), 0);
    QCOMPARE(form_->VoltsList->indexAt(QPoint(2, 2)).row(), 0);
  }

  // A seam throwing during the cycle ends it; the lines written until then
  // are in both panes when the report opens, and nothing more.
  void CycleLinesReachThePanesOnEveryWayOut_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("failingRead");  // the cycle's data read that throws, -1 for none
    // clang-format off
    QTest::newRow("wrong count, first read fails") << 3  << 0;
    QTest::newRow("wrong count, third read fails") << 3  << 2;
    QTest::newRow("read beyond the count fails")   << 3  << 9;
    QTest::newRow("right count, fifth read fails") << 16 << 4;
    QTest::newRow("every register read fails")     << 3  << -2;
    // clang-format on
  }
  void CycleLinesReachThePanesOnEveryWayOut() {
    QFETCH(int, count);
    QFETCH(int, failingRead);
    // Sixteen is the count the form expects, one word for each channel.
    const auto expectedCount = static_cast<uint32_t>(16);
    board_->count = static_cast<uint32_t>(count);
    board_->word = [&](uint32_t i) {
      // The fake board reports the exception's message as the error text, so the report reads
      // "read failed".
      if (static_cast<int>(i) == failingRead) {
        throw std::runtime_error("read failed");
      }
      return dataWord_;
    };
    // The row with -2 makes every register read fail, so no count and no data are read. Both panes
    // are expected to stay without cycle lines.
    if (failingRead == -2) {
      board_->fails["PIO_In32"] = "read failed";
    }
    Open();
    const char32_t separator =
        static_cast<char32_t>(QLocale::system().decimalPoint().toUcs4().at(0));
    QStringList samples;
    // Reads before the failing one succeed. Indices below the count give sample lines, the rest
    // beyond-depth lines. For example, count 3 with failing read 9 gives three sample lines, then
    // six beyond-depth lines.
    const int reads = failingRead == -2 ? 0 : failingRead;
    for (int i = 0; i < reads; ++i) {
      samples.append(Utf8(static_cast<uint32_t>(i) < board_->count
                              ? acquisition::SampleLine(i, dataWord_, separator)
                              : acquisition::BeyondDepthLine(i, dataWord_, separator)));
    }
    QStringList log;
    // With a wrong count the log holds the wrong-count line followed by the same lines as the
    // sample pane. With a right count the log stays empty.
    if (board_->count != expectedCount && failingRead != -2) {
      log.append(Utf8(acquisition::WrongCountLine(board_->count, expectedCount)));
      log.append(samples);
    }

    QString logAtReport;
    QStringList samplesAtReport;
    TReportWatcher watcher;
    // The first report's handler takes both panes as they stand and clicks Stop. No later cycle
    // can change them after the report closes.
    watcher.onOpen = [&](int number) {
      if (number == 0) {
        logAtReport = form_->Memo1->toPlainText();
        for (int i = 0; i < form_->VoltsList->count(); ++i) {
          samplesAtReport.append(form_->VoltsList->item(i)->text());
        }
        form_->StopButton->click();
      }
    };
    form_->GoButton->click();
    QTRY_VERIFY(watcher.closed >= 1);
    QCOMPARE(watcher.texts.first(), QString("read failed"));
    QCOMPARE(logAtReport, log.join('\n'));
    QCOMPARE(samplesAtReport, samples);
  }

  // ---- Error reports

  void FailingCycleShowsOneReportAtATimeAndPollingGoesOn() {
    // Both register operations fail on every cycle. Two closed reports prove polling went on after
    // the first, and maxOpen shows they never overlapped.
    Open();
    TReportWatcher watcher;
    FailPio("register read failed");
    form_->GoButton->click();
    QTRY_VERIFY(watcher.closed >= 2);
    QCOMPARE(watcher.maxOpen, 1);
    QCOMPARE(watcher.texts.first(), QString("register read failed"));
    QCOMPARE(watcher.texts.last(), QString("register read failed"));
    QCOMPARE(watcher.icons.first(), QMessageBox::Critical);
    QVERIFY(PollingState());

    // With the failures cleared, the next tick fills the pane and polling is still running.
    FailPio("");
    QTRY_VERIFY(form_->VoltsList->count() == 16 && form_->VoltsList->item(0)->text() != "CH 0");
    QVERIFY(PollingState());
  }

  void TicksLeaveTheBoardAloneWhileAReportIsOpen() {
    Open();
    form_->GoButton->click();
    // Register traffic shows polling runs before the failures are set.
    QTRY_VERIFY(Calls("PIO_") > 0);
    board_->fails["ADC_SetDifferential"] = "differential refused";
    FailPio("register read failed");

    int ticks = 0;
    // A second connection counts the timer's ticks without changing what the form does on them.
    connect(form_->PollTime, &QTimer::timeout, this, [&ticks] { ++ticks; });
    int ticksAtOpen = 0;
    int pioAtOpen = 0;
    int pioAtClose = 0;
    TReportWatcher watcher;
    watcher.onOpen = [&](int number) {
      if (number == 0) {
        ticksAtOpen = ticks;
        pioAtOpen = Calls("PIO_");
      }
    };
    // The first report (from the click) stays open over several ticks.
    watcher.closeWhen = [&](int number) { return number > 0 || ticks >= ticksAtOpen + 3; };
    watcher.onClose = [&](int number) {
      if (number == 0) {
        pioAtClose = Calls("PIO_");
      }
    };
    // The refused call raises report 0 inside the click, and the click returns only after it
    // closes. No register is touched while it is open, although the timer keeps ticking.
    form_->DifferentialCheck->click();
    QCOMPARE(watcher.closed, 1);
    QCOMPARE(pioAtClose, pioAtOpen);
    QCOMPARE(watcher.maxOpen, 1);
    QCOMPARE(watcher.texts, QStringList{"differential refused"});

    // Polling went on: the next tick runs a cycle again, and reports its failure.
    QTRY_VERIFY(watcher.closed >= 2);
    QCOMPARE(watcher.texts.at(1), QString("register read failed"));
    QCOMPARE(watcher.maxOpen, 1);
    QVERIFY(PollingState());
    // The flag stays set even though the board refused it.
    QVERIFY(form_->Differential());
  }

  void FailingBoardListIsReportedOnceTheWindowShows() {
    form_.reset();
    // Listing the boards fails while the form is being built.
    board_->fails["BRD_GetHighestBoardIndex"] = "no board driver";
    TReportWatcher watcher;
    form_ = std::make_unique<TExposedForm>(*board_);
    // Processing events before show proves no report appears while the window is still hidden.
    QCoreApplication::processEvents();
    QVERIFY(watcher.texts.isEmpty());
    // The report takes the activation, so the window is not waited for.
    form_->show();
    QTRY_COMPARE(watcher.closed, 1);
    QCOMPARE(watcher.texts, QStringList{"no board driver"});
    QCOMPARE(watcher.windowShownAtOpen, QList<bool>{true});
    // The failed listing leaves an empty combo, and the window still opens in the idle state.
    QCOMPARE(form_->DeviceCombo->count(), 0);
    QVERIFY(form_->isVisible());
    QVERIFY(IdleState());
  }
};

QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
