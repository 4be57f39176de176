// A captioned group of radio items in one column, placed by the group itself
// so that its design height holds whatever the style asks per item.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QStringList>

namespace app {

class TRadioGroup : public QGroupBox {
 public:
  explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  int Count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Item(int index) const { return buttons_.at(index); }

  // Index of the checked item, -1 when none.
  int ItemIndex() const { return group_.checkedId(); }
  void SetItemIndex(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ArrangeItems();

  QButtonGroup group_;
  QList<QRadioButton*> buttons_;
};

}  // namespace app
