#include "RadioGroup.h"

#include <QFontMetrics>
#include <algorithm>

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
  // One column below the caption, the height shared equally.
  const int captionHeight = QFontMetrics(font()).height();
  const int top = captionHeight + 1;
  const int itemHeight = std::max(0, (height() - captionHeight - 5) / Count());
  const int itemWidth = std::max(0, width() - 10);
  for (int i = 0; i < Count(); ++i) {
    Buttons_.at(i)->setGeometry(8, top + i * itemHeight, itemWidth, itemHeight);
  }
}
