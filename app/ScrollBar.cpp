#include "ScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace app {

TScrollBar::TScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

TScrollBar::TLook TScrollBar::Look() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
          option.sliderPosition == option.minimum, option.sliderPosition == option.maximum};
}

void TScrollBar::sliderChange(SliderChange change) {
  if (change == SliderOrientationChange) {
    QScrollBar::sliderChange(change);
    return;
  }
  // The moves of one pass of the program come in a row: the picture is
  // compared once they are all done, before the window repaints.
  if (!checkPending_) {
    checkPending_ = true;
    QMetaObject::invokeMethod(this, &TScrollBar::RepaintIfChanged, Qt::QueuedConnection);
  }
}

void TScrollBar::RepaintIfChanged() {
  checkPending_ = false;
  if (Look() != painted_) {
    update();
  }
}

void TScrollBar::paintEvent(QPaintEvent* event) {
  painted_ = Look();
  QScrollBar::paintEvent(event);
}

}  // namespace app
