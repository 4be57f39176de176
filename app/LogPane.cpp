/*
 * Keeps a log as a list of lines and draws it itself on a scroll area: each line is wrapped into
 * rows at word boundaries each time it is needed, and the rows in view are painted through
 * TGlyphText. The vertical scroll bar counts whole lines, not rows; its value is the first line in
 * view. Caret and anchor are line and column positions in UTF-16 units. Keys, mouse, input method
 * and menu all end in MoveCaret or InsertText, and every edit goes through Replace and then
 * KeepBound, which drops the oldest lines and shifts caret, anchor and scroll value with them.
 */
#include "LogPane.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Used on every side: rows start Margin pixels down and the wrap width loses 2 * Margin.
constexpr int Margin = 4;  // around the text, as QPlainTextEdit's document has

// Word moves and double-click stop where this turns false; marks count, so a combining accent
// stays with its letter.
bool IsWordCharacter(QChar character) {
  return character.isLetterOrNumber() || character == u'_' || character.isMark();
}

// Only these two are places RowStarts may wrap after; other whitespace wraps as any character
// does.
bool IsSpace(QChar character) {
  return character == u' ' || character == u'\t';
}

// Text a key types: a printable character, or one outside the BMP, which
// comes as a surrogate pair that QChar::isPrint does not take.
bool IsTyped(const QKeyEvent* key) {
  const QString& text = key->text();
  // With Ctrl held a key is a shortcut, even when it carries text.
  if (text.isEmpty() || key->modifiers().testFlag(Qt::ControlModifier)) {
    return false;
  }
  // Only the first unit is checked: "é" passes, while a control character such as Backspace's
  // fails isPrint.
  return text.at(0).isPrint() ||
         (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate());
}

// '\r\n' and '\r' from a pasted text end a line as '\n' does.
QString PlainLines(const QString& text) {
  // Text without '\r' is returned as it came.
  if (!text.contains(u'\r')) {
    return text;
  }
  QString lines = text;
  // "\r\n" must go first, else "a\r\nb" would become "a\n\nb", with an empty line between.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(u'\r', u'\n');
  return lines;
}

}  // namespace

TLogPane::TLogPane(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  // The methods here keep at least one line, an empty pane being one empty line, so End and
  // Line(LineCount() - 1) have a line to point at.
  UpdateScrollBar();
}

TLogPane::~TLogPane() = default;

void TLogPane::SetMaxLines(qsizetype maxLines) {
  // A negative bound counts as 0, no bound. Past the bound exactly the surplus goes: 5003 lines
  // under a bound of 5000 lose the first 3.
  maxLines_ = std::max<qsizetype>(0, maxLines);
  KeepBound();
  UpdateScrollBar();
  viewport()->update();
}

void TLogPane::AppendLines(QStringList texts) {
  if (texts.isEmpty()) {
    return;
  }
  // The pane's lone empty line gives way to the first appended one, so {""} plus "a" ends as
  // {"a"}, not {"", "a"}.
  bool first = lines_.size() == 1 && lines_.front().isEmpty();
  for (QString& text : texts) {
    if (text.contains(u'\n')) {
      // Each embedded newline starts a line: "x\ny" gives two lines, and "x\n" gives "x" and "".
      for (QString& part : text.split(u'\n')) {
        lines_.push_back(std::move(part));
      }
    } else {
      lines_.push_back(std::move(text));
    }
    if (first) {
      lines_.pop_front();  // the empty pane's line is the first one's
      first = false;
    }
  }
  KeepBound();
  // The caret and anchor both go to the end, so a selection the operator had is dropped and the
  // view follows the newest line.
  caret_ = anchor_ = End();
  preferredX_ = -1;
  UpdateScrollBar();
  EnsureCaretVisible();
  RestartBlink();
  viewport()->update();
}

QString TLogPane::ToPlainText() const {
  // One '\n' per line after the first plus every line's length, reserved at once: {"ab", "c"}
  // gives 1 + 2 + 1 = 4, the size of "ab\nc".
  qsizetype size = static_cast<qsizetype>(lines_.size()) - 1;
  for (const QString& line : lines_) {
    size += line.size();
  }
  QString text;
  text.reserve(size);
  for (const QString& line : lines_) {
    // Compared by address, so the separator goes before every line but the first.
    if (&line != &lines_.front()) {
      text += u'\n';
    }
    text += line;
  }
  return text;
}

