// A scroll bar that repaints when what it shows has changed, not on every
// move of its range and value. At its bound the log pane drops its oldest
// lines and appends new ones in one go: range and value move there and
// back, and each move repainted the whole bar, whose Fusion fills of 96 or
// more pixel rows go through Qt's thread pool. Hover, press, size and style
// changes repaint as in any scroll bar.
#pragma once

#include <QRect>
#include <QScrollBar>

namespace app {

class TScrollBar final : public QScrollBar {
  Q_OBJECT

 public:
  explicit TScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What a range or value change alters in the picture: the handle, and the
  // arrows Fusion draws disabled at either end.
  struct TLook {
    QRect handle;
    bool atMinimum = false;
    bool atMaximum = false;
    bool operator==(const TLook&) const = default;
  };
  TLook Look() const;
  void RepaintIfChanged();

  TLook painted_;
  bool checkPending_ = false;
};

}  // namespace app
