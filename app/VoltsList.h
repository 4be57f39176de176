// VoltsList, the sample pane: a list of lines drawn from glyph cells, whose
// rows keep their size and place whatever the board's words are.
//
// A new cycle's lines replace the old ones in place. Qt's list lays out all
// its rows again on every change of an item's text, and each layout raises
// both scroll bars' containers in turn, which repaints both bars and the
// window under them although nothing in them changed. Every row asks for the
// width of the widest line a cycle can write (full scale of any range, either
// sign, NAN, a line beyond the FIFO's depth, in any locale's decimal
// separator), so the rows are of uniform size, a changed text leaves the
// layout as it is, and the scroll bars' ranges follow the number of lines
// only. A text wider still (none of the cycle's) makes the rows ask for their
// own widths again, and the list is as wide as its widest line.
#pragma once

#include <QFont>
#include <QListWidget>

namespace app {

class TSampleLineDelegate;

class TVoltsList final : public QListWidget {
  Q_OBJECT

 public:
  TVoltsList(const QFont& font, int itemHeight, char32_t decimalSeparator,
             QWidget* parent = nullptr);

 protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void doItemsLayout() override;

 private:
  bool RowsFit(int first, int last) const;

  TSampleLineDelegate* delegate_;
};

}  // namespace app