int TLogPane::RowCount(qsizetype line) const {
  TRowStarts starts;
  // The line is wrapped anew on each call; loops over lines pay for every line's width.
  RowStarts(line, starts);
  return static_cast<int>(starts.size());
}

qsizetype TLogPane::FirstVisibleLine() const {
  // The scroll value is a line index, clamped so it names a real line.
  return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, LineCount() - 1);
}

TLogPane::TPosition TLogPane::End() const {
  return {LineCount() - 1, lines_.back().size()};
}

QString TLogPane::SelectedText() const {
  // The anchor lies after the caret when the selection was made backwards; lines join with '\n',
  // as in ToPlainText.
  const TPosition from = std::min(anchor_, caret_);
  const TPosition to = std::max(anchor_, caret_);
  if (from.line == to.line) {
    return Line(from.line).mid(from.column, to.column - from.column);
  }
  QString text = Line(from.line).mid(from.column);
  for (qsizetype line = from.line + 1; line < to.line; ++line) {
    text += u'\n';
    text += Line(line);
  }
  text += u'\n';
  text += Line(to.line).left(to.column);
  return text;
}

void TLogPane::MoveCaret(TPosition to, bool select) {
  // Positions from PositionAt, RowStep or a stale selection land on a real line and column.
  to.line = std::clamp<qsizetype>(to.line, 0, LineCount() - 1);
  to.column = std::clamp<qsizetype>(to.column, 0, Line(to.line).size());
  // A plain caret move repaints only through RestartBlink; the whole view repaints only when a
  // selection existed before or exists after.
  const bool hadSelection = HasSelection();
  caret_ = to;
  if (!select) {
    anchor_ = to;
  }
  EnsureCaretVisible();
  RestartBlink();
  if (hadSelection || HasSelection()) {
    viewport()->update();
  }
}

void TLogPane::InsertText(const QString& text) {
  // Replaces the selection, an empty one being a plain insertion at the caret; the caret lands
  // after the new text, then KeepBound may shift it up.
  const TPosition from = std::min(anchor_, caret_);
  const TPosition to = std::max(anchor_, caret_);
  caret_ = anchor_ = Replace(from, to, PlainLines(text));
  KeepBound();
  preferredX_ = -1;
  UpdateScrollBar();
  EnsureCaretVisible();
  RestartBlink();
  viewport()->update();
}

void TLogPane::Clear() {
  lines_.assign(1, QString());
  caret_ = anchor_ = {};
  preferredX_ = -1;
  UpdateScrollBar();
  RestartBlink();
  viewport()->update();
}

void TLogPane::SelectAll() {
  // The anchor at the document's start and the caret at its end select everything.
  anchor_ = {};
  caret_ = End();
  preferredX_ = -1;  // Up and Down go from the end's x, not from an earlier move's
  RestartBlink();
  viewport()->update();
}

void TLogPane::Copy() {
  if (HasSelection()) {
    QGuiApplication::clipboard()->setText(SelectedText());
  }
}

void TLogPane::Cut() {
  if (HasSelection()) {
    // Copied before it is deleted, since deleting empties the selection.
    Copy();
    DeleteSelection();
  }
}

void TLogPane::Paste() {
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty()) {
    InsertText(text);
  }
}

