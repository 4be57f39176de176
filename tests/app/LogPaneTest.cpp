// The log pane on its own under QtTest: appending and the line bound, the
// editing keys, the clipboard, word wrap, moves across wrapped rows, the
// mouse and surrogate pairs. One shown pane at a fixed font and size; wrap
// positions come from its glyph widths, not from pixel guesses.
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <memory>

#include "GlyphText.h"
#include "LogPane.h"
#include "PaneFont.h"

using TPosition = app::TLogPane::TPosition;
// Registers the position type so addColumn and QFETCH can carry it as test data.
Q_DECLARE_METATYPE(TPosition)

namespace app {

// QCOMPARE's message for positions: QtTest looks the hook up by this name.
char* toString(const TLogPane::TPosition& position) {  // NOLINT(readability-identifier-naming)
  // QtTest frees the returned string with delete[], so it gets a qstrdup copy. Failures then show
  // positions as {line, column}.
  return qstrdup(QString("{%1, %2}").arg(position.line).arg(position.column).toUtf8());
}

}  // namespace app

namespace {

// This must equal the pane's own text margin: Fit, VisibleRows, PointAt and the clicks in WordWrap
// all subtract or add it, so a mismatch moves every predicted point.
constexpr int Margin = 4;  // the pane's margin around its text

// "line 0" to "line <count - 1>".
QStringList NumberedLines(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) {
    lines << QString("line %1").arg(i);
  }
  return lines;
}

// A text with '|' at the caret and, where a selection starts elsewhere, '^'
// at its anchor.
struct TMarked {
  QString text;
  TPosition caret;
  TPosition anchor;
};

// Walks the marked text, keeping the position the next plain character would take. '|' and '^'
// record that position and add nothing; a newline moves to column 0 of the next line. For example,
// "a^bc|d" gives the text "abcd", the anchor {0, 1} and the caret {0, 3}.
TMarked Unmark(const QString& marked) {
  TMarked result;
  TPosition at;
  bool anchored = false;
  for (QChar character : marked) {
    if (character == u'|') {
      result.caret = at;
    } else if (character == u'^') {
      result.anchor = at;
      anchored = true;
    } else {
      result.text += character;
      at = character == u'\n' ? TPosition{at.line + 1, 0} : TPosition{at.line, at.column + 1};
    }
  }
  // Without a '^', the anchor equals the caret, which means there is no selection.
  if (!anchored) {
    result.anchor = result.caret;
  }
  return result;
}

// A text with '|' inserted at `column`.
QString At(const QString& text, qsizetype column) {
  // The column counts UTF-16 code units, so a surrogate pair takes two: At(pair, 3) puts '|' after
  // the face and before 'b'.
  return text.left(column) + u'|' + text.mid(column);
}

const QString Face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two code units

}  // namespace

// All test functions share one pane. initTestCase creates and shows it once, and init empties it,
// lifts the bound, restores focus and clears the clipboard before each function. Every case
// therefore starts from an empty pane of the same size, font and scroll-bar setting.
class TLogPaneTest : public QObject {
  Q_OBJECT

 private:
  // The pane under test. It is created, sized and shown once in initTestCase and is never
  // recreated between functions.
  std::unique_ptr<app::TLogPane> pane_;
  // Glyph metrics for the pane's font. They predict wrap positions, row heights and click points
  // the same way the pane measures them, so the tests do not depend on pixel guesses.
  std::unique_ptr<app::TGlyphText> glyphs_;

  // Rows are a whole number of pixels: the glyph line height rounded up, so 13.2 becomes 14.
  int RowHeight() const { return static_cast<int>(std::ceil(glyphs_->LineHeight())); }
  // Counts only whole rows between the top and bottom margins. A row that is only partly shown at
  // the bottom is not counted.
  int VisibleRows() const { return (pane_->viewport()->height() - 2 * Margin) / RowHeight(); }
  // How many 'x' one row holds.
  qsizetype Fit() const {
    // Increases count while count + 1 'x' still fit the text width. The result is the largest
    // count that fits, so Fit() + 1 x's must wrap.
    const qreal limit = pane_->viewport()->width() - 2 * Margin;
    qsizetype count = 0;
    while (glyphs_->Width(QString(count + 1, u'x')) <= limit) {
      ++count;
    }
    return count;
  }

  // The bound is lifted first so the text goes in whole. The anchor is set with a plain move and
  // the caret with an extending move, which makes the selection. Only then is the bound applied,
  // so cases can check how a bound moves a caret and selection that are already in place.
  void Start(const QString& marked, qsizetype maxLines = 0) {
    const TMarked start = Unmark(marked);
    pane_->SetMaxLines(0);
    pane_->Clear();
    pane_->InsertText(start.text);
    pane_->MoveCaret(start.anchor);
    pane_->MoveCaret(start.caret, true);
    pane_->SetMaxLines(maxLines);
  }
  // Rebuilds the marked form from the pane. The caret's line and column become one offset into the
  // plain text, adding each earlier line's length plus one for its newline. Only the caret is
  // marked; the selection is checked separately through SelectedText.
  QString Marked() const {
    QString text = pane_->ToPlainText();
    qsizetype offset = pane_->Caret().column;
    for (qsizetype line = 0; line < pane_->Caret().line; ++line) {
      offset += pane_->Line(line).size() + 1;
    }
    return At(text, offset);
  }
  // A key sequence's name ("Shift+Left", "Ctrl+V") is pressed; a single
  // character (also a surrogate pair) is typed.
  void Press(const QStringList& keys) {
    // There are three kinds of key. One code unit is typed as text. A surrogate pair is sent as a
    // single key event carrying both units. Anything else is parsed as a portable key-sequence
    // name such as "Ctrl+Shift+End".
    for (const QString& key : keys) {
      if (key.size() == 1) {
        QTest::keyClicks(pane_.get(), key);
        continue;
      }
      if (key.size() == 2 && key[0].isHighSurrogate()) {
        // One character in two code units comes in one event, as from an input method.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(pane_.get(), &press);
        // If the pane does not accept the event, the pair was dropped, and the expected text
        // cannot match.
        QVERIFY2(press.isAccepted(), qPrintable(key));
        continue;
      }
      const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
      // A misspelled name would parse to an empty sequence or Key_unknown and press nothing, so
      // the case fails here instead of later with a confusing text mismatch.
      QVERIFY2(sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown, qPrintable(key));
      QTest::keyClick(pane_.get(), sequence[0].key(), sequence[0].keyboardModifiers());
    }
  }

