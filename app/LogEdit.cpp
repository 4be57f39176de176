#include "LogEdit.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace app {

namespace {

// The program's own changes to the text: no undo steps. Turning undo off
// empties the history, whose steps would no longer match the text.
class TProgramEdit {
 public:
  explicit TProgramEdit(QTextDocument* document) : document_(document) {
    document_->setUndoRedoEnabled(false);
  }
  ~TProgramEdit() { document_->setUndoRedoEnabled(true); }
  TProgramEdit(const TProgramEdit&) = delete;
  TProgramEdit& operator=(const TProgramEdit&) = delete;

 private:
  QTextDocument* document_;
};

}  // namespace

TLogEdit::TLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control, as everywhere else in the window.
  setTabChangesFocus(true);
}

void TLogEdit::SetMaxLines(int maxLines) {
  maxLines_ = maxLines;
  const TProgramEdit edit(document());
  KeepBound();
}

void TLogEdit::AppendLines(const QStringList& lines) {
  if (lines.isEmpty()) {
    return;
  }
  {
    const TProgramEdit edit(document());
    appendPlainText(lines.join(u'\n'));
    KeepBound();
  }
  // appendPlainText leaves the caret where it was; the operator follows the newest line.
  moveCursor(QTextCursor::End);
}

void TLogEdit::KeepBound() {
  QTextDocument* log = document();
  const int lines = log->blockCount();
  if (maxLines_ <= 0 || lines <= maxLines_) {
    return;
  }
  const int keep = maxLines_ - maxLines_ / 100;
  QTextCursor cursor(log);
  cursor.setPosition(log->findBlockByNumber(lines - keep).position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void TLogEdit::keyPressEvent(QKeyEvent* event) {
  // Redo on both keys operators know, whichever one the platform's key
  // scheme binds.
  const QKeyCombination key = event->keyCombination();
  if (!isReadOnly() &&
      (key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
       key == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z))) {
    redo();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace app