bool TLogPane::event(QEvent* event) {
  // Accepting the override makes Qt send the key to keyPressEvent instead of firing a window
  // shortcut bound to the same key.
  if (event->type() == QEvent::ShortcutOverride) {
    // Keys the pane edits with are its own while it has the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool edits = IsTyped(key) || key->matches(QKeySequence::Copy) ||
                       key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) ||
                       key->matches(QKeySequence::SelectAll) || key->key() == Qt::Key_Delete ||
                       key->key() == Qt::Key_Backspace;
    if (edits) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// Built when first needed: the window sets the pane's font after creating it.
const TGlyphText& TLogPane::Glyphs() const {
  // Rebuilt after changeEvent drops it on a font change.
  if (!glyphs_) {
    glyphs_ = std::make_unique<TGlyphText>(font());
  }
  return *glyphs_;
}

qreal TLogPane::WrapWidth() const {
  // At least 1, so a narrow view still wraps, one character per row.
  return std::max(1, viewport()->width() - 2 * Margin);
}

// Whole pixels, so that rows and their cells line up with the screen's.
int TLogPane::RowHeight() const {
  // A line height of 15.3 gives rows of 16 pixels.
  return std::max(1, static_cast<int>(std::ceil(Glyphs().LineHeight())));
}

int TLogPane::VisibleRows() const {
  // Only whole rows count, and at least one, so paging always moves: 200 pixels high with rows of
  // 16 gives (200 - 8) / 16 = 12.
  return std::max(1, (viewport()->height() - 2 * Margin) / RowHeight());
}

// Word wrap as QTextOption::WrapAtWordBoundaryOrAnywhere: a row ends after
// the last space that fits, or where the line does not fit when it has
// none; spaces may hang past the edge.
void TLogPane::RowStarts(qsizetype line, TRowStarts& starts) const {
  starts.clear();
  // The first row starts at 0, so even an empty line has one row.
  starts.append(0);
  const QString& text = Line(line);
  const qreal limit = WrapWidth();
  qreal width = 0;
  qsizetype rowStart = 0;
  qsizetype afterSpace = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qreal advance = Glyphs().Advance(text, i);
    const bool space = IsSpace(text[i]);
    // A space never starts a wrap, and i > rowStart keeps one character on each row, so one wider
    // than the limit sits alone.
    if (!space && width + advance > limit && i > rowStart) {
      // The row breaks after the last space inside it, else just before i.
      rowStart = afterSpace > rowStart ? afterSpace : i;
      starts.append(rowStart);
      // The carried-over characters are measured again. With a limit of 50 and advances of 10, "ab
      // cdef" fits "ab cd" at 50; 'e' breaks after the space at 3, the new row's width is
      // Width("cd") = 20, and starts end as {0, 3}.
      width = Glyphs().Width(QStringView(text).sliced(rowStart, i - rowStart));
      afterSpace = -1;
    }
    width += advance;
    if (space) {
      afterSpace = i + 1;
    }
  }
}

int TLogPane::RowOf(const TRowStarts& starts, qsizetype column) const {
  int row = 0;
  // The last row starting at or before the column: at a wrap point the column belongs to the later
  // row, so with starts {0, 3} column 3 is on row 1.
  while (row + 1 < starts.size() && starts[row + 1] <= column) {
    ++row;
  }
  return row;
}

qsizetype TLogPane::ColumnAtX(qsizetype line, const TRowStarts& starts, int row, qreal x) const {
  const QString& text = Line(line);
  const qsizetype start = starts[row];
  const bool last = row + 1 == starts.size();
  const qsizetype end = last ? text.size() : starts[row + 1];
  qreal left = 0;
  for (qsizetype i = start; i < end; ++i) {
    const qreal advance = Glyphs().Advance(text, i);
    // A character is chosen when x lies left of its middle; units of no advance, such as a pair's
    // second unit, are stepped over, so a pair is not split. With advances of 10, x = 14 gives
    // column 1.
    if (advance > 0 && x < left + advance / 2) {
      return i;
    }
    left += advance;
  }
  // A wrapped row's end is the next row's start: stay before its last character.
  if (!last && end > start) {
    // Returning `end` would put the caret at the next row's start, which RowOf places on the next
    // row.
    qsizetype before = end - 1;
    if (before > start && text[before].isLowSurrogate()) {
      --before;
    }
    return before;
  }
  return end;
}

TLogPane::TPosition TLogPane::PositionAt(const QPoint& point) const {
  // Rows are counted down from the first line in view; a point below every line gives the end.
  int wanted = std::max(0, (point.y() - Margin) / RowHeight());
  TRowStarts starts;
  for (qsizetype line = FirstVisibleLine(); line < LineCount(); ++line) {
    RowStarts(line, starts);
    if (wanted < starts.size()) {
      return {line, ColumnAtX(line, starts, wanted, point.x() - Margin)};
    }
    wanted -= static_cast<int>(starts.size());
  }
  return End();
}

