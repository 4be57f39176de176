#include "VoltsList.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GlyphText.h"
#include "LineFormat.h"
#include "RangeTable.h"
#include "TestCycle.h"

namespace app {

namespace {

// Candidates for the widest line a cycle writes to the pane: every range's
// full scale both ways (the reserved range gives NAN), eight hexadecimal
// digits, a two-digit index, as a sample line and beyond the depth, with the
// decimal separator in use and each one Qt's locales have. In a fixed-pitch
// face the widest of them is as wide as any such line.
std::vector<std::string> WidestLines(char32_t decimalSeparator) {
  constexpr uint32_t HighBits = 0xFFF80000;  // not interpreted; the word's widest hexadecimal
  std::vector<std::string> lines;
  for (const char32_t separator : {decimalSeparator, U'.', U',', U'\u066B'}) {
    for (uint32_t range = 0; range < acquisition::RangeCount; ++range) {
      for (const uint32_t sample : {0x8000u, 0x7FFFu}) {
        const uint32_t word = HighBits | (range << 16) | sample;
        lines.push_back(acquisition::SampleLine(acquisition::MaxReadings - 1, word, separator));
        lines.push_back(
            acquisition::BeyondDepthLine(acquisition::MaxReadings - 1, word, separator));
      }
    }
  }
  return lines;
}

}  // namespace

// VoltsList's lines at the design's item height, drawn from a glyph table:
// the samples change every cycle, and shaping and laying out 16 new lines
// through the style's item text costs more than the rest of the paint.
// Built after the list's font is set; it keeps that font.
class TSampleLineDelegate final : public QStyledItemDelegate {
 public:
  TSampleLineDelegate(int height, char32_t decimalSeparator, QListWidget* list)
      : QStyledItemDelegate(list),
        height_(height),
        margin_(list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1),
        glyphs_(list->font()) {
    for (const std::string& line : WidestLines(decimalSeparator)) {
      lineWidth_ =
          std::max(lineWidth_,
                   TextWidth(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))));
    }
  }

  int TextWidth(const QString& text) const {
    return static_cast<int>(std::ceil(glyphs_.Width(text)));
  }
  int TextWidth(const QModelIndex& index) const {
    return TextWidth(index.data(Qt::DisplayRole).toString());
  }
  // Whether the line asks for the widest cycle line's size.
  bool Fits(const QModelIndex& index) const { return TextWidth(index) <= lineWidth_; }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return {std::max(TextWidth(index), lineWidth_) + 2 * margin_, height_};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QPalette::ColorGroup group =
        !option.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
        : option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                      : QPalette::Inactive;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor background =
        option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    if (selected) {
      painter->fillRect(option.rect, background);
    }
    // The line's band is the item's: a face taller than the item height
    // overlaps no neighbour.
    const int baseline = static_cast<int>(
        std::round((option.rect.height() - glyphs_.LineHeight()) / 2 + glyphs_.Ascent()));
    glyphs_.Draw(*painter, option.rect.left() + margin_, option.rect.top(), option.rect.height(),
                 baseline, index.data(Qt::DisplayRole).toString(),
                 option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text),
                 background);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.backgroundColor = background;
      const QWidget* widget = option.widget;
      QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
  }

 private:
  int height_;
  int margin_;
  TGlyphText glyphs_;
  int lineWidth_ = 0;
};

TVoltsList::TVoltsList(const QFont& font, int itemHeight, char32_t decimalSeparator,
                       QWidget* parent)
    : QListWidget(parent) {
  setFont(font);
  delegate_ = new TSampleLineDelegate(itemHeight, decimalSeparator, this);
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
}

bool TVoltsList::RowsFit(int first, int last) const {
  for (int row = first; row <= last; ++row) {
    if (!delegate_->Fits(model()->index(row, 0))) {
      return false;
    }
  }
  return true;
}

void TVoltsList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                             const QList<int>& roles) {
  if (uniformItemSizes() && RowsFit(topLeft.row(), bottomRight.row())) {
    // The rows' sizes and places stay: the changed lines are repainted, and
    // the list is not laid out again.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    return;
  }
  setUniformItemSizes(false);
  QListWidget::dataChanged(topLeft, bottomRight, roles);
}

void TVoltsList::rowsInserted(const QModelIndex& parent, int start, int end) {
  if (!RowsFit(start, end)) {
    setUniformItemSizes(false);
  }
  QListWidget::rowsInserted(parent, start, end);
}

void TVoltsList::doItemsLayout() {
  // Each full layout measures the rows afresh (with uniform sizes, one row).
  setUniformItemSizes(RowsFit(0, count() - 1));
  QListWidget::doItemsLayout();
}

}  // namespace app