  // The viewport point on `column` of `row` of `line` (rows starting every
  // `rowLength` code units), `into` of the way across the next character.
  QPoint PointAt(TPosition position, int row = 0, qsizetype rowLength = 0, qreal into = 0) const {
    // Rows are counted from the first visible line, so the point is in viewport coordinates even
    // while the pane is scrolled. `row` then adds rows inside the target line itself.
    int rows = row;
    for (qsizetype line = pane_->FirstVisibleLine(); line < position.line; ++line) {
      rows += pane_->RowCount(line);
    }
    const QString& text = pane_->Line(position.line);
    const qsizetype start = row * rowLength;
    // x is the margin plus the width of the text from the row's start to the column. For row 1 of
    // a line wrapped every fit units, the measurement starts at column fit.
    qreal x = Margin + glyphs_->Width(QStringView(text).sliced(start, position.column - start));
    // Past a line's end, `into` counts advances of 'x'.
    x += into * (position.column < text.size() ? glyphs_->Advance(text, position.column)
                                               : glyphs_->Width(u"x"));
    // y is the middle of the row, so rounding to whole pixels never lands on a neighbouring row.
    return {static_cast<int>(std::lround(x)), Margin + rows * RowHeight() + RowHeight() / 2};
  }
  void SendMouse(QEvent::Type type, QPoint point, Qt::KeyboardModifiers modifiers = {}) {
    // Press and move hold the left button and release holds none. The button that caused the event
    // is Left for press and release and none for a move.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, point, pane_->viewport()->mapToGlobal(point),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      modifiers);
    // Mouse input goes to the viewport, which is where a scroll area takes its mouse events. The
    // point is therefore viewport-relative.
    QApplication::sendEvent(pane_->viewport(), &event);
  }

  // The first line in view when the last line is at the bottom.
  qsizetype LastFirstLine() const {
    // Walks back from the last line, taking whole lines while their rows still fit in view. With 5
    // visible rows and last lines of 2, 2 and 1 rows, all three fit (5 rows), so the third-last
    // line is first in view.
    int rows = 0;
    qsizetype first = pane_->LineCount();
    while (first > 0 && rows + pane_->RowCount(first - 1) <= VisibleRows()) {
      rows += pane_->RowCount(--first);
    }
    // If even the last line has more rows than are visible, the loop takes nothing and first stays
    // at the count. The min then makes the last line itself the first in view.
    return std::min(first, pane_->LineCount() - 1);
  }

 private slots:
  void initTestCase() {
    pane_ = std::make_unique<app::TLogPane>();
    pane_->setFont(PaneFont());
    // With the scroll bar always shown, its width never appears or disappears under the text, so
    // the viewport width and every wrap position stay the same throughout the run.
    pane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane_->resize(240, 140);
    pane_->show();
    pane_->activateWindow();
    // Typed keys go to the focused widget in the active window, so the window must be active
    // before any key case runs.
    QVERIFY(QTest::qWaitForWindowActive(pane_.get()));
    // Built from the pane's own resolved font, so the widths used for Fit and PointAt are the ones
    // the pane wraps with.
    glyphs_ = std::make_unique<app::TGlyphText>(pane_->font());
    // Cases build lines from fit - 4 characters and page by VisibleRows(), so the pane must be
    // large enough for both to make sense.
    QVERIFY(Fit() > 10);
    QVERIFY(VisibleRows() > 4);
  }

  void init() {
    // The bound is lifted before clearing so the clear is not bounded. The clipboard is emptied so
    // no function sees text left by another.
    pane_->SetMaxLines(0);
    pane_->Clear();
    pane_->setFocus();
    QGuiApplication::clipboard()->clear();
  }

  void cleanupTestCase() {
    glyphs_.reset();
    pane_.reset();
  }