QRect TLogPane::CaretRect() const {
  const qsizetype first = FirstVisibleLine();
  if (caret_.line < first) {
    return {};
  }
  TRowStarts starts;
  int rows = 0;
  for (qsizetype line = first; line < caret_.line; ++line) {
    rows += RowCount(line);
    // Stops once past the view, so a caret far below does not wrap every line between.
    if (rows > VisibleRows()) {
      return {};
    }
  }
  RowStarts(caret_.line, starts);
  const int row = RowOf(starts, caret_.column);
  const qreal x =
      Margin + Glyphs().Width(
                   QStringView(Line(caret_.line)).sliced(starts[row], caret_.column - starts[row]));
  return QRect(static_cast<int>(x), Margin + (rows + row) * RowHeight(), 1, RowHeight());
}

TLogPane::TPosition TLogPane::NextCharacter(TPosition from) const {
  const QString& text = Line(from.line);
  if (from.column < text.size()) {
    // A surrogate pair is stepped over as one; at a line's end the move goes to the next line's
    // start, and at the document's end it stays.
    from.column += text[from.column].isHighSurrogate() && from.column + 1 < text.size() ? 2 : 1;
  } else if (from.line + 1 < LineCount()) {
    from = {from.line + 1, 0};
  }
  return from;
}

TLogPane::TPosition TLogPane::PreviousCharacter(TPosition from) const {
  if (from.column > 0) {
    const QString& text = Line(from.line);
    // At a line's start the move goes to the previous line's end.
    from.column -= from.column >= 2 && text[from.column - 1].isLowSurrogate() ? 2 : 1;
  } else if (from.line > 0) {
    from = {from.line - 1, Line(from.line - 1).size()};
  }
  return from;
}

TLogPane::TPosition TLogPane::NextWord(TPosition from) const {
  const QString& text = Line(from.line);
  // Only at a line's end does a word move cross to the next line.
  if (from.column == text.size()) {
    return NextCharacter(from);
  }
  // The rest of the word, then what follows it up to the next word: from 0 in "ab, cd" it skips
  // "ab" and ", " and stops at 4.
  while (from.column < text.size() && IsWordCharacter(text[from.column])) {
    ++from.column;
  }
  while (from.column < text.size() && !IsWordCharacter(text[from.column])) {
    ++from.column;
  }
  return from;
}

TLogPane::TPosition TLogPane::PreviousWord(TPosition from) const {
  if (from.column == 0) {
    return PreviousCharacter(from);
  }
  const QString& text = Line(from.line);
  // Back over what is not a word, then over the word, landing on its start.
  while (from.column > 0 && !IsWordCharacter(text[from.column - 1])) {
    --from.column;
  }
  while (from.column > 0 && IsWordCharacter(text[from.column - 1])) {
    --from.column;
  }
  return from;
}

// Up or down by rows on screen, keeping the column's x as far as rows allow.
TLogPane::TPosition TLogPane::RowStep(TPosition from, int rows) {
  TRowStarts starts;
  RowStarts(from.line, starts);
  int row = RowOf(starts, from.column);
  // -1 means no kept x: it is measured from the caret's row start once and kept over successive Up
  // and Down, so passing a short row does not lose the column.
  if (preferredX_ < 0) {
    preferredX_ =
        Glyphs().Width(QStringView(Line(from.line)).sliced(starts[row], from.column - starts[row]));
  }
  qsizetype line = from.line;
  for (; rows < 0; ++rows) {
    if (row > 0) {
      --row;
    } else if (line > 0) {
      RowStarts(--line, starts);
      row = static_cast<int>(starts.size()) - 1;
    } else {
      // Past the first row the caret goes to the document's start, and past the last row to the
      // end, so Page Down on the last page lands at the end.
      return {0, 0};
    }
  }
  for (; rows > 0; --rows) {
    if (row + 1 < starts.size()) {
      ++row;
    } else if (line + 1 < LineCount()) {
      RowStarts(++line, starts);
      row = 0;
    } else {
      return End();
    }
  }
  return {line, ColumnAtX(line, starts, row, preferredX_)};
}

TLogPane::TPosition TLogPane::RowStart(TPosition from) const {
  TRowStarts starts;
  RowStarts(from.line, starts);
  return {from.line, starts[RowOf(starts, from.column)]};
}

