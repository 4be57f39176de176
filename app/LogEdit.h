// The log pane Memo1: Qt's plain-text box, so that screen readers, input
// methods, undo and redo, the context menu and text shaping work as in any
// Qt text box. The program's own lines come in apart from the operator's
// edits: they are no undo steps, so the undo history does not grow with the
// log, and past the bound the oldest lines go a chunk at a time.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace app {

class TLogEdit final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TLogEdit(QWidget* parent = nullptr);

  // The pane keeps at most maxLines lines, 0 for no bound. Once past it, the
  // oldest lines go until a hundredth of the bound is free: Qt's own block
  // limit drops a line per append and then searches every line for the
  // widest again, at a cost in proportion to the bound.
  void SetMaxLines(int maxLines);
  int MaxLines() const { return maxLines_; }

  // The lines go in as one append at the end (one layout, one scroll), the
  // caret moves to the end and the newest line comes into view. The
  // operator's undo history ends here: dropping the oldest lines moves the
  // text its steps refer to.
  void AppendLines(const QStringList& lines);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void KeepBound();

  int maxLines_ = 0;
};

}  // namespace app