  void AppendLines_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("lines");
    // clang-format off
    QTest::newRow("an empty pane's line takes the first") << QStringList{}         << qsizetype(0) << QStringList{"a", "b"}      << QStringList{"a", "b"};
    QTest::newRow("an empty first text is a line")        << QStringList{}         << qsizetype(0) << QStringList{"", "a"}       << QStringList{"", "a"};
    QTest::newRow("a newline inside a text")              << QStringList{}         << qsizetype(0) << QStringList{"a\nb", "c"}   << QStringList{"a", "b", "c"};
    // An empty text is still a line of its own, and a text ending in a newline leaves an empty
    // last line. Appending after "x" gives "x", "", "a", "".
    QTest::newRow("after the lines there")                << QStringList{"x"}      << qsizetype(0) << QStringList{"", "a\n"}     << QStringList{"x", "", "a", ""};
    QTest::newRow("the bound keeps the newest")           << QStringList{"1", "2"} << qsizetype(3) << QStringList{"3", "4", "5"} << QStringList{"3", "4", "5"};
    // Lines split from one text count against the bound one by one: four lines with a bound of 2
    // keep "3" and "4".
    QTest::newRow("the bound counts split lines")         << QStringList{}         << qsizetype(2) << QStringList{"1\n2\n3\n4"}  << QStringList{"3", "4"};
    QTest::newRow("a bound of one")                       << QStringList{"1"}      << qsizetype(1) << QStringList{"2\n3"}        << QStringList{"3"};
    QTest::newRow("exactly at the bound")                 << QStringList{"1"}      << qsizetype(3) << QStringList{"2", "3"}      << QStringList{"1", "2", "3"};
    // clang-format on
  }
  void AppendLines() {
    QFETCH(QStringList, before);
    QFETCH(qsizetype, maxLines);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, lines);
    pane_->SetMaxLines(maxLines);
    pane_->AppendLines(before);
    // The caret is moved to the start between the two appends, so ending at End() shows that
    // appending moves it there and drops any selection.
    pane_->MoveCaret({}, false);
    pane_->AppendLines(texts);
    QCOMPARE(pane_->ToPlainText(), lines.join('\n'));
    QCOMPARE(pane_->LineCount(), lines.size());
    QCOMPARE(pane_->Caret(), pane_->End());
    QVERIFY(!pane_->HasSelection());
  }

  // The bound set on a pane whose caret or selection lies in the lines it drops.
  void BoundMovesCaretAndSelection_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<TPosition>("caret");
    QTest::addColumn<QString>("selected");
    // clang-format off
    QTest::newRow("caret in a dropped line")       << "l0\nl|1\nl2\nl3\nl4"  << qsizetype(3) << TPosition{0, 0} << "";
    QTest::newRow("caret after the dropped lines") << "l0\nl1\nl2\nl3|\nl4"  << qsizetype(3) << TPosition{1, 2} << "";
    QTest::newRow("anchor dropped, caret kept")    << "l^0\nl1\nl2\nl|3\nl4" << qsizetype(3) << TPosition{1, 1} << "l2\nl";
    QTest::newRow("caret dropped, anchor kept")    << "l|0\nl1\nl2\nl^3\nl4" << qsizetype(3) << TPosition{0, 0} << "l2\nl";
    // A selection lying wholly inside dropped lines collapses to {0, 0} with nothing selected.
    QTest::newRow("the whole selection dropped")   << "^l0\nl1|\nl2\nl3\nl4" << qsizetype(3) << TPosition{0, 0} << "";
    // A bound of 9 drops nothing from five lines, so caret and selection stay as they were.
    QTest::newRow("a bound above the line count")  << "l^0\nl1\nl2\nl|3\nl4" << qsizetype(9) << TPosition{3, 1} << "0\nl1\nl2\nl";
    // clang-format on
  }
  void BoundMovesCaretAndSelection() {
    QFETCH(QString, start);
    QFETCH(qsizetype, maxLines);
    QFETCH(TPosition, caret);
    QFETCH(QString, selected);
    Start(start, maxLines);
    // Every start in this table has five lines, so the count is 5 or the bound, whichever is
    // smaller.
    QCOMPARE(pane_->LineCount(), std::min<qsizetype>(5, maxLines));
    QCOMPARE(pane_->Caret(), caret);
    QCOMPARE(pane_->SelectedText(), selected);
  }

  // Lines dropped while the operator looks at older ones: the same lines stay in view.
  void BoundKeepsTheLinesInView() {
    pane_->AppendLines(NumberedLines(50));
    pane_->verticalScrollBar()->setValue(30);
    pane_->SetMaxLines(30);
    QCOMPARE(pane_->LineCount(), qsizetype(30));
    QCOMPARE(pane_->Line(0), QString("line 20"));
    QCOMPARE(pane_->Line(pane_->FirstVisibleLine()), QString("line 30"));
  }

  void ScrollBarAtMaximumAfterAppends_data() {
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<bool>("wrapped");
    QTest::newRow("unbounded") << qsizetype(0) << false;
    QTest::newRow("bounded") << qsizetype(30) << false;
    QTest::newRow("unbounded, wrapped lines") << qsizetype(0) << true;
    QTest::newRow("bounded, wrapped lines") << qsizetype(30) << true;
  }
  void ScrollBarAtMaximumAfterAppends() {
    QFETCH(qsizetype, maxLines);
    QFETCH(bool, wrapped);
    // Builds count texts numbered from `from`. When wrapped, every third one has Fit() x's after a
    // short prefix, so it cannot fit one row and takes two.
    const auto lines = [&](int from, int count) {
      QStringList texts;
      for (int i = from; i < from + count; ++i) {
        // Every third line takes two rows.
        texts << (wrapped && i % 3 == 0 ? QString("w%1 ").arg(i) + QString(Fit(), u'x')
                                        : QString("line %1").arg(i));
      }
      return texts;
    };
    pane_->SetMaxLines(maxLines);
    pane_->AppendLines(lines(0, 40));
    QScrollBar* bar = pane_->verticalScrollBar();
    // After the first appends, the view follows the end.
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(2);  // the operator scrolls up
    QCOMPARE(pane_->FirstVisibleLine(), qsizetype(2));
    // Appending while scrolled up must still bring the view back to the end, as checked below.
    pane_->AppendLines(lines(40, 6));
    // Bounded, 30 of the 46 lines remain; unbounded, all 46 do.
    QCOMPARE(pane_->LineCount(), maxLines > 0 ? maxLines : 46);
    QVERIFY(bar->maximum() > 0);
    // The maximum is measured in lines, not rows: it is the first line in view when the last line
    // is at the bottom, so wrapped lines lower it.
    QCOMPARE(qsizetype(bar->maximum()), LastFirstLine());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(pane_->Caret(), pane_->End());
    if (wrapped) {
      QCOMPARE(pane_->RowCount(pane_->LineCount() - 1), 2);  // line 45
    }
  }

  void EditingKeys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("selected");
    const qsizetype fit = Fit();
    // Wraps after its space: row 0 is the a's and the space, row 1 the b's.
    const QString words = QString(fit - 3, u'a') + u' ' + QString(6, u'b');
    // Twenty one-number lines with the caret at the start. pageDown is the same text without the
    // marker.
    const QString many = "|0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19";
    const QString pageDown = many.mid(1);
    // PageDown goes down by the rows in view, to the start of line VisibleRows(). indexOf finds
    // "\n<rows>\n", and + 1 skips its newline; with 6 rows, the caret lands before "6".
    const qsizetype pageDownAt = pageDown.indexOf(QString("\n%1\n").arg(VisibleRows())) + 1;
    // Code units: 'a' at 0, the pair at 1 and 2, 'b' at 3.
    const QString pair = "a" + Face + "b";
    // clang-format off
    QTest::newRow("typing at the caret")             << "ab|cd"        << QStringList{"x", "y"}                     << qsizetype(0) << "abxy|cd"                << "";
    QTest::newRow("typing replaces the selection")   << "a^bc|d"       << QStringList{"Z"}                          << qsizetype(0) << "aZ|d"                   << "";
    QTest::newRow("Return breaks the line")          << "ab|cd"        << QStringList{"Return"}                     << qsizetype(0) << "ab\n|cd"                << "";
    QTest::newRow("Enter breaks the line")           << "ab|cd"        << QStringList{"Enter"}                      << qsizetype(0) << "ab\n|cd"                << "";
    QTest::newRow("Return replaces the selection")   << "a|b\nc^d"     << QStringList{"Return"}                     << qsizetype(0) << "a\n|d"                  << "";
    // The new line would make four lines at bound 3, so "a" is dropped and typing continues on the
    // new last line.
    QTest::newRow("Return at the bound")             << "a\nb\nc|"     << QStringList{"Return", "d"}                << qsizetype(3) << "b\nc\nd|"               << "";
    QTest::newRow("Backspace")                       << "ab|cd"        << QStringList{"Backspace"}                  << qsizetype(0) << "a|cd"                   << "";
    QTest::newRow("Backspace joins lines")           << "ab\n|cd"      << QStringList{"Backspace"}                  << qsizetype(0) << "ab|cd"                  << "";
    QTest::newRow("Backspace at the start")          << "|ab"          << QStringList{"Backspace"}                  << qsizetype(0) << "|ab"                    << "";
    QTest::newRow("Backspace deletes the selection") << "a^b\nc|d"     << QStringList{"Backspace"}                  << qsizetype(0) << "a|d"                    << "";
    QTest::newRow("Delete")                          << "ab|cd"        << QStringList{"Del"}                        << qsizetype(0) << "ab|d"                   << "";
    QTest::newRow("Delete joins lines")              << "ab|\ncd"      << QStringList{"Del"}                        << qsizetype(0) << "ab|cd"                  << "";
    QTest::newRow("Delete at the end")               << "ab|"          << QStringList{"Del"}                        << qsizetype(0) << "ab|"                    << "";
    QTest::newRow("Delete deletes the selection")    << "a|b\nc^d"     << QStringList{"Del"}                        << qsizetype(0) << "a|d"                    << "";
    QTest::newRow("Ctrl+Backspace deletes a word")   << "ab cd|"       << QStringList{"Ctrl+Backspace"}             << qsizetype(0) << "ab |"                   << "";
    QTest::newRow("Left and Right")                  << "ab|cd"        << QStringList{"Left", "Left", "Right"}      << qsizetype(0) << "a|bcd"                  << "";
    QTest::newRow("Left collapses to the start")     << "a^bc|d"       << QStringList{"Left"}                       << qsizetype(0) << "a|bcd"                  << "";
    QTest::newRow("Right collapses to the end")      << "a|bc^d"       << QStringList{"Right"}                      << qsizetype(0) << "abc|d"                  << "";
    QTest::newRow("Right at a line end")             << "ab|\ncd"      << QStringList{"Right"}                      << qsizetype(0) << "ab\n|cd"                << "";
    QTest::newRow("Left at a line start")            << "ab\n|cd"      << QStringList{"Left"}                       << qsizetype(0) << "ab|\ncd"                << "";
    QTest::newRow("Shift+Left selects")              << "abc|d"        << QStringList{"Shift+Left", "Shift+Left"}   << qsizetype(0) << "a|bcd"                  << "bc";
    QTest::newRow("Shift+Right over a line end")     << "a|b\ncd"      << QStringList{"Shift+Right", "Shift+Right"} << qsizetype(0) << "ab\n|cd"                << "b\n";
    QTest::newRow("Home")                            << "ab|cd"        << QStringList{"Home"}                       << qsizetype(0) << "|abcd"                  << "";
    QTest::newRow("End")                             << "ab|cd\nef"    << QStringList{"End"}                        << qsizetype(0) << "abcd|\nef"              << "";
    QTest::newRow("Shift+Home selects")              << "ab|cd"        << QStringList{"Shift+Home"}                 << qsizetype(0) << "|abcd"                  << "ab";
    QTest::newRow("Ctrl+Home")                       << "ab\ncd\ne|f"  << QStringList{"Ctrl+Home"}                  << qsizetype(0) << "|ab\ncd\nef"            << "";
    QTest::newRow("Ctrl+End")                        << "a|b\ncd"      << QStringList{"Ctrl+End"}                   << qsizetype(0) << "ab\ncd|"                << "";
    QTest::newRow("Ctrl+Shift+End selects")          << "a|b\ncd"      << QStringList{"Ctrl+Shift+End"}             << qsizetype(0) << "ab\ncd|"                << "b\ncd";
    QTest::newRow("Ctrl+Right to the next word")     << "ab|cd, ef"    << QStringList{"Ctrl+Right"}                 << qsizetype(0) << "abcd, |ef"              << "";
    QTest::newRow("Ctrl+Right at a line end")        << "ab|\ncd"      << QStringList{"Ctrl+Right"}                 << qsizetype(0) << "ab\n|cd"                << "";
    QTest::newRow("Ctrl+Left to the word's start")   << "abcd e|f"     << QStringList{"Ctrl+Left"}                  << qsizetype(0) << "abcd |ef"               << "";
    // Underscore and digit belong to the word, so Ctrl+Left passes the space before the caret and
    // goes to the start of "ab_1".
    QTest::newRow("Ctrl+Left over a space")          << "ab_1 |ef"     << QStringList{"Ctrl+Left"}                  << qsizetype(0) << "|ab_1 ef"               << "";
    QTest::newRow("Ctrl+Shift+Left selects a word")  << "ab cd|"       << QStringList{"Ctrl+Shift+Left"}            << qsizetype(0) << "ab |cd"                 << "cd";
    QTest::newRow("Up")                              << "ab\nc|d"      << QStringList{"Up"}                         << qsizetype(0) << "a|b\ncd"                << "";
    QTest::newRow("Down to a shorter line")          << "abc|d\nx"     << QStringList{"Down"}                       << qsizetype(0) << "abcd\nx|"               << "";
    QTest::newRow("Shift+Down selects")              << "a|b\ncd"      << QStringList{"Shift+Down"}                 << qsizetype(0) << "ab\nc|d"                << "b\nc";
    QTest::newRow("PageDown by the rows in view")    << many           << QStringList{"PgDown"}                     << qsizetype(0) << At(pageDown, pageDownAt) << "";
    QTest::newRow("PageUp back")                     << many           << QStringList{"PgDown", "PgUp"}             << qsizetype(0) << many                     << "";
    QTest::newRow("Ctrl+A selects all")              << "ab\nc|d"      << QStringList{"Ctrl+A"}                     << qsizetype(0) << "ab\ncd|"                << "ab\ncd";
    // In words, the a's occupy 0 to fit - 4 and the space is at fit - 3. End on row 0 stops before
    // that space, which hangs at the edge.
    QTest::newRow("End of a wrapped row")            << At(words, 0)   << QStringList{"End"}                        << qsizetype(0) << At(words, fit - 3)       << "";
    // Row 1 begins at fit - 2 with the b's, so Home from fit goes there.
    QTest::newRow("Home of a wrapped row")           << At(words, fit) << QStringList{"Home"}                       << qsizetype(0) << At(words, fit - 2)       << "";
    QTest::newRow("End of the last row")             << At(words, fit) << QStringList{"End"}                        << qsizetype(0) << At(words, words.size())  << "";
    QTest::newRow("Left over a surrogate pair")      << At(pair, 3)    << QStringList{"Left"}                       << qsizetype(0) << At(pair, 1)              << "";
    QTest::newRow("Right over a surrogate pair")     << At(pair, 1)    << QStringList{"Right"}                      << qsizetype(0) << At(pair, 3)              << "";
    QTest::newRow("Shift+Left selects the pair")     << At(pair, 3)    << QStringList{"Shift+Left"}                 << qsizetype(0) << At(pair, 1)              << Face;
    QTest::newRow("Backspace deletes the pair")      << At(pair, 3)    << QStringList{"Backspace"}                  << qsizetype(0) << "a|b"                    << "";
    QTest::newRow("typing a surrogate pair")         << "a|b"          << QStringList{Face}                         << qsizetype(0) << At(pair, 3)              << "";
    QTest::newRow("Delete deletes the pair")         << At(pair, 1)    << QStringList{"Del"}                        << qsizetype(0) << "a|b"                    << "";
    // clang-format on
  }
  void EditingKeys() {
    QFETCH(QString, start);
    QFETCH(QStringList, keys);
    QFETCH(qsizetype, maxLines);
    QFETCH(QString, expected);
    QFETCH(QString, selected);
    Start(start, maxLines);
    Press(keys);
    QCOMPARE(Marked(), expected);
    QCOMPARE(pane_->SelectedText(), selected);
  }

  void Clipboard_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<qsizetype>("maxLines");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("clipboardAfter");
    // clang-format off
    QTest::newRow("copy over lines")              << "a^b\ncd|e" << QStringList{"Ctrl+C"}           << qsizetype(0) << "old"          << "ab\ncd|e"        << "b\ncd";
    // Without a selection, copy leaves the clipboard as it was; the cut case below does the same.
    QTest::newRow("copy without a selection")     << "ab|"       << QStringList{"Ctrl+C"}           << qsizetype(0) << "old"          << "ab|"             << "old";
    QTest::newRow("cut over lines")               << "a^b\ncd|e" << QStringList{"Ctrl+X"}           << qsizetype(0) << "old"          << "a|e"             << "b\ncd";
    QTest::newRow("cut without a selection")      << "ab|"       << QStringList{"Ctrl+X"}           << qsizetype(0) << "old"          << "ab|"             << "old";
    QTest::newRow("select all and cut")           << "ab\n|cd"   << QStringList{"Ctrl+A", "Ctrl+X"} << qsizetype(0) << "old"          << "|"               << "ab\ncd";
    QTest::newRow("paste at the caret")           << "ab|cd"     << QStringList{"Ctrl+V"}           << qsizetype(0) << "x"            << "abx|cd"          << "x";
    // Both CR LF and a lone CR become line breaks in the pane, while the clipboard keeps its own
    // text unchanged.
    QTest::newRow("paste turns CR LF and CR")     << "ab|cd"     << QStringList{"Ctrl+V"}           << qsizetype(0) << "1\r\n2\r3\n4" << "ab1\n2\n3\n4|cd" << "1\r\n2\r3\n4";
    QTest::newRow("paste replaces the selection") << "a^bc|d"    << QStringList{"Ctrl+V"}           << qsizetype(0) << "Z\r\n"        << "aZ\n|d"          << "Z\r\n";
    // Pasting into "c" makes the lines a, b, cx, y, z. Bound 3 keeps cx, y, z, and the caret ends
    // after z.
    QTest::newRow("paste at the bound")           << "a\nb\nc|"  << QStringList{"Ctrl+V"}           << qsizetype(3) << "x\ny\nz"      << "cx\ny\nz|"       << "x\ny\nz";
    QTest::newRow("Shift+Del cuts")               << "a^bc|d"    << QStringList{"Shift+Del"}        << qsizetype(0) << "old"          << "a|d"             << "bc";
    QTest::newRow("Shift+Ins pastes")             << "a|d"       << QStringList{"Shift+Ins"}        << qsizetype(0) << "bc"           << "abc|d"           << "bc";
    // clang-format on
  }
  void Clipboard() {
    QFETCH(QString, start);
    QFETCH(QStringList, keys);
    QFETCH(qsizetype, maxLines);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    QFETCH(QString, clipboardAfter);
    Start(start, maxLines);
    QGuiApplication::clipboard()->setText(clipboard);
    Press(keys);
    QCOMPARE(Marked(), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
  }

  // Row starts of one line at the pane's width, found by clicking each row's left edge.
  void WordWrap_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("rowStarts");
    const qsizetype fit = Fit();
    const QString x = QString(fit, u'x');
    // clang-format off
    QTest::newRow("empty")                                                                              << QString()                                       << QList<qsizetype>{0};
    QTest::newRow("just fits")                                                                          << x                                               << QList<qsizetype>{0};
    QTest::newRow("one over, no spaces")                                                                << x + "y"                                         << QList<qsizetype>{0, fit};
    QTest::newRow("no spaces, three rows")                                                              << x + x + "y"                                     << QList<qsizetype>{0, fit, 2 * fit};
    // The a's, a space, 'b' at fit - 3, a space at fit - 2, then the c's. The row breaks after the
    // last space that fits, so row 1 starts at fit - 1 with the c's.
    QTest::newRow("after the last space that fits")<< QString(fit - 4, u'a') + " b " + QString(6, u'c') << QList<qsizetype>{0, fit - 1};
    QTest::newRow("a word across the edge")                                                             << QString(fit - 4, u'a') + " " + QString(6, u'b') << QList<qsizetype>{0, fit - 3};
    // Spaces past the edge stay on the row they follow, so row 1 starts at the y, three spaces
    // after the fit x's.
    QTest::newRow("spaces hang past the edge")                                                          << x + "   y"                                      << QList<qsizetype>{0, fit + 3};
    QTest::newRow("trailing spaces hang")                                                               << x + "  "                                        << QList<qsizetype>{0};
    // The word after "ab " is fit + 2 long. It moves to row 1 at column 3 and, being longer than a
    // row, is broken again at fit + 3.
    QTest::newRow("a long word after a space")                                                          << "ab " + x + "yy"                                << QList<qsizetype>{0, 3, fit + 3};
    // clang-format on
  }
  void WordWrap() {
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, rowStarts);
    pane_->AppendLines({text});
    QCOMPARE(qsizetype(pane_->RowCount(0)), rowStarts.size());
    QList<qsizetype> found;
    for (int row = 0; row < rowStarts.size(); ++row) {
      // Each click is at the left margin in the middle of a row. The caret column it produces is
      // that row's first code unit.
      SendMouse(QEvent::MouseButtonPress, {Margin, Margin + row * RowHeight() + RowHeight() / 2});
      SendMouse(QEvent::MouseButtonRelease, {Margin, Margin + row * RowHeight() + RowHeight() / 2});
      QCOMPARE(pane_->Caret().line, qsizetype(0));
      found << pane_->Caret().column;
    }
    QCOMPARE(found, rowStarts);
  }

  // Up and Down go by rows on screen and keep the x they started from.
  void UpDownAcrossWrappedRows() {
    const qsizetype fit = Fit();
    // Line 0 takes three rows (the last of 5 characters), line 2 two (the last of 3).
    pane_->AppendLines({QString(2 * fit + 5, u'x'), "ab", QString(fit + 3, u'x')});
    // Column 7 sets the x that every Up and Down keeps. Each step's expected caret is where that
    // x, or the end of a shorter row, falls.
    pane_->MoveCaret({0, 7});
    struct TStep {
      const char* key;
      TPosition caret;
    };
    // clang-format off
    const TStep steps[] = {
      {"Down",     {0, fit + 7}    },
      {"Down",     {0, 2 * fit + 5}},  // a short last row: its end
      {"Down",     {1, 2}          },
      {"Down",     {2, 7}          },  // the first x again
      {"Down",     {2, fit + 3}    },
      {"Down",     {2, fit + 3}    },  // the last row: the end
      {"Up",       {2, 7}          },
      {"Up",       {1, 2}          },
      {"Up",       {0, 2 * fit + 5}},
      {"Up",       {0, fit + 7}    },
      {"Up",       {0, 7}          },
      {"Down",     {0, fit + 7}    },
      {"Ctrl+A",   {2, fit + 3}    },  // the end's x from here on
      {"Shift+Up", {2, 3}          },
      {"Up",       {1, 2}          },
      {"Up",       {0, 2 * fit + 3}},
      {"Right",    {0, 2 * fit + 4}},
      {"Up",       {0, fit + 4}    },  // from the new x
      {"End",      {0, 2 * fit - 1}},  // a wrapped row's end stays on it
      {"Down",     {0, 2 * fit + 5}},
    };
    // clang-format on
    for (const TStep& step : steps) {
      // A key is pressed through Press, so "Ctrl+A" and "Shift+Up" are parsed as sequences, not
      // typed as text.
      Press({step.key});
      const TPosition caret = pane_->Caret();
      QVERIFY2(caret == step.caret, qPrintable(QString("step %1 (%2): {%3, %4}, expected {%5, %6}")
                                                   .arg(&step - steps)
                                                   .arg(step.key)
                                                   .arg(caret.line)
                                                   .arg(caret.column)
                                                   .arg(step.caret.line)
                                                   .arg(step.caret.column)));
    }
  }

  void Mouse_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<TPosition>("from");
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<qreal>("into");
    QTest::addColumn<TPosition>("to");
    QTest::addColumn<TPosition>("caret");
    QTest::addColumn<QString>("selected");
    // fit sets the wrap point of the x line: fit + 4 x's make row 0 of fit and row 1 of four.
    const qsizetype fit = Fit();
    // Lines: "alpha beta_2 gamma", "ab", 'x' over two rows, "a", Face, "b".
    // clang-format off
    QTest::newRow("click on a column")            << "click"  << TPosition{0, 6}       << 0 << 0.0  << TPosition{}     << TPosition{0, 6}       << "";
    QTest::newRow("click left of a midpoint")     << "click"  << TPosition{0, 6}       << 0 << 0.25 << TPosition{}     << TPosition{0, 6}       << "";
    QTest::newRow("click right of a midpoint")    << "click"  << TPosition{0, 6}       << 0 << 0.75 << TPosition{}     << TPosition{0, 7}       << "";
    // Five 'x' advances past the end of "ab" still put the caret at its end, column 2.
    QTest::newRow("click past a line's end")      << "click"  << TPosition{1, 2}       << 0 << 5.0  << TPosition{}     << TPosition{1, 2}       << "";
    QTest::newRow("click on a wrapped row")       << "click"  << TPosition{2, fit + 2} << 1 << 0.0  << TPosition{}     << TPosition{2, fit + 2} << "";
    // A click past the end of wrapped row 0 stays on that row, at fit - 1, and does not go to the
    // next row's start at fit.
    QTest::newRow("click past a wrapped row")     << "click"  << TPosition{2, fit}     << 0 << 5.0  << TPosition{}     << TPosition{2, fit - 1} << "";
    QTest::newRow("click on a pair's left half")  << "click"  << TPosition{3, 1}       << 0 << 0.2  << TPosition{}     << TPosition{3, 1}       << "";
    // A click on the right half of the surrogate pair lands after both of its code units, at 3,
    // never between them.
    QTest::newRow("click on a pair's right half") << "click"  << TPosition{3, 1}       << 0 << 0.8  << TPosition{}     << TPosition{3, 3}       << "";
    QTest::newRow("click below the last line")    << "click"  << TPosition{3, 1}       << 2 << 0.0  << TPosition{}     << TPosition{3, 4}       << "";
    QTest::newRow("drag down")                    << "drag"   << TPosition{0, 6}       << 0 << 0.0  << TPosition{1, 1} << TPosition{1, 1}       << "beta_2 gamma\na";
    QTest::newRow("drag up")                      << "drag"   << TPosition{1, 1}       << 0 << 0.0  << TPosition{0, 6} << TPosition{0, 6}       << "beta_2 gamma\na";
    QTest::newRow("shift+click extends")          << "shift"  << TPosition{0, 2}       << 0 << 0.0  << TPosition{1, 1} << TPosition{1, 1}       << "pha beta_2 gamma\na";
    // The double-click selects beta_2 with its underscore and digit and leaves the caret at the
    // word's end, 12.
    QTest::newRow("double-click selects a word")  << "double" << TPosition{0, 8}       << 0 << 0.0  << TPosition{}     << TPosition{0, 12}      << "beta_2";
    QTest::newRow("double-click a word's start")  << "double" << TPosition{0, 0}       << 0 << 0.0  << TPosition{}     << TPosition{0, 5}       << "alpha";
    // clang-format on
  }
  void Mouse() {
    QFETCH(QString, action);
    QFETCH(TPosition, from);
    QFETCH(int, fromRow);
    QFETCH(qreal, into);
    QFETCH(TPosition, to);
    QFETCH(TPosition, caret);
    QFETCH(QString, selected);
    const qsizetype fit = Fit();
    pane_->AppendLines({"alpha beta_2 gamma", "ab", QString(fit + 4, u'x'), "a" + Face + "b"});
    // The pair's advance must be more than a pixel, or the 0.2 and 0.8 clicks could not land on
    // different halves.
    QVERIFY(glyphs_->Advance(pane_->Line(3), 1) > 1);
    QCOMPARE(pane_->RowCount(2), 2);
    // Only line 2 wraps; a row below a line that does not is below it.
    const QPoint press = PointAt(from, fromRow, from.line == 2 ? fit : 0, into);
    // A plain click at press sets the caret, then a shift-click at `to` extends the selection from
    // there.
    if (action == "shift") {
      SendMouse(QEvent::MouseButtonPress, press);
      SendMouse(QEvent::MouseButtonRelease, press);
      const QPoint other = PointAt(to);
      SendMouse(QEvent::MouseButtonPress, other, Qt::ShiftModifier);
      SendMouse(QEvent::MouseButtonRelease, other, Qt::ShiftModifier);
    } else if (action == "drag") {
      const QPoint other = PointAt(to);
      SendMouse(QEvent::MouseButtonPress, press);
      // A move halfway between gives the drag an intermediate point before it reaches the end
      // point.
      SendMouse(QEvent::MouseMove, (press + other) / 2);
      SendMouse(QEvent::MouseMove, other);
      SendMouse(QEvent::MouseButtonRelease, other);
    } else if (action == "double") {
      QTest::mouseDClick(pane_->viewport(), Qt::LeftButton, {}, press);
    } else {
      SendMouse(QEvent::MouseButtonPress, press);
      SendMouse(QEvent::MouseButtonRelease, press);
    }
    QCOMPARE(pane_->Caret(), caret);
    QCOMPARE(pane_->SelectedText(), selected);
  }

  // Dragging below or above the pane scrolls a line at a time and selects on.
  void DragPastTheBottom() {
    pane_->AppendLines(NumberedLines(40));
    pane_->MoveCaret({});
    QCOMPARE(pane_->verticalScrollBar()->value(), 0);
    SendMouse(QEvent::MouseButtonPress, PointAt({0, 0}));
    const QPoint below(Margin, pane_->viewport()->height() + 5);
    for (int move = 1; move <= 2; ++move) {
      // Each move below the viewport scrolls by exactly one line and puts the caret on line move +
      // VisibleRows() - 1 at column 0.
      SendMouse(QEvent::MouseMove, below);
      QCOMPARE(pane_->verticalScrollBar()->value(), move);
      // The selection ends on the last whole row in view, not on one hidden below it.
      QCOMPARE(pane_->Caret(), (TPosition{move + VisibleRows() - 1, 0}));
    }
    QVERIFY(pane_->SelectedText().startsWith("line 0\nline 1\n"));
    SendMouse(QEvent::MouseMove, {Margin, -5});  // and back above the pane
    // Moving above the pane scrolls back by one line, to 1, and the caret goes to the top line in
    // view.
    QCOMPARE(pane_->verticalScrollBar()->value(), 1);
    QCOMPARE(pane_->Caret(), (TPosition{1, 0}));
    SendMouse(QEvent::MouseButtonRelease, {Margin, -5});
    QCOMPARE(pane_->SelectedText(), QString("line 0\n"));
  }

  // A narrower pane wraps into more rows: the scroll bar's range follows.
  void ScrollBarFollowsTheWidth() {
    QStringList lines;
    for (int i = 0; i < 20; ++i) {
      // Each line is about half a row wide, so it fits on one row at full width and wraps at half
      // width.
      lines << QString("w%1 ").arg(i) + QString(Fit() / 2, u'x');
    }
    pane_->AppendLines(lines);
    QCOMPARE(pane_->RowCount(0), 1);
    const QSize size = pane_->size();
    // Halving the width wraps every line into more rows, and the maximum must be recomputed from
    // those rows.
    pane_->resize(size.width() / 2, size.height());
    QVERIFY(pane_->RowCount(0) > 1);
    QCOMPARE(qsizetype(pane_->verticalScrollBar()->maximum()), LastFirstLine());
    // Back at full width, the lines return to one row each, and the maximum must shrink to match.
    pane_->resize(size);
    QCOMPARE(pane_->RowCount(0), 1);
    QCOMPARE(qsizetype(pane_->verticalScrollBar()->maximum()), LastFirstLine());
  }

  // A click lands on the line in view, not on the line of the same row from the top.
  void ClickWhileScrolled() {
    pane_->AppendLines(NumberedLines(40));
    pane_->verticalScrollBar()->setValue(7);
    SendMouse(QEvent::MouseButtonPress, PointAt({8, 2}));
    SendMouse(QEvent::MouseButtonRelease, PointAt({8, 2}));
    QCOMPARE(pane_->Caret(), (TPosition{8, 2}));
    QCOMPARE(pane_->FirstVisibleLine(), qsizetype(7));
  }
};

// QTEST_MAIN builds a QApplication, which the widgets, the events and the clipboard need.
QTEST_MAIN(TLogPaneTest)
#include "LogPaneTest.moc"
