// The main window under QtTest: design values, geometry, tab order, keys,
// panes and error reports, over a scripted board library.
#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <memory>

#include "LineFormat.h"
#include "MainUnit.h"
#include "RangeTable.h"
#include "ScriptedBoard.h"
#include "WidgetPanes.h"

namespace {

class TExposedForm final : public TMainForm {
 public:
  using TMainForm::TMainForm;
  bool Differential() const { return bDifferential; }
};

QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

// Watches for error reports while nested event loops run, and closes them.
class TReportWatcher : public QObject {
 public:
  TReportWatcher() {
    connect(&Timer_, &QTimer::timeout, this, &TReportWatcher::Look);
    Timer_.start(5);
  }

  // Decides when a report that is open may be closed; the default closes at once.
  std::function<bool(int reportNumber)> CloseWhen = [](int) { return true; };
  std::function<void(int reportNumber)> OnOpen = [](int) {};
  std::function<void(int reportNumber)> OnClose = [](int) {};

  int MaxOpen = 0;
  int Closed = 0;
  QStringList Texts;
  QList<QMessageBox::Icon> Icons;
  QList<bool> WindowShownAtOpen;

 private:
  void Look() {
    QList<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) {
        open.append(box);
      }
    }
    MaxOpen = std::max(MaxOpen, static_cast<int>(open.size()));
    for (QMessageBox* box : open) {
      if (!box->property("seen").toBool()) {
        box->setProperty("seen", true);
        box->setProperty("number", static_cast<int>(Texts.size()));
        Texts.append(box->text());
        Icons.append(box->icon());
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          shown = shown || (qobject_cast<TMainForm*>(widget) != nullptr && widget->isVisible());
        }
        WindowShownAtOpen.append(shown);
        OnOpen(box->property("number").toInt());
      }
      const int number = box->property("number").toInt();
      if (CloseWhen(number)) {
        OnClose(number);
        box->done(QMessageBox::Ok);
        ++Closed;
      }
    }
  }

  QTimer Timer_;
};

// How a component follows the window when it is resized.
enum TFollow { Fixed, Height, Bottom, Both };

}  // namespace

Q_DECLARE_METATYPE(TFollow)

class TMainFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TScriptedBoard> Board;
  std::unique_ptr<TExposedForm> Form;

  void Open() {
    Form->show();
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Form->windowHandle(), key, modifiers);
  }
  QString FocusName() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
      return "none";
    }
    for (int i = 0; i < Form->RangeRadios->Count(); ++i) {
      if (Form->RangeRadios->Item(i) == focus) {
        return QString("Range %1").arg(i);
      }
    }
    return focus->objectName();
  }
  bool PollingState() const {
    return Form->PollTime->isActive() && !Form->GoButton->isEnabled() &&
           Form->StopButton->isEnabled();
  }
  bool IdleState() const {
    return !Form->PollTime->isActive() && Form->GoButton->isEnabled() &&
           !Form->StopButton->isEnabled();
  }
  std::unique_ptr<TWidgetPanes> Panes() const {
    return std::make_unique<TWidgetPanes>(
        TPaneWidgets{Form->DeviceCombo, Form->RangeRadios, Form->DifferentialCheck, Form->GoButton,
                     Form->StopButton, Form->PollTime, Form->VoltsList, Form->Memo1});
  }

 private slots:
  void init() {
    Board = std::make_unique<TScriptedBoard>();
    Form = std::make_unique<TExposedForm>(*Board);
  }
  void cleanup() {
    Form.reset();
    Board.reset();
  }

  // ---- Design values

  void windowDesignValues() {
    QCOMPARE(Form->windowTitle(), QString("Ordano FIFO Depth zIzed"));
    QCOMPARE(Form->objectName(), QString("MainForm"));
    QCOMPARE(Form->size(), QSize(767, 269));
    QCOMPARE(Form->minimumSize(), QSize(0, 0));
    QCOMPARE(Form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(Form->isWindow());
    QVERIFY(Form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(Form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form->palette().color(QPalette::Window), Form->palette().color(QPalette::Button));
    QCOMPARE(Form->font().pixelSize(), 11);
    QCOMPARE(Form->Differential(), false);

    QCOMPARE(Form->PollTime->interval(), 100);
    QCOMPARE(Form->PollTime->timerType(), Qt::PreciseTimer);
    QVERIFY(!Form->PollTime->isSingleShot());
    QVERIFY(!Form->PollTime->isActive());
    QCOMPARE(Form->PollTime->thread(), Form->thread());
  }

  void controlDesignValues() {
    QCOMPARE(Form->GroupBox1->title(), QString("Device"));
    QVERIFY(!Form->DeviceCombo->isEditable());

    QCOMPARE(Form->RangeRadios->title(), QString("Range"));
    QCOMPARE(Form->RangeRadios->Count(), acquisition::RangeCount);
    for (int i = 0; i < acquisition::RangeCount; ++i) {
      const std::string_view label = acquisition::RangeLabels.at(static_cast<size_t>(i));
      QCOMPARE(Form->RangeRadios->Item(i)->text(),
               QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    }
    QCOMPARE(Form->RangeRadios->ItemIndex(), acquisition::DefaultRangeCode);
    QCOMPARE(Form->RangeRadios->Item(0)->text(), QString("\u00B112V"));

    QCOMPARE(Form->DifferentialCheck->text(), QString("Differential"));
    QVERIFY(!Form->DifferentialCheck->isChecked());

    QCOMPARE(Form->GoButton->text(), QString("&Go"));
    QVERIFY(Form->GoButton->isDefault());
    QVERIFY(Form->GoButton->isEnabled());
    QCOMPARE(Form->StopButton->text(), QString("&Stop"));
    QVERIFY(!Form->StopButton->isEnabled());

    QCOMPARE(Form->VoltsList->count(), 16);
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(Form->VoltsList->item(i)->text(), QString("CH %1").arg(i));
    }
    QVERIFY(!Form->VoltsList->isSortingEnabled());

    QVERIFY(Form->Memo1->toPlainText().isEmpty());
    QVERIFY(!Form->Memo1->isReadOnly());
    QCOMPARE(Form->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(Form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Form->Memo1->maximumBlockCount(), TMainForm::MemoMaxLines);
  }

  void boardListFilledFromTheLibrary() {
    QCOMPARE(Form->DeviceCombo->count(), 2);
    QCOMPARE(Form->DeviceCombo->itemText(0), QString("[0] Board zero \u00B112 V"));
    QCOMPARE(Form->DeviceCombo->itemText(1), QString("[1] Board one"));
    QCOMPARE(Form->DeviceCombo->currentIndex(), 0);
  }

  void sampleFontsAreFixedPitchAt11Pixels() {
    for (QWidget* pane :
         {static_cast<QWidget*>(Form->VoltsList), static_cast<QWidget*>(Form->Memo1)}) {
      const QFontMetrics metrics(pane->font());
      QCOMPARE(QFontInfo(pane->font()).pixelSize(), 11);
      QCOMPARE(metrics.horizontalAdvance('W'), metrics.horizontalAdvance('i'));
      QCOMPARE(metrics.horizontalAdvance('W'), metrics.horizontalAdvance('0'));
    }
  }

  void voltsItemsAreElevenPixelsHigh() {
    Open();
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(Form->VoltsList->visualItemRect(Form->VoltsList->item(i)).height(), 11);
    }
    QCOMPARE(Form->VoltsList->visualItemRect(Form->VoltsList->item(1)).top(),
             Form->VoltsList->visualItemRect(Form->VoltsList->item(0)).top() + 11);
  }

  // ---- Geometry

  void geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<TFollow>("follow");
    QTest::addColumn<QSize>("size");
    const QList<QSize> sizes = {
        {767,  269},
        {1000, 400},
        {1200, 269},
        {767,  500},
        {600,  240}
    };
    struct TRow {
      const char* Name;
      const char* Parent;
      QRect Design;
      TFollow Follow;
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
        QTest::addRow("%s at %dx%d", row.Name, size.width(), size.height())
            << row.Name << row.Parent << row.Design << row.Follow << size;
      }
    }
  }

  void geometry() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, design);
    QFETCH(TFollow, follow);
    QFETCH(QSize, size);
    Open();
    Form->resize(size);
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
    auto* widget = Form->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QTRY_COMPARE(Form->size(), size);
    QCOMPARE(widget->geometry(), expected);
  }

  void rangeItemsStayInsideTheirGroup() {
    Open();
    for (int i = 0; i < Form->RangeRadios->Count(); ++i) {
      const QRect item = Form->RangeRadios->Item(i)->geometry();
      QVERIFY(Form->RangeRadios->rect().contains(item));
      QVERIFY(item.height() > 0);
      if (i > 0) {
        QVERIFY(item.top() >= Form->RangeRadios->Item(i - 1)->geometry().bottom());
      }
    }
  }

  // ---- Focus and tab order

  void focusStartsOnTheSelectedRangeItem() {
    Open();
    QCOMPARE(FocusName(), QString("Range 1"));
  }

  void tabOrder_data() {
    QTest::addColumn<bool>("polling");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("idle") << false << QStringList{"DeviceCombo", "DifferentialCheck",
                                                  "GoButton",    "VoltsList",
                                                  "Memo1",       "Range 1"};
    QTest::newRow("polling") << true << QStringList{"DeviceCombo", "DifferentialCheck",
                                                    "StopButton",  "VoltsList",
                                                    "Memo1",       "Range 1"};
  }

  void tabOrder() {
    QFETCH(bool, polling);
    QFETCH(QStringList, chain);
    Open();
    if (polling) {
      Form->GoButton->click();
      Form->RangeRadios->Item(1)->setFocus();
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
    for (qsizetype i = chain.size() - 2; i >= 0; --i) {
      reversed.append(chain.at(i));
    }
    reversed.append(chain.last());
    QCOMPARE(backward, reversed);
  }

  void tabReachesTheRangeGroupThroughItsCheckedItem() {
    Open();
    Press(Qt::Key_Down);
    QCOMPARE(Form->RangeRadios->ItemIndex(), 2);
    QCOMPARE(FocusName(), QString("Range 2"));
    Press(Qt::Key_Tab);
    QCOMPARE(FocusName(), QString("DeviceCombo"));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(FocusName(), QString("Range 2"));
  }

  // ---- Keys

  void gOnTheRangeItemStartsPolling() {
    Open();
    Press(Qt::Key_G);
    QVERIFY(PollingState());
    QCOMPARE(Board->Resets, 1);
  }

  void letterCaseAndAltDoNotMatterOnTheRangeItem() {
    Open();
    Press(Qt::Key_G, Qt::ShiftModifier);
    QVERIFY(PollingState());
    Press(Qt::Key_S, Qt::AltModifier);
    QVERIFY(IdleState());
  }

  void gInTheLogPaneIsTyped() {
    Open();
    Form->Memo1->setFocus();
    Press(Qt::Key_G);
    QVERIFY(IdleState());
    QCOMPARE(Form->Memo1->toPlainText(), QString("g"));
  }

  void altGInTheLogPaneStartsPollingWithoutTyping() {
    Open();
    Form->Memo1->setFocus();
    Press(Qt::Key_G, Qt::AltModifier);
    QVERIFY(PollingState());
    QVERIFY(Form->Memo1->toPlainText().isEmpty());
    Press(Qt::Key_S, Qt::AltModifier);
    QVERIFY(IdleState());
    QVERIFY(Form->Memo1->toPlainText().isEmpty());
  }

  void lettersGoToTheListControls() {
    Open();
    Form->GoButton->click();
    for (QWidget* control :
         {static_cast<QWidget*>(Form->DeviceCombo), static_cast<QWidget*>(Form->VoltsList)}) {
      control->setFocus();
      Press(Qt::Key_S);
      QVERIFY2(PollingState(), qPrintable(control->objectName()));
      Press(Qt::Key_S, Qt::ShiftModifier);
      QVERIFY2(PollingState(), qPrintable(control->objectName()));
    }
    Form->DifferentialCheck->setFocus();
    Press(Qt::Key_S);
    QVERIFY(IdleState());
  }

  void ctrlGDoesNothing() {
    Open();
    Press(Qt::Key_G, Qt::ControlModifier);
    QVERIFY(IdleState());
    QCOMPARE(Board->Resets, 0);
  }

  void enterClicksGoWhenNoButtonHasTheFocus() {
    Open();
    Press(Qt::Key_Return);
    QVERIFY(PollingState());
  }

  void keypadEnterCountsAsEnter() {
    Open();
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(PollingState());
  }

  void enterWithAModifierDoesNothing() {
    Open();
    Press(Qt::Key_Return, Qt::ShiftModifier);
    Press(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(IdleState());
    // Not even on the default button itself.
    Form->GoButton->setFocus();
    Press(Qt::Key_Return, Qt::ShiftModifier);
    Press(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(IdleState());
  }

  void enterOnStopWhilePollingStops() {
    Open();
    Form->GoButton->click();
    Form->StopButton->setFocus();
    QCOMPARE(FocusName(), QString("StopButton"));
    Press(Qt::Key_Return);
    QVERIFY(IdleState());
    QCOMPARE(Board->Resets, 1);
  }

  void enterWithGoDisabledAndFocusOffTheButtonsDoesNothing() {
    Open();
    Form->GoButton->click();
    Form->VoltsList->setFocus();
    Press(Qt::Key_Return);
    QVERIFY(PollingState());
    QCOMPARE(Board->Resets, 1);
  }

  void enterInTheLogPaneIsALineBreak() {
    Open();
    Form->Memo1->setFocus();
    Press(Qt::Key_Return);
    QVERIFY(IdleState());
    QCOMPARE(Form->Memo1->toPlainText(), QString("\n"));
  }

  void escStopsPolling() {
    Open();
    Form->GoButton->click();
    Form->VoltsList->setFocus();
    Press(Qt::Key_Escape);
    QVERIFY(IdleState());
  }

  void escWithStopDisabledDoesNothing() {
    Open();
    const int pioBefore = Board->PioCalls;
    Press(Qt::Key_Escape);
    QVERIFY(IdleState());
    QCOMPARE(Board->Resets, 0);
    QCOMPARE(Board->PioCalls, pioBefore);
  }

  void escInTheLogPaneIsLeftToIt() {
    Open();
    Form->GoButton->click();
    Form->Memo1->setFocus();
    Press(Qt::Key_Escape);
    QVERIFY(PollingState());
  }

  void openDeviceListKeepsEnterAndEsc_data() {
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("key");
    QTest::newRow("Esc while polling") << true << int(Qt::Key_Escape);
    QTest::newRow("Enter while idle") << false << int(Qt::Key_Return);
  }

  void openDeviceListKeepsEnterAndEsc() {
    QFETCH(bool, polling);
    QFETCH(int, key);
    Open();
    if (polling) {
      Form->GoButton->click();
    }
    Form->DeviceCombo->setFocus();
    Form->DeviceCombo->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key(key));
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(polling ? PollingState() : IdleState());
    QCOMPARE(Board->Resets, polling ? 1 : 0);
  }

  void closedDeviceComboLetsEnterAndEscThrough() {
    Open();
    Form->DeviceCombo->setFocus();
    Press(Qt::Key_Return);
    QVERIFY(PollingState());
    Press(Qt::Key_Escape);
    QVERIFY(IdleState());
  }

  // ---- Run control through the window

  void differentialFollowsTheCheckBox() {
    Open();
    Form->DifferentialCheck->click();
    QVERIFY(Form->Differential());
    QVERIFY(Board->DifferentialArguments.empty());
    Form->GoButton->click();
    QCOMPARE(Board->DifferentialArguments, (std::vector<int32_t>{-1}));
    Form->DifferentialCheck->click();
    QVERIFY(!Form->Differential());
    QCOMPARE(Board->DifferentialArguments, (std::vector<int32_t>{-1, 0}));
  }

  // ---- Panes

  void samplePaneShowsOnlyTheLatestCycle() {
    Open();
    QCOMPARE(Form->VoltsList->item(0)->text(), QString("CH 0"));
    Board->DataWord = 0x00010010;
    Form->GoButton->click();
    QTRY_VERIFY(Form->VoltsList->count() > 0 && Form->VoltsList->item(0)->text() != "CH 0");
    const char32_t separator =
        static_cast<char32_t>(QLocale::system().decimalPoint().toUcs4().at(0));
    QCOMPARE(Form->VoltsList->count(), 16);
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(Form->VoltsList->item(i)->text(),
               Utf8(acquisition::SampleLine(i, Board->DataWord, separator)));
    }
    Board->DataWord = 0x00010020;
    QTRY_COMPARE(Form->VoltsList->item(0)->text(),
                 Utf8(acquisition::SampleLine(0, Board->DataWord, separator)));
    QCOMPARE(Form->VoltsList->count(), 16);
    QVERIFY(Form->Memo1->toPlainText().isEmpty());
  }

  void samplesUseTheLocaleDecimalSeparator() {
    const QString expected = qEnvironmentVariable("EXPECTED_DECIMAL_POINT");
    if (!expected.isEmpty()) {
      QCOMPARE(QLocale::system().decimalPoint(), expected);
    }
    Open();
    Form->GoButton->click();
    QTRY_VERIFY(Form->VoltsList->count() == 16 && Form->VoltsList->item(0)->text() != "CH 0");
    const QString point = QLocale::system().decimalPoint();
    const QString line = Form->VoltsList->item(0)->text();
    QCOMPARE(line, Utf8(acquisition::SampleLine(0, Board->DataWord,
                                                static_cast<char32_t>(point.toUcs4().at(0)))));
    QVERIFY(line.contains(point));
  }

  void wrongCountGoesToTheLogWhichIsNeverEmptied() {
    Open();
    Board->FifoCount = 3;
    Form->GoButton->click();
    QTRY_VERIFY(!Form->Memo1->toPlainText().isEmpty());
    const QString first = Form->Memo1->toPlainText();
    QVERIFY(first.startsWith(Utf8(acquisition::WrongCountLine(3, 16))));
    Board->FifoCount = 16;
    Form->StopButton->click();
    Form->GoButton->click();
    QTRY_VERIFY(Form->VoltsList->count() == 16);
    QCOMPARE(Form->Memo1->toPlainText(), first);
  }

  void logAppendMovesTheCaretToTheEnd() {
    Open();
    auto panes = Panes();
    for (int i = 0; i < 200; ++i) {
      panes->AppendLog("line " + std::to_string(i));
    }
    Form->Memo1->moveCursor(QTextCursor::Start);
    QCOMPARE(Form->Memo1->verticalScrollBar()->value(), 0);
    panes->AppendLog("newest");
    QVERIFY(Form->Memo1->textCursor().atEnd());
    QCOMPARE(Form->Memo1->document()->lastBlock().text(), QString("newest"));
    QCoreApplication::processEvents();
    QCOMPARE(Form->Memo1->verticalScrollBar()->value(),
             Form->Memo1->verticalScrollBar()->maximum());
    QVERIFY(Form->Memo1->verticalScrollBar()->maximum() > 0);
  }

  void longLogLinesWrap() {
    Open();
    Panes()->AppendLog(std::string(300, 'x'));
    QCoreApplication::processEvents();
    const QTextBlock block = Form->Memo1->document()->firstBlock();
    QVERIFY(block.layout()->lineCount() > 1);
    QCOMPARE(Form->Memo1->horizontalScrollBar()->maximum(), 0);
  }

  void operatorMayEditTheLog() {
    Open();
    Panes()->AppendLog("from the program");
    Form->Memo1->setFocus();
    QTest::keyClicks(Form->Memo1, "abc");
    QCOMPARE(Form->Memo1->toPlainText(), QString("from the programabc"));
    Form->Memo1->selectAll();
    Press(Qt::Key_Delete);
    QVERIFY(Form->Memo1->toPlainText().isEmpty());
  }

  void emptiedSamplePaneShowsItsFirstLine() {
    Open();
    auto panes = Panes();
    panes->ClearSamples();
    for (int i = 0; i < 100; ++i) {
      panes->AppendSample("old " + std::to_string(i));
    }
    QCoreApplication::processEvents();
    QScrollBar* bar = Form->VoltsList->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    panes->ClearSamples();
    for (int i = 0; i < 40; ++i) {
      panes->AppendSample("new " + std::to_string(i));
    }
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(Form->VoltsList->indexAt(QPoint(2, 2)).row(), 0);
  }

  // ---- Error reports

  void failingCycleShowsOneReportAtATimeAndPollingGoesOn() {
    Open();
    TReportWatcher watcher;
    Board->FailPio = "register read failed";
    Form->GoButton->click();
    QTRY_VERIFY(watcher.Closed >= 2);
    QCOMPARE(watcher.MaxOpen, 1);
    QCOMPARE(watcher.Texts.first(), QString("register read failed"));
    QCOMPARE(watcher.Texts.last(), QString("register read failed"));
    QCOMPARE(watcher.Icons.first(), QMessageBox::Critical);
    QVERIFY(PollingState());

    Board->FailPio.clear();
    QTRY_VERIFY(Form->VoltsList->count() == 16 && Form->VoltsList->item(0)->text() != "CH 0");
    QVERIFY(PollingState());
  }

  void ticksLeaveTheBoardAloneWhileAReportIsOpen() {
    Open();
    Form->GoButton->click();
    QTRY_VERIFY(Board->PioCalls > 0);
    Board->FailDifferential = "differential refused";
    Board->FailPio = "register read failed";

    int ticks = 0;
    connect(Form->PollTime, &QTimer::timeout, this, [&ticks] { ++ticks; });
    int ticksAtOpen = 0;
    int pioAtOpen = 0;
    int pioAtClose = 0;
    TReportWatcher watcher;
    watcher.OnOpen = [&](int number) {
      if (number == 0) {
        ticksAtOpen = ticks;
        pioAtOpen = Board->PioCalls;
      }
    };
    // The first report (from the click) stays open over several ticks.
    watcher.CloseWhen = [&](int number) { return number > 0 || ticks >= ticksAtOpen + 3; };
    watcher.OnClose = [&](int number) {
      if (number == 0) {
        pioAtClose = Board->PioCalls;
      }
    };
    Form->DifferentialCheck->click();
    QCOMPARE(watcher.Closed, 1);
    QCOMPARE(pioAtClose, pioAtOpen);
    QCOMPARE(watcher.MaxOpen, 1);
    QCOMPARE(watcher.Texts, QStringList{"differential refused"});

    // Polling went on: the next tick runs a cycle again, and reports its failure.
    QTRY_VERIFY(watcher.Closed >= 2);
    QCOMPARE(watcher.Texts.at(1), QString("register read failed"));
    QCOMPARE(watcher.MaxOpen, 1);
    QVERIFY(PollingState());
    QVERIFY(Form->Differential());
  }

  void failingBoardListIsReportedOnceTheWindowShows() {
    Form.reset();
    Board->FailHighest = "no board driver";
    TReportWatcher watcher;
    Form = std::make_unique<TExposedForm>(*Board);
    QCoreApplication::processEvents();
    QVERIFY(watcher.Texts.isEmpty());
    // The report takes the activation, so the window is not waited for.
    Form->show();
    QTRY_COMPARE(watcher.Closed, 1);
    QCOMPARE(watcher.Texts, QStringList{"no board driver"});
    QCOMPARE(watcher.WindowShownAtOpen, QList<bool>{true});
    QCOMPARE(Form->DeviceCombo->count(), 0);
    QVERIFY(Form->isVisible());
    QVERIFY(IdleState());
  }
};

QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
