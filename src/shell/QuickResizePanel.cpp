#include "shell/QuickResizePanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "imaging/ResizeFormRules.h"

namespace qvl {

TQuickResizePanel::TQuickResizePanel(QWidget* parent)
    : QWidget(parent),
      ListChoice(new QRadioButton(QStringLiteral("Select a new max size:"), this)),
      SizeList(new QComboBox(this)),
      TypedChoice(new QRadioButton(QStringLiteral("Enter a new max size:"), this)),
      SizeEdit(new QLineEdit(this)),
      ApplyButton(new QPushButton(QStringLiteral("Apply"), this)) {
  for (const char* item : QuickResizeItems()) SizeList->addItem(QString::fromLatin1(item));
  SizeList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  SizeEdit->setMaxLength(4);
  SizeEdit->setMaximumWidth(SizeEdit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
                            16);
  SizeEdit->setToolTip(QStringLiteral("The largest width or height of the result, in pixels"));
  ApplyButton->setToolTip(
      QStringLiteral("Opens a copy reduced to the maximum size in a new image window"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(ListChoice, 0, 0);
  layout->addWidget(SizeList, 0, 1, 1, 2);
  layout->addWidget(TypedChoice, 1, 0);
  layout->addWidget(SizeEdit, 1, 1);
  layout->addWidget(ApplyButton, 1, 2, Qt::AlignRight);
  layout->setColumnStretch(3, 1);  // the panel keeps its size on a wide row
  ListChoice->setChecked(true);
  SizeList->setCurrentIndex(kQuickResizeDefaultIndex - 1);

  connect(ListChoice, &QRadioButton::toggled, this, [this] { ChoiceChanged(); });
  connect(SizeList, &QComboBox::currentIndexChanged, this, [this] {
    ListChoice->setChecked(true);
    ChoiceChanged();
  });
  connect(SizeEdit, &QLineEdit::textEdited, this, [this] {
    TypedChoice->setChecked(true);
    ChoiceChanged();
  });
  connect(ApplyButton, &QPushButton::clicked, this, [this] {
    if (OnApply) OnApply();
  });
  ChoiceChanged();
}

void TQuickResizePanel::SetChoice(int index, int typedSize) {
  storedIndex_ = index;
  const int entry = index % kQuickResizeTypedFlag;
  SizeList->setCurrentIndex(
      (entry >= 1 && entry <= kQuickResizeEntries ? entry : kQuickResizeDefaultIndex) - 1);
  SizeEdit->setText(typedSize > 0 ? QString::number(typedSize) : QString());
  (index >= kQuickResizeTypedFlag ? TypedChoice : ListChoice)->setChecked(true);
  ChoiceChanged();
}

bool TQuickResizePanel::UsesTypedSize() const { return TypedChoice->isChecked(); }

int TQuickResizePanel::TypedSize() const {
  return QuickResizeTypedSize(SizeEdit->text().toStdString());
}

int TQuickResizePanel::StoredIndex() const {
  if (UsesTypedSize()) return storedIndex_ % kQuickResizeTypedFlag + kQuickResizeTypedFlag;
  return SizeList->currentIndex() + 1;
}

int TQuickResizePanel::MaxSize() const {
  return UsesTypedSize() ? TypedSize() : QuickResizeListSize(SizeList->currentIndex() + 1);
}

bool TQuickResizePanel::Applies(int width, int height) const {
  return QuickResizeApplies(MaxSize(), UsesTypedSize(), width, height);
}

void TQuickResizePanel::SetPictureSize(int width, int height) {
  width_ = width;
  height_ = height;
  ApplyButton->setEnabled(Applies(width_, height_));
}

// A typed size that is no positive number shows red; Apply follows the choice.
void TQuickResizePanel::ChoiceChanged() {
  const bool valid = SizeEdit->text().isEmpty() || TypedSize() > 0;
  QPalette palette = SizeEdit->palette();
  palette.setColor(QPalette::Text, valid ? QColor(Qt::black) : QColor(Qt::red));
  SizeEdit->setPalette(palette);
  ApplyButton->setEnabled(Applies(width_, height_));
}

}  // namespace qvl
