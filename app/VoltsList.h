// VoltsList, the sample pane: a list of lines drawn from glyph cells, whose
// rows keep their place while every line is a sample line of the usual width.
//
// A new cycle's lines replace the old ones in place. Qt's list lays out all
// its rows again on every change of an item's text, and each layout raises
// both scroll bars' containers in turn, which repaints both bars although
// nothing in them changed. Every sample line of the usual width asks for one
// size (the contents width is that of the usual line), so while all lines are
// such lines the rows are of uniform size and a changed text leaves the
// layout as it is. A wider line (one beyond the FIFO's depth, volts of 10 or
// more) makes the rows ask for their own widths again, and the list is as wide
// as its widest line.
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