TLogPane::TPosition TLogPane::RowEnd(TPosition from) const {
  TRowStarts starts;
  RowStarts(from.line, starts);
  const int row = RowOf(starts, from.column);
  if (row + 1 == starts.size()) {
    return {from.line, Line(from.line).size()};
  }
  // An x beyond the row's right edge gives ColumnAtX's end of a wrapped row, which keeps the caret
  // on this row.
  return {from.line, ColumnAtX(from.line, starts, row, WrapWidth() + Margin)};
}

bool TLogPane::MoveKey(QKeyEvent* event) {
  struct TMove {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
  };
  // Each move beside its Shift form; the first entry whose key matches the platform's binding
  // wins.
  static constexpr TMove Moves[] = {
      {QKeySequence::MoveToNextChar,        QKeySequence::SelectNextChar       },
      {QKeySequence::MoveToPreviousChar,    QKeySequence::SelectPreviousChar   },
      {QKeySequence::MoveToNextWord,        QKeySequence::SelectNextWord       },
      {QKeySequence::MoveToPreviousWord,    QKeySequence::SelectPreviousWord   },
      {QKeySequence::MoveToNextLine,        QKeySequence::SelectNextLine       },
      {QKeySequence::MoveToPreviousLine,    QKeySequence::SelectPreviousLine   },
      {QKeySequence::MoveToNextPage,        QKeySequence::SelectNextPage       },
      {QKeySequence::MoveToPreviousPage,    QKeySequence::SelectPreviousPage   },
      {QKeySequence::MoveToStartOfLine,     QKeySequence::SelectStartOfLine    },
      {QKeySequence::MoveToEndOfLine,       QKeySequence::SelectEndOfLine      },
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
      {QKeySequence::MoveToEndOfDocument,   QKeySequence::SelectEndOfDocument  },
  };
  for (const TMove& entry : Moves) {
    const bool select = event->matches(entry.select);
    if (!select && !event->matches(entry.move)) {
      continue;
    }
    // Only these keep preferredX_ for the next RowStep.
    const bool vertical = entry.move == QKeySequence::MoveToNextLine ||
                          entry.move == QKeySequence::MoveToPreviousLine ||
                          entry.move == QKeySequence::MoveToNextPage ||
                          entry.move == QKeySequence::MoveToPreviousPage;
    if (!vertical) {
      preferredX_ = -1;  // a column kept for up and down is forgotten by any other move
    }
    TPosition to = caret_;
    switch (entry.move) {
      case QKeySequence::MoveToNextChar:
        // Without Shift a selection collapses to its end.
        to = !select && HasSelection() ? std::max(anchor_, caret_) : NextCharacter(caret_);
        break;
      case QKeySequence::MoveToPreviousChar:
        to = !select && HasSelection() ? std::min(anchor_, caret_) : PreviousCharacter(caret_);
        break;
      case QKeySequence::MoveToNextWord:
        to = NextWord(caret_);
        break;
      case QKeySequence::MoveToPreviousWord:
        to = PreviousWord(caret_);
        break;
      case QKeySequence::MoveToNextLine:
        to = RowStep(caret_, 1);
        break;
      case QKeySequence::MoveToPreviousLine:
        to = RowStep(caret_, -1);
        break;
      case QKeySequence::MoveToNextPage:
        to = RowStep(caret_, VisibleRows());
        break;
      case QKeySequence::MoveToPreviousPage:
        to = RowStep(caret_, -VisibleRows());
        break;
      case QKeySequence::MoveToStartOfLine:
        to = RowStart(caret_);
        break;
      case QKeySequence::MoveToEndOfLine:
        to = RowEnd(caret_);
        break;
      case QKeySequence::MoveToStartOfDocument:
        to = {};
        break;
      case QKeySequence::MoveToEndOfDocument:
        to = End();
        break;
      default:
        break;
    }
    MoveCaret(to, select);
    return true;
  }
  return false;
}

