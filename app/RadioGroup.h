// A captioned group of radio items in one column, placed by the group itself
// so that its design height holds whatever the style asks per item.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QStringList>

class TRadioGroup : public QGroupBox {
 public:
  explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  int Count() const { return static_cast<int>(Buttons_.size()); }
  QRadioButton* Item(int index) const { return Buttons_.at(index); }

  // Index of the checked item, -1 when none.
  int ItemIndex() const { return Group_.checkedId(); }
  void SetItemIndex(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ArrangeItems();

  QButtonGroup Group_;
  QList<QRadioButton*> Buttons_;
};
