// The log pane: a plain-text box over a store of lines. A board with a wrong
// count adds 34 lines every 100 ms for a whole night, so appending costs a
// few moves, only the lines in view are ever measured and drawn, and each
// is drawn from a table of glyphs (TGlyphText) instead of being shaped and
// laid out. The operator types into it, selects with the mouse or the keys,
// and copies, cuts and pastes; long lines wrap at word boundaries at the
// pane's width. The vertical scroll bar counts lines, as QPlainTextEdit's does.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <compare>
#include <deque>
#include <memory>

#include "GlyphText.h"

namespace app {

class TLogPane final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  struct TPosition {
    qsizetype line = 0;
    qsizetype column = 0;  // in UTF-16 code units
    auto operator<=>(const TPosition&) const = default;
  };

  explicit TLogPane(QWidget* parent = nullptr);
  ~TLogPane() override;

  // The pane keeps the newest maxLines lines, dropping the oldest as new
  // ones come; 0 keeps every line.
  void SetMaxLines(qsizetype maxLines);
  qsizetype MaxLines() const { return maxLines_; }

  // Each text becomes a line of its own at the end ('\n' in one starts
  // another; the first goes into an empty pane's only line), the caret
  // moves to the end and the newest line comes into view.
  void AppendLines(QStringList texts);

  QString ToPlainText() const;
  qsizetype LineCount() const { return static_cast<qsizetype>(lines_.size()); }
  const QString& Line(qsizetype index) const { return lines_.at(static_cast<size_t>(index)); }
  // Rows the line takes at the pane's width.
  int RowCount(qsizetype line) const;
  qsizetype FirstVisibleLine() const;

  TPosition Caret() const { return caret_; }
  TPosition End() const;
  bool HasSelection() const { return anchor_ != caret_; }
  QString SelectedText() const;
  // Moves the caret, keeping the selection's anchor when `select` is set.
  void MoveCaret(TPosition to, bool select = false);
  // Replaces the selection, if any, at the caret.
  void InsertText(const QString& text);

 public slots:
  void Clear();
  void SelectAll();
  void Copy();
  void Cut();
  void Paste();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  using TRowStarts = QVarLengthArray<qsizetype, 4>;

  const TGlyphText& Glyphs() const;
  qreal WrapWidth() const;
  int RowHeight() const;
  int VisibleRows() const;
  void RowStarts(qsizetype line, TRowStarts& starts) const;
  int RowOf(const TRowStarts& starts, qsizetype column) const;
  qsizetype ColumnAtX(qsizetype line, const TRowStarts& starts, int row, qreal x) const;
  TPosition PositionAt(const QPoint& point) const;
  QRect CaretRect() const;

  TPosition NextCharacter(TPosition from) const;
  TPosition PreviousCharacter(TPosition from) const;
  TPosition NextWord(TPosition from) const;
  TPosition PreviousWord(TPosition from) const;
  TPosition RowStep(TPosition from, int rows);
  TPosition RowStart(TPosition from) const;
  TPosition RowEnd(TPosition from) const;
  bool MoveKey(QKeyEvent* event);

  TPosition Replace(TPosition from, TPosition to, QStringView text);
  void DeleteSelection();
  void DeleteSelectionOrTo(TPosition to);
  void KeepBound();
  qsizetype LastFirstLine() const;
  void UpdateScrollBar();
  void EnsureCaretVisible();
  void RestartBlink();
  void DrawRow(QPainter& painter, qsizetype line, qsizetype start, qsizetype end, int top,
               bool lastRow) const;

  mutable std::unique_ptr<TGlyphText> glyphs_;
  std::deque<QString> lines_{QString()};  // never empty: an empty pane holds one empty line
  qsizetype maxLines_ = 0;
  TPosition caret_;
  TPosition anchor_;
  qreal preferredX_ = -1;  // kept across up/down moves
  bool caretShown_ = false;
  bool selecting_ = false;  // the left button is down
  QBasicTimer blink_;
};

}  // namespace app