void TLogPane::keyPressEvent(QKeyEvent* event) {
  if (MoveKey(event)) {
    return;
  }
  // Moves are tried first, then the editing commands, and typing last, so a bound shortcut never
  // types its text.
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator)) {
    InsertText(QStringLiteral("\n"));
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    DeleteSelectionOrTo(PreviousWord(caret_));
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    DeleteSelectionOrTo(NextWord(caret_));
  } else if (event->key() == Qt::Key_Backspace &&
             !event->modifiers().testFlag(Qt::ControlModifier)) {
    DeleteSelectionOrTo(PreviousCharacter(caret_));
  } else if (event->matches(QKeySequence::Delete)) {
    DeleteSelectionOrTo(NextCharacter(caret_));
  } else if (IsTyped(event)) {
    InsertText(event->text());
  } else {
    // Esc, Tab with Ctrl and the rest: for the window.
    event->ignore();
  }
}

void TLogPane::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text goes in; text still being composed is not shown in the pane.
  if (!event->commitString().isEmpty()) {
    InsertText(event->commitString());
  }
  event->accept();
}

QVariant TLogPane::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      // The caret's rectangle moved from viewport to widget coordinates.
      return CaretRect().translated(viewport()->pos());
    case Qt::ImCursorPosition:
      return static_cast<int>(caret_.column);
    case Qt::ImAnchorPosition:
      // The anchor is reported only when it is on the caret's line, the one ImSurroundingText
      // gives; otherwise it equals the caret, as if nothing were selected.
      return static_cast<int>(anchor_.line == caret_.line ? anchor_.column : caret_.column);
    case Qt::ImSurroundingText:
      return Line(caret_.line);
    case Qt::ImCurrentSelection:
      return SelectedText();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TLogPane::mousePressEvent(QMouseEvent* event) {
  const TPosition at = PositionAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    // A left press starts a drag selection, which mouseMoveEvent extends until release; Shift
    // extends from the existing anchor.
    selecting_ = true;
    preferredX_ = -1;
    MoveCaret(at, event->modifiers().testFlag(Qt::ShiftModifier));
  } else if (event->button() == Qt::MiddleButton &&
             QGuiApplication::clipboard()->supportsSelection()) {
    // Where the platform has a primary selection, a middle click moves the caret to the point and
    // inserts that selection there.
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
    MoveCaret(at);
    if (!text.isEmpty()) {
      InsertText(text);
    }
  }
}

void TLogPane::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) {
    return;
  }
  // Dragging past the top or the bottom scrolls a line at a time. Below, the
  // selection ends on the last whole row: one in the part row under it would
  // scroll the view on.
  QPoint point = event->position().toPoint();
  if (point.y() < 0) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    point.setY(0);
  } else if (point.y() >= viewport()->height()) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    point.setY(Margin + VisibleRows() * RowHeight() - 1);
  }
  MoveCaret(PositionAt(point), true);
}

void TLogPane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    selecting_ = false;
    // A finished drag selection becomes the primary selection where the platform has one.
    if (HasSelection() && QGuiApplication::clipboard()->supportsSelection()) {
      QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
    }
  }
}

void TLogPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  const TPosition at = PositionAt(event->position().toPoint());
  const QString& text = Line(at.line);
  qsizetype start = at.column;
  qsizetype end = at.column;
  // Widened both ways over word characters; on a non-word character start equals end and only the
  // caret moves.
  while (start > 0 && IsWordCharacter(text[start - 1])) {
    --start;
  }
  while (end < text.size() && IsWordCharacter(text[end])) {
    ++end;
  }
  // The first call collapses the selection at the word's start, the second extends it to the
  // word's end.
  MoveCaret({at.line, start});
  MoveCaret({at.line, end}, true);
}

void TLogPane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Enabled by the state at the moment the menu opens; exec waits until it closes.
  menu.addAction(tr("Cu&t"), this, &TLogPane::Cut)->setEnabled(HasSelection());
  menu.addAction(tr("&Copy"), this, &TLogPane::Copy)->setEnabled(HasSelection());
  menu.addAction(tr("&Paste"), this, &TLogPane::Paste)
      ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
  menu.addAction(tr("Delete"), this, &TLogPane::DeleteSelection)->setEnabled(HasSelection());
  menu.addSeparator();
  menu.addAction(tr("Select All"), this, &TLogPane::SelectAll);
  menu.exec(event->globalPos());
}

void TLogPane::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
}

void TLogPane::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  blink_.stop();
  // The caret is hidden until focus returns; only its rectangle is repainted.
  caretShown_ = false;
  viewport()->update(CaretRect());
}

