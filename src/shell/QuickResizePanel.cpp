/*
 * Builds a two-row panel that offers either a listed maximum size or a typed one, and answers
 * which size is chosen and whether it would reduce a given picture. The two radio buttons share
 * one parent and are mutually exclusive, and editing either control checks its own button. Every
 * change passes through ShowChoice, which colours an invalid typed size red and emits
 * ChoiceChanged. SetChoice and StoredIndex translate between the widgets and a stored index that
 * encodes the list entry plus a typed flag.
 */
#include "shell/QuickResizePanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "imaging/ResizeFormRules.h"

namespace qvl {

TQuickResizePanel::TQuickResizePanel(QWidget* parent)
    : QWidget(parent),
      ListChoice(new QRadioButton(QStringLiteral("Select a new max size:"), this)),
      SizeList(new QComboBox(this)),
      TypedChoice(new QRadioButton(QStringLiteral("Enter a new max size:"), this)),
      SizeEdit(new QLineEdit(this)) {
  for (const char* item : QuickResizeItems()) SizeList->addItem(QString::fromLatin1(item));
  SizeList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Four digits at most; the field is made wide enough for five zeros plus 16 pixels of frame.
  SizeEdit->setMaxLength(4);
  SizeEdit->setMaximumWidth(SizeEdit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
                            16);
  SizeEdit->setToolTip(QStringLiteral("The largest width or height of the result, in pixels"));
  setStatusTip(QStringLiteral("Apply opens a copy reduced to the maximum size in a new window"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(ListChoice, 0, 0);
  layout->addWidget(SizeList, 0, 1, 1, 2);
  layout->addWidget(TypedChoice, 1, 0);
  layout->addWidget(SizeEdit, 1, 1);
  // The stretch goes to an empty column and an empty row, so the four controls stay packed in the
  // top-left corner.
  layout->setColumnStretch(3, 1);  // the panel keeps its size on a wide row ...
  layout->setRowStretch(2, 1);     // ... and its two rows together on a high one
  ListChoice->setChecked(true);
  // Combo rows count from 0 while list entries count from 1, hence the -1 here and the +1 in
  // StoredIndex and MaxSize.
  SizeList->setCurrentIndex(kQuickResizeDefaultIndex - 1);

  // Only the list button's toggle is watched, because checking either exclusive button toggles
  // this one.
  connect(ListChoice, &QRadioButton::toggled, this, [this] { ShowChoice(); });
  connect(SizeList, &QComboBox::currentIndexChanged, this, [this] {
    ListChoice->setChecked(true);
    ShowChoice();
  });
  connect(SizeEdit, &QLineEdit::textEdited, this, [this] {
    TypedChoice->setChecked(true);
    ShowChoice();
  });
  ShowChoice();
}

void TQuickResizePanel::SetChoice(int index, int typedSize) {
  storedIndex_ = index;
  // For index 103 the entry is 3 and the typed button is checked; an entry outside
  // 1..kQuickResizeEntries, such as 0 from index 100, selects the default entry instead.
  const int entry = index % kQuickResizeTypedFlag;
  SizeList->setCurrentIndex(
      (entry >= 1 && entry <= kQuickResizeEntries ? entry : kQuickResizeDefaultIndex) - 1);
  // A size of 0 or less leaves the field empty.
  SizeEdit->setText(typedSize > 0 ? QString::number(typedSize) : QString());
  (index >= kQuickResizeTypedFlag ? TypedChoice : ListChoice)->setChecked(true);
  ShowChoice();
}

bool TQuickResizePanel::UsesTypedSize() const { return TypedChoice->isChecked(); }

int TQuickResizePanel::TypedSize() const {
  return QuickResizeTypedSize(SizeEdit->text().toStdString());
}

int TQuickResizePanel::StoredIndex() const {
  // The list entry comes from the index given to the last SetChoice, not from the combo box: a
  // stored 3 with a typed size in use gives 103, and with no SetChoice yet the start value 4 gives
  // 104.
  if (UsesTypedSize()) return storedIndex_ % kQuickResizeTypedFlag + kQuickResizeTypedFlag;
  return SizeList->currentIndex() + 1;
}

int TQuickResizePanel::MaxSize() const {
  return UsesTypedSize() ? TypedSize() : QuickResizeListSize(SizeList->currentIndex() + 1);
}

bool TQuickResizePanel::Applies(int width, int height) const {
  return QuickResizeApplies(MaxSize(), UsesTypedSize(), width, height);
}

// A typed size that is no positive number shows red.
void TQuickResizePanel::ShowChoice() {
  // An empty field counts as valid, so clearing it is not shown in red.
  const bool valid = SizeEdit->text().isEmpty() || TypedSize() > 0;
  QPalette palette = SizeEdit->palette();
  palette.setColor(QPalette::Text, valid ? QColor(Qt::black) : QColor(Qt::red));
  SizeEdit->setPalette(palette);
  emit ChoiceChanged();
}

}  // namespace qvl
