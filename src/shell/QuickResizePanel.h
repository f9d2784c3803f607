// TQuickResizePanel: the quick resize of the correction tools: a maximum size, chosen from a
// list of common sizes or typed, that the active picture is reduced to fit, into a new image
// window, when the correction toolbar's Apply is pressed.
#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace qvl {

class TQuickResizePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TQuickResizePanel(QWidget* parent);

  // The stored choice: `index` modulo 100 is the list entry (1..11), 100 added when the typed
  // size was used last; `typedSize` the size typed last (0: none).
  void SetChoice(int index, int typedSize);
  // The choice to store: the list entry, or the old index modulo 100 plus 100 for a typed size.
  int StoredIndex() const;
  int TypedSize() const;
  bool UsesTypedSize() const;
  // The maximum size chosen now (a typed size that is no positive number counts as 0).
  int MaxSize() const;
  // Whether Apply reduces a picture of width x height (a typed size must be at least 8).
  bool Applies(int width, int height) const;

  QRadioButton* ListChoice;  // "Select a new max size:"
  QComboBox* SizeList;
  QRadioButton* TypedChoice;  // "Enter a new max size:"
  QLineEdit* SizeEdit;

 signals:
  // The user changed the size (Apply may now do something else).
  void ChoiceChanged();

 private:
  void ShowChoice();

  int storedIndex_ = 4;
};

}  // namespace qvl