void TLogPane::timerEvent(QTimerEvent* event) {
  if (event->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  // Each tick flips the caret, so a tick of half the flash time gives one full blink per flash
  // time.
  caretShown_ = !caretShown_;
  viewport()->update(CaretRect());
}

void TLogPane::RestartBlink() {
  if (!hasFocus()) {
    return;
  }
  // The caret's old place is repainted too, since it may have moved since the last paint.
  const QRect old = CaretRect();
  caretShown_ = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // A flash time of 0 or less means no blinking: the caret stays shown.
  if (flash > 0) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
  viewport()->update(old);
  viewport()->update(CaretRect());
}

TLogPane::TPosition TLogPane::Replace(TPosition from, TPosition to, QStringView text) {
  const auto at = [this](qsizetype line) { return lines_.begin() + line; };
  QString tail = Line(to.line).mid(to.column);
  QString& head = lines_[static_cast<size_t>(from.line)];
  head.truncate(from.column);
  lines_.erase(at(from.line + 1), at(to.line + 1));
  qsizetype line = from.line;
  qsizetype start = 0;
  for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
    lines_[static_cast<size_t>(line)] += text.sliced(start, end - start);
    lines_.insert(at(++line), QString());
    start = end + 1;
  }
  QString& last = lines_[static_cast<size_t>(line)];
  last += text.sliced(start);
  const TPosition after{line, last.size()};
  last += tail;
  return after;
}

// A deletion key: the selection, or else the text from the caret to `to`.
void TLogPane::DeleteSelectionOrTo(TPosition to) {
  if (!HasSelection()) {
    // With no selection the span from the caret to `to` is selected, then deleted; where `to`
    // equals the caret nothing goes.
    MoveCaret(to, true);
  }
  DeleteSelection();
}

void TLogPane::DeleteSelection() {
  if (HasSelection()) {
    // Deleting is inserting empty text, so the bound, scroll bar and caret are kept as for any
    // edit.
    InsertText(QString());
  }
}

void TLogPane::KeepBound() {
  if (maxLines_ <= 0 || LineCount() <= maxLines_) {
    return;
  }
  const qsizetype dropped = LineCount() - maxLines_;
  lines_.erase(lines_.begin(), lines_.begin() + dropped);
  // Positions inside the dropped lines go to the document's start; the others move up by the count
  // dropped.
  for (TPosition* position : {&caret_, &anchor_}) {
    *position = position->line >= dropped ? TPosition{position->line - dropped, position->column}
                                          : TPosition{};
  }
  QScrollBar* bar = verticalScrollBar();
  // Blocked so the scroll bar does not scroll and repaint now; each caller repaints afterwards.
  // The value moves up by the lines dropped, keeping the same text in view.
  const QSignalBlocker quiet(bar);
  bar->setValue(std::max<qsizetype>(0, bar->value() - dropped));
}

// The first line in view when the last line is at the bottom.
qsizetype TLogPane::LastFirstLine() const {
  // Walks up from the last line while the line above still fits whole. With 10 rows and last lines
  // of 5, 3 and 4 rows, 10 - 4 = 6 leaves room for 3, 6 - 3 = 3 none for 5, so the 3-row line is
  // returned.
  int rows = VisibleRows();
  qsizetype line = LineCount() - 1;
  while (line > 0) {
    rows -= RowCount(line);
    if (rows < RowCount(line - 1)) {
      break;
    }
    --line;
  }
  return line;
}

void TLogPane::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // The maximum is that line, so the last line cannot scroll above the bottom.
  bar->setRange(0, static_cast<int>(LastFirstLine()));
  bar->setPageStep(VisibleRows());
  bar->setSingleStep(1);
}

void TLogPane::EnsureCaretVisible() {
  QScrollBar* bar = verticalScrollBar();
  const qsizetype first = FirstVisibleLine();
  if (caret_.line < first) {
    // A caret above the view brings its line to the top.
    bar->setValue(static_cast<int>(caret_.line));
    return;
  }
  // The rows from the first line in view down to the caret's.
  int rows = 0;
  const int visible = VisibleRows();
  // Counting stops once past the view, so a caret far below does not wrap every line between.
  for (qsizetype line = first; line <= caret_.line && rows <= visible; ++line) {
    rows += RowCount(line);
  }
  if (rows <= visible) {
    return;
  }
  qsizetype top = caret_.line;
  rows = RowCount(top);
  // From the caret's line upwards, as many whole lines as fit, so the caret's line ends at the
  // bottom.
  while (top > 0 && rows + RowCount(top - 1) <= visible) {
    rows += RowCount(--top);
  }
  bar->setValue(static_cast<int>(std::min(top, LastFirstLine())));
}

