#include "RadioGroup.h"

namespace {

// Keeps the indicators off the frame line.
constexpr int ItemIndent = 6;

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
  // Exclusive: Tab enters the group at its checked item only, the arrow keys
  // move the check.
  Group_.setExclusive(true);
}

void TRadioGroup::SetItems(const QStringList& items) {
  qDeleteAll(Buttons_);
  Buttons_.clear();
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items.at(i), this);
    Group_.addButton(button, i);
    Buttons_.append(button);
  }
  for (int i = 1; i < Buttons_.size(); ++i) {
    QWidget::setTabOrder(Buttons_.at(i - 1), Buttons_.at(i));
  }
  ArrangeItems();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    Buttons_.at(index)->setChecked(true);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeItems();
}

void TRadioGroup::ArrangeItems() {
  if (Buttons_.isEmpty()) {
    return;
  }
  // One column inside the frame, the height shared out as evenly as whole
  // pixels allow.
  const QRect area = contentsRect().adjusted(ItemIndent, 0, 0, 0);
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const int top = area.top() + i * area.height() / count;
    const int bottom = area.top() + (i + 1) * area.height() / count;
    Buttons_.at(i)->setGeometry(area.left(), top, area.width(), bottom - top);
  }
}
