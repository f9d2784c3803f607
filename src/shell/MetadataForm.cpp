/*
 * Builds two JPEG dialogs that share an OK, Cancel and Help button row. TMetadataForm shows one
 * check box per marker index and fills them from the matching bits of the incoming mask. Mask()
 * writes the boxes back over those bits and keeps every other bit of the original mask. Box 0 is
 * read-only and is recalculated whenever the APP1 box changes. TCommentsForm shows the user's own
 * comment for editing and the source's comments read-only, turning stored CR LF line breaks into
 * the editor's on the way in and back on the way out.
 */
#include "shell/MetadataForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "base/HelpTopics.h"
#include "shell/HelpPages.h"

namespace qvl {

namespace {

// Index of the APP1 box and of its mask bit.
constexpr int kApp1 = 1;
// Boxes fill columns from top to bottom, so index 7 lands in row 1 of column 1.
constexpr int kBoxesPerColumn = 6;

// "&OK", "&Cancel" and "&Help" for `topic`.
QDialogButtonBox* MakeButtons(QDialog* window, int topic) {
  auto* buttons = new QDialogButtonBox(window);
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  QPushButton* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("HelpBtn"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, window, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, window,
                   [window, topic] { ShowHelpTopic(window, topic); });
  return buttons;
}

// Indices without a description get a numbered caption, so index 13 shows "APP13".
QString BoxCaption(int index) {
  switch (index) {
    case 0:
      return QStringLiteral("APP0 (JFIF data)");
    case kApp1:
      return QStringLiteral("APP1 (EXIF and/or IPTC data)");
    case kCommentMarkerIndex:
      return QStringLiteral("COM (text information)");
    default:
      return QStringLiteral("APP%1").arg(index);
  }
}

// Stored line breaks (CR LF, or a lone CR) as the editor's.
QString FromStoredText(QString text) {
  // CR LF must be replaced first, or the lone-CR step would turn each "\r\n" into two line breaks.
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Comment bytes as text: UTF-8 where they are valid UTF-8 (what most programs write now), else
// Latin-1, which reads every byte as one character so that none is lost.
QString CommentText(const std::string& bytes) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // A single invalid byte anywhere sends the whole comment to Latin-1.
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

TMetadataForm::TMetadataForm(std::int32_t mask, bool sourceHasExif, std::int32_t defaultMask,
                             QWidget* owner)
    : QDialog(owner), mask_(mask), sourceHasExif_(sourceHasExif) {
  setObjectName(QStringLiteral("MetadataForm"));
  setWindowTitle(QStringLiteral("JPEG Metadata"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      QStringLiteral("Various information JPEG data segments of the source JPEG can be hold or "
                     "removed from the resulting JPEG image file by checking or unchecking these "
                     "fields."),
      this);
  text->setWordWrap(true);
  layout->addWidget(text);

  auto* group = new QGroupBox(QStringLiteral(" Keep metadata "), this);
  auto* grid = new QGridLayout(group);
  // Box i stands for mask bit i, and the number of boxes comes from KeepBoxes' size.
  for (int i = 0; i < static_cast<int>(KeepBoxes.size()); ++i) {
    auto* box = new QCheckBox(BoxCaption(i), group);
    KeepBoxes[static_cast<std::size_t>(i)] = box;
    grid->addWidget(box, i % kBoxesPerColumn, i / kBoxesPerColumn);
    // Box 0 is neither filled from the mask nor connected; only ShowJFIFIndicator sets it.
    if (i == 0) continue;
    // Mask 6 (binary 110) ticks boxes 1 and 2.
    box->setChecked((mask >> i) & 1);
    // A box changed by hand, or by Check all / Uncheck all, leaves the default behind.
    connect(box, &QCheckBox::toggled, this, [this, i] {
      DefaultCheck->setChecked(false);
      if (i == kApp1) ShowJFIFIndicator();
    });
  }
  // APP0 only tells whether the encoder writes its own JFIF header.
  KeepBoxes[0]->setEnabled(false);
  CheckAllBtn = new QPushButton(QStringLiteral("Check all"), group);
  UncheckAllBtn = new QPushButton(QStringLiteral("Uncheck all"), group);
  connect(CheckAllBtn, &QPushButton::clicked, this, [this] { SetAll(true); });
  connect(UncheckAllBtn, &QPushButton::clicked, this, [this] { SetAll(false); });
  auto* buttonsRow = new QHBoxLayout;
  buttonsRow->addWidget(CheckAllBtn);
  buttonsRow->addWidget(UncheckAllBtn);
  buttonsRow->addStretch();
  // The Check all / Uncheck all row sits below every box row, in row kBoxesPerColumn, spanning
  // three columns.
  grid->addLayout(buttonsRow, kBoxesPerColumn, 0, 1, 3);
  layout->addWidget(group);

  DefaultCheck = new QCheckBox(QStringLiteral("Default options"), this);
  // Ticked only when the whole incoming mask equals the default, including bits that have no box.
  DefaultCheck->setChecked(defaultMask == mask);
  layout->addWidget(DefaultCheck);
  layout->addWidget(MakeButtons(this, kHelpMetadataWindow));
  // Sets box 0 once all boxes exist, since the initial fill ran before any toggled connection.
  ShowJFIFIndicator();
}

void TMetadataForm::SetAll(bool keep) {
  // Starts at 1 to leave box 0 alone. Each box that changes clears DefaultCheck through its
  // toggled handler, and the explicit clear covers the case where no box changed.
  for (std::size_t i = 1; i < KeepBoxes.size(); ++i) KeepBoxes[i]->setChecked(keep);
  DefaultCheck->setChecked(false);
}

// The encoder writes its JFIF header unless the result keeps the source's EXIF data.
void TMetadataForm::ShowJFIFIndicator() {
  // A source with EXIF whose APP1 box is kept leaves box 0 unticked, and a source without EXIF
  // keeps it ticked whatever APP1 shows.
  KeepBoxes[0]->setChecked(!sourceHasExif_ || !KeepBoxes[kApp1]->isChecked());
}

std::int32_t TMetadataForm::Mask() const {
  // Starting from mask_ keeps bit 0 and any bits beyond the boxes exactly as they came in.
  std::int32_t mask = mask_;
  for (int i = 1; i < static_cast<int>(KeepBoxes.size()); ++i) {
    // Box 3 gives bit 8.
    const std::int32_t bit = std::int32_t{1} << i;
    mask = KeepBoxes[static_cast<std::size_t>(i)]->isChecked() ? (mask | bit) : (mask & ~bit);
  }
  return mask;
}

bool TMetadataForm::MakeDefault() const { return DefaultCheck->isChecked(); }

TCommentsForm::TCommentsForm(const std::string& ownComment, const std::string& sourceComments,
                             bool keepSourceComments, QWidget* owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("CommentsForm"));
  setWindowTitle(QStringLiteral("Edit/View text comments"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      QStringLiteral("You can view and edit text embedded in your JPEG file. Feel free to include "
                     "your signature, comment or copyright notice. This text is normally "
                     "invisible in a JPEG image."),
      this);
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addWidget(new QLabel(QStringLiteral("Own comment:"), this));
  // c_str() makes the conversion stop at the first NUL byte, and the rest is read as UTF-8.
  OwnMemo = new QPlainTextEdit(FromStoredText(QString::fromUtf8(ownComment.c_str())), this);
  layout->addWidget(OwnMemo, 1);
  layout->addWidget(new QLabel(QStringLiteral("Existing comments:"), this));
  // The source's comments go through CommentText, so bytes that are not UTF-8 still show.
  ExistingMemo = new QPlainTextEdit(FromStoredText(CommentText(sourceComments)), this);
  ExistingMemo->setReadOnly(true);
  layout->addWidget(ExistingMemo, 1);
  PreserveCheck = new QCheckBox(QStringLiteral("Preserve the existing text comments"), this);
  PreserveCheck->setChecked(keepSourceComments);
  connect(PreserveCheck, &QCheckBox::toggled, this, [this] { ShowPreserved(); });
  layout->addWidget(PreserveCheck);
  layout->addWidget(MakeButtons(this, kHelpComments));
  // Runs once so the field's colour matches the initial check box before any toggle.
  ShowPreserved();
  resize(480, 420);
}

// The existing comments look like a field while they are kept and greyed while they are not.
void TCommentsForm::ShowPreserved() {
  QPalette colours = ExistingMemo->palette();
  colours.setColor(QPalette::Base,
                   palette().color(PreserveCheck->isChecked() ? QPalette::Base : QPalette::Button));
  ExistingMemo->setPalette(colours);
}

std::string TCommentsForm::OwnComment() const {
  // Comment lines are stored with CR LF between them, as the source's comments are joined.
  return OwnMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

bool TCommentsForm::KeepSourceComments() const { return PreserveCheck->isChecked(); }

}  // namespace qvl