void TLogPane::scrollContentsBy(int, int) {
  // The deltas are not used: which rows show depends on the first line, so the whole view is drawn
  // again.
  viewport()->update();
}

void TLogPane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The width decides the wrap and the height the visible rows, so the range is computed again.
  UpdateScrollBar();
}

void TLogPane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The glyphs are rebuilt with the new font on next use; the row height may change with them.
    glyphs_.reset();
    UpdateScrollBar();
    viewport()->update();
  }
}

void TLogPane::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect dirty = event->rect();
  const int height = RowHeight();
  int top = Margin;
  TRowStarts starts;
  // Rows are wrapped anew on each paint, from the first line in view, stopping below the dirty
  // rectangle.
  for (qsizetype line = FirstVisibleLine(); line < LineCount() && top < dirty.bottom() + 1;
       ++line) {
    RowStarts(line, starts);
    for (int row = 0; row < starts.size(); ++row, top += height) {
      if (top + height <= dirty.top()) {
        continue;
      }
      const bool lastRow = row + 1 == starts.size();
      DrawRow(painter, line, starts[row], lastRow ? Line(line).size() : starts[row + 1], top,
              lastRow);
    }
  }
  // The caret goes on last, over the text.
  if (caretShown_ && hasFocus()) {
    painter.fillRect(CaretRect(), palette().color(QPalette::Text));
  }
}

void TLogPane::DrawRow(QPainter& painter, qsizetype line, qsizetype start, qsizetype end, int top,
                       bool lastRow) const {
  // Text takes the colours of the window's state: disabled, active or inactive.
  const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                     : isActiveWindow() ? QPalette::Active
                                                        : QPalette::Inactive;
  const QPalette& colors = palette();
  const QColor& text = colors.color(group, QPalette::Text);
  const QColor& base = colors.color(group, QPalette::Base);
  const QStringView row = QStringView(Line(line)).sliced(start, end - start);
  const int height = RowHeight();
  const int baseline = static_cast<int>(std::round(Glyphs().Ascent()));
  const TPosition from = std::min(anchor_, caret_);
  const TPosition to = std::max(anchor_, caret_);
  // A row outside the selection is drawn as one piece.
  if (from == to || line < from.line || line > to.line) {
    Glyphs().Draw(painter, Margin, top, height, baseline, row, text, base);
    return;
  }
  // The selection is clamped to this row: row "hello" from 0 with columns 1 to 3 selected gives
  // "h", "el" and "lo".
  const qsizetype selectedFrom = std::clamp(from.line == line ? from.column : start, start, end);
  const qsizetype selectedTo = std::clamp(to.line == line ? to.column : end, start, end);
  const bool selectedBreak = lastRow && line < to.line;  // the selection runs on past the line
  const QStringView before = row.first(selectedFrom - start);
  const QStringView selected = row.sliced(selectedFrom - start, selectedTo - selectedFrom);
  const QStringView after = row.sliced(selectedTo - start);
  const qreal left = Margin + Glyphs().Width(before);
  const qreal middle = Glyphs().Width(selected);
  const QColor& highlight = colors.color(group, QPalette::Highlight);
  // When the selection runs on past the line, the highlight reaches the view's right edge, showing
  // the line break as selected.
  painter.fillRect(QRectF(left, top, selectedBreak ? viewport()->width() - left : middle, height),
                   highlight);
  // The three pieces are clipped to their own spans, and the middle one is drawn over the
  // highlight it lies on.
  Glyphs().Draw(painter, Margin, top, height, baseline, before, text, base, true);
  Glyphs().Draw(painter, left, top, height, baseline, selected,
                colors.color(group, QPalette::HighlightedText), highlight, true);
  Glyphs().Draw(painter, left + middle, top, height, baseline, after, text, base, true);
}

}  // namespace app
