#include "RadioGroup.h"

namespace app {

namespace {

// Keeps the indicators off the frame line.
constexpr int ItemIndent = 6;

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
  // Exclusive: Tab enters the group at its checked item only, the arrow keys
  // move the check.
  group_.setExclusive(true);
}

void TRadioGroup::SetItems(const QStringList& items) {
  qDeleteAll(buttons_);
  buttons_.clear();
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items.at(i), this);
    group_.addButton(button, i);
    buttons_.append(button);
  }
  for (int i = 1; i < buttons_.size(); ++i) {
    QWidget::setTabOrder(buttons_.at(i - 1), buttons_.at(i));
  }
  ArrangeItems();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    buttons_.at(index)->setChecked(true);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeItems();
}

void TRadioGroup::ArrangeItems() {
  if (buttons_.isEmpty()) {
    return;
  }
  // One column inside the frame, the height shared out as evenly as whole
  // pixels allow.
  const QRect area = contentsRect().adjusted(ItemIndent, 0, 0, 0);
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const int top = area.top() + i * area.height() / count;
    const int bottom = area.top() + (i + 1) * area.height() / count;
    buttons_.at(i)->setGeometry(area.left(), top, area.width(), bottom - top);
  }
}

}  // namespace app
