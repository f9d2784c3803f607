/*
 * Builds the watermark panel and keeps it in step with the active image's list of TOverlay
 * objects. Every control change goes through Edit, which ignores events while filling_ is set,
 * waits for the image window to go idle, runs a small write lambda that reports through Store
 * whether anything changed, sets layout flags and counts a change of the image. Fill and
 * FillCurrent copy the model back into the controls under filling_, so the signals those writes
 * raise change nothing. Typed text is gathered by a single-shot timer into one change of the
 * window it was typed for. New, Delete and picture choice first commit pending text and wait idle,
 * then refill.
 */
#include "shell/OverlayToolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "engine/OverlayPictures.h"
#include "imaging/OverlayText.h"
#include "shell/CommandIcons.h"
#include "shell/ImageForm.h"
#include "shell/LevelControl.h"
#include "shell/MessageBoxes.h"
#include "shell/PanelTabs.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

// Pause after the last keystroke before typed text counts as one change; each keystroke restarts
// the single-shot timer, so steady typing delays the commit.
constexpr int kTextCommitMs = 700;
// Side length in pixels of the square colour icons on the colour buttons.
constexpr int kColourSwatch = 16;
constexpr char kPictureFilter[] =
    "Pictures (*.png *.bmp *.jpg *.jpeg *.gif *.tif *.tiff *.tga *.pcx *.ppm *.pgm *.webp);;"
    "All files (*)";
constexpr char kPictureFailed[] = "Cannot use this picture as a watermark:\r\n";
// UTF-8 literals inserted by the text memo's context menu; they are read with fromUtf8, not as
// Latin-1.
const char* const kSpecialCharacters[] = {"©", "®", "™", "€", "§"};
// Indexed by overlay kind, in the order of kOverlayKindNames; index kOverlayPicture also gives the
// Image button its icon.
const char* const kKindIcons[] = {"qvl-watermark-text", "qvl-watermark-picture"};

// Engine names are converted as Latin-1, one character per byte, with the length taken from the
// view, so no terminating zero is needed.
QString FromLatin(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// 0x00BBGGRR and back.
QColor ToColour(std::int32_t colour) {
  // Red sits in the lowest byte: 0x00336699 gives red 0x99, green 0x66, blue 0x33. FromColour
  // packs the same way back, dropping alpha and leaving the top byte zero.
  const auto c = static_cast<std::uint32_t>(colour);
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}
std::int32_t FromColour(const QColor& colour) {
  return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// The colour fills the whole pixmap and a dark grey frame is drawn on it; the rectangle is one
// pixel smaller because drawRect with a one-pixel pen reaches one pixel past its width and height.
QIcon Swatch(const QColor& colour) {
  QPixmap pixmap(kColourSwatch, kColourSwatch);
  pixmap.fill(colour);
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  painter.drawRect(0, 0, kColourSwatch - 1, kColourSwatch - 1);
  return QIcon(pixmap);
}

// `hint` is split at '|': the part before it becomes the tooltip and the part after it the status
// tip. "Font|Font and style of the text" gives tooltip "Font"; a hint with no '|' gives an empty
// status tip.
QToolButton* MakeButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  button->setStatusTip(hint.section(QLatin1Char('|'), 1));
  return button;
}

// Writes `value` into `field`; true when it differed.
template <class T, class V>
bool Store(T& field, V value) {
  // The comparison uses the value after it is cast to the field's type, so what is compared is
  // exactly what would be stored. A false result lets callers skip setting flags and counting a
  // change.
  if (field == static_cast<T>(value)) return false;
  field = static_cast<T>(value);
  return true;
}

// QPlainTextEdit separates lines with "\n". They become CR LF before SplitLines, the reverse of
// FillCurrent, which turns the "\r\n" from JoinLines into "\n" for the memo.
std::vector<std::string> MemoLines(const QString& text) {
  QString crlf = text;
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return SplitLines(crlf.toStdString());
}

}  // namespace

// The panel widget belongs to `parent` and the timer to this object. Every control is built before
// the final Fill, because FillCurrent writes into all of them.
TOverlayPanels::TOverlayPanels(TActiveImage active, QAction* newAction, QAction* deleteAction,
                               QWidget* parent)
    : QObject(parent),
      active_(std::move(active)),
      panel_(new QWidget(parent)),
      textCommit_(new QTimer(this)) {
  panel_->setObjectName(QStringLiteral("OverlayPanel"));
  textCommit_->setSingleShot(true);
  textCommit_->setInterval(kTextCommitMs);
  connect(textCommit_, &QTimer::timeout, this, [this] { CommitText(); });

  auto* layout = new QHBoxLayout(panel_);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* listColumn = new QVBoxLayout;
  auto* listLabel = new QLabel(QStringLiteral("Select a watermark to edit"), panel_);
  WtrmkCombo = new QComboBox(panel_);
  WtrmkCombo->setMinimumContentsLength(4);
  WtrmkCombo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  WtrmkCombo->setToolTip(QStringLiteral("Select a watermark to edit"));
  WtrmkCombo->setStatusTip(QStringLiteral("The watermark whose options and content are shown"));
  listLabel->setBuddy(WtrmkCombo);
  auto* buttons = new QHBoxLayout;
  // Each button takes its action as default action, so its text, icon and enabled state follow the
  // main window's command.
  for (QAction* action : {newAction, deleteAction}) {
    auto* button = new QToolButton(panel_);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(24, 24));
    buttons->addWidget(button);
  }
  buttons->addStretch();
  listColumn->addWidget(listLabel);
  listColumn->addWidget(WtrmkCombo);
  listColumn->addLayout(buttons);
  listColumn->addStretch();
  layout->addLayout(listColumn, 0);

  WtrmkTabs = new QTabWidget(panel_);
  WtrmkTabs->setTabPosition(QTabWidget::West);
  WtrmkTabs->addTab(BuildOptionsTab(), QStringLiteral("Options"));
  WtrmkTabs->addTab(BuildContentTab(), QStringLiteral("Content"));
  // Beyond this the sliders only grow longer; the rest of a wide toolbar stays free.
  WtrmkTabs->setMaximumWidth(900);
  layout->addWidget(WtrmkTabs, 1);
  layout->addStretch(0);

  AskPictureFile = [this] {
    return QFileDialog::getOpenFileName(panel_, QStringLiteral("Open"), QString(),
                                        QString::fromLatin1(kPictureFilter));
  };

  connect(WtrmkCombo, &QComboBox::activated, this, &TOverlayPanels::ChooseWatermark);
  // The panel's own resize events decide on which side the tab strip stands.
  panel_->installEventFilter(this);
  Fill();
}

// The tab strip goes on top of a narrow panel and back to the left side of a wide one.
bool TOverlayPanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Resize) {
    // TabsOnTop is told where the strip is now, so its answer may depend on the present side. The
    // position is set only when the answer differs from it.
    const bool onTop = WtrmkTabs->tabPosition() == QTabWidget::North;
    if (TabsOnTop(panel_->width(), panel_->height(), onTop) != onTop)
      WtrmkTabs->setTabPosition(onTop ? QTabWidget::West : QTabWidget::North);
  }
  return QObject::eventFilter(watched, event);
}

QWidget* TOverlayPanels::BuildOptionsTab() {
  auto* tab = new QWidget(panel_);
  auto* grid = new QGridLayout(tab);
  grid->setContentsMargins(4, 2, 4, 2);
  TypeCombo = new QComboBox(tab);
  // A TypeCombo index is an overlay kind; kKindIcons holds two entries, so the kind list is read
  // only as far as it has icons.
  for (std::size_t i = 0; i < kOverlayKindNames.size(); ++i)
    TypeCombo->addItem(CommandIcon(QString::fromLatin1(kKindIcons[i])),
                       FromLatin(kOverlayKindNames[i]));
  TypeCombo->setStatusTip(QStringLiteral("A watermark of text or of a picture"));
  auto* typeLabel = new QLabel(QStringLiteral("Type:"), tab);
  typeLabel->setBuddy(TypeCombo);
  OpacityTrackBar = new TLevelControl(QStringLiteral("Opacity"), 0, 100, 100, Qt::Horizontal, tab);
  OpacityTrackBar->setStatusTip(QStringLiteral("0 leaves the picture unchanged, 100 covers it"));
  PositionCombo = new QComboBox(tab);
  // The presets come first in their table order, then one last entry for a position set by the
  // sliders. OverlayPositionIndex picks among these indices from HPos and VPos.
  for (const TOverlayPositionPreset& preset : kOverlayPositionPresets)
    PositionCombo->addItem(FromLatin(preset.Name));
  PositionCombo->addItem(FromLatin(kOverlayPositionDefinedName));
  PositionCombo->setStatusTip(QStringLiteral("Where the watermark stands on the picture"));
  auto* positionLabel = new QLabel(QStringLiteral("Position"), tab);
  positionLabel->setBuddy(PositionCombo);
  HPosTrackBar = new TLevelControl(QStringLiteral("Horizontal"), 0, 100, 50, Qt::Horizontal, tab);
  VPosTrackBar = new TLevelControl(QStringLiteral("Vertical"), 0, 100, 50, Qt::Horizontal, tab);
  HPosTrackBar->setStatusTip(QStringLiteral("Percent of the free width left of the watermark"));
  VPosTrackBar->setStatusTip(QStringLiteral("Percent of the free height above the watermark"));

  grid->addWidget(typeLabel, 0, 0);
  grid->addWidget(TypeCombo, 0, 1);
  grid->addWidget(OpacityTrackBar, 1, 0, 1, 2);
  grid->addWidget(positionLabel, 0, 2);
  grid->addWidget(PositionCombo, 0, 3);
  grid->addWidget(HPosTrackBar, 1, 2, 1, 2);
  grid->addWidget(VPosTrackBar, 2, 2, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(3, 1);

  // A switch to the picture kind, when no picture is loaded but a file name is stored, also asks
  // for the picture to be read again. The Content page then shows the controls for the new kind.
  connect(TypeCombo, &QComboBox::activated, this, [this](int kind) {
    Edit([kind](TOverlay& o) {
      if (!Store(o.Kind, kind)) return false;
      o.Flags |= kOverlayAppearanceChanged;
      if (o.Kind == kOverlayPicture && o.Picture.Empty() && !o.FileName.empty())
        o.Flags |= kOverlayReloadPicture;
      return true;
    });
    ShowContentPage();
    WtrmkTabs->setCurrentIndex(kTabContent);
  });
  ConnectSlider(OpacityTrackBar, [](TOverlay& o, int value) { return Store(o.Opacity, value); });
  // A slider writes HPos or VPos, flags the position change and moves PositionCombo to the
  // matching entry. filling_ is set around that move so that nothing it triggers can turn into a
  // further edit.
  const auto position = [this](bool horizontal) {
    return [this, horizontal](TOverlay& o, int value) {
      if (!Store(horizontal ? o.HPos : o.VPos, value)) return false;
      o.Flags |= kOverlayPositionChanged;
      filling_ = true;
      PositionCombo->setCurrentIndex(OverlayPositionIndex(o.HPos, o.VPos));
      filling_ = false;
      return true;
    };
  };
  ConnectSlider(HPosTrackBar, position(true));
  ConnectSlider(VPosTrackBar, position(false));
  // ChooseOverlayPosition writes the chosen preset. Only when it changed something are the
  // controls refilled, so the sliders show the new HPos and VPos.
  connect(PositionCombo, &QComboBox::activated, this, [this](int index) {
    if (Edit([index](TOverlay& o) { return ChooseOverlayPosition(o, index); })) FillCurrent();
  });
  return tab;
}

QWidget* TOverlayPanels::BuildContentTab() {
  contentPages_ = new QStackedWidget(panel_);
  contentPages_->addWidget(BuildTextPage());
  contentPages_->addWidget(BuildPicturePage());
  return contentPages_;
}

QWidget* TOverlayPanels::BuildTextPage() {
  auto* page = new QWidget(panel_);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(4, 2, 4, 2);
  auto* textLabel = new QLabel(QStringLiteral("Text:"), page);
  TextMemo = new QPlainTextEdit(page);
  TextMemo->setTabChangesFocus(true);
  TextMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  TextMemo->setStatusTip(QStringLiteral("The text of the watermark, one or more lines"));
  TextMemo->setMinimumWidth(160);
  TextMemo->setFixedHeight(TextMemo->fontMetrics().lineSpacing() * 3 + 12);
  textLabel->setBuddy(TextMemo);
  FontBtn = MakeButton(QStringLiteral("Font..."), QStringLiteral("Font|Font and style of the text"),
                       page);
  ColorBtn =
      MakeButton(QStringLiteral("Color..."), QStringLiteral("Color|Colour of the text"), page);
  AlignCombo = new QComboBox(page);
  for (std::string_view name : kOverlayAlignmentNames) AlignCombo->addItem(FromLatin(name));
  AlignCombo->setToolTip(QStringLiteral("Alignment"));
  AlignCombo->setStatusTip(QStringLiteral("How lines of different widths are aligned"));
  FontSizeCombo = new QComboBox(page);
  FontSizeCombo->setEditable(true);
  for (int size : kOverlayFontSizes) FontSizeCombo->addItem(QString::number(size));
  FontSizeCombo->setInsertPolicy(QComboBox::NoInsert);
  FontSizeCombo->setStatusTip(QStringLiteral("Size of the text in points"));
  auto* sizeLabel = new QLabel(QStringLiteral("Font Size:"), page);
  sizeLabel->setBuddy(FontSizeCombo);

  grid->addWidget(textLabel, 0, 0, Qt::AlignTop);
  grid->addWidget(TextMemo, 0, 1, 3, 1);
  grid->addWidget(FontBtn, 0, 2);
  grid->addWidget(ColorBtn, 0, 3);
  grid->addWidget(AlignCombo, 1, 2, 1, 2);
  grid->addWidget(sizeLabel, 2, 2);
  grid->addWidget(FontSizeCombo, 2, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);

  // textChanged also fires when FillCurrent sets the text, hence the filling_ check. Edit runs
  // with count false: each keystroke writes the lines at once, but only the restarted timer and
  // CommitText count one change, for the window kept in textForm_.
  connect(TextMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (filling_) return;
    const std::vector<std::string> lines = MemoLines(TextMemo->toPlainText());
    const bool changed = Edit(
        [&lines](TOverlay& o) {
          if (!Store(o.Lines, lines)) return false;
          o.Flags |= kOverlayAppearanceChanged;
          return true;
        },
        false);
    if (changed) {
      textForm_ = active_();
      textCommit_->start();
    }
  });
  connect(TextMemo, &QWidget::customContextMenuRequested, this, &TOverlayPanels::ShowTextMenu);
  connect(FontBtn, &QToolButton::clicked, this, &TOverlayPanels::ChooseFont);
  connect(ColorBtn, &QToolButton::clicked, this, [this] { ChooseColour(false); });
  connect(AlignCombo, &QComboBox::activated, this, [this](int alignment) {
    Edit([alignment](TOverlay& o) {
      if (!Store(o.Alignment, alignment)) return false;
      o.Flags |= kOverlayAppearanceChanged;
      return true;
    });
  });
  // A size from the list, or any size typed and confirmed.
  connect(FontSizeCombo, &QComboBox::textActivated, this, &TOverlayPanels::FontSizeEntered);
  connect(FontSizeCombo->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { FontSizeEntered(FontSizeCombo->currentText()); });
  return page;
}

QWidget* TOverlayPanels::BuildPicturePage() {
  auto* page = new QWidget(panel_);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(4, 2, 4, 2);
  auto* imageLabel = new QLabel(QStringLiteral("Image:"), page);
  ImageEdit = new QLineEdit(page);
  ImageEdit->setReadOnly(true);
  ImageEdit->setMinimumWidth(180);
  ImageEdit->setStatusTip(QStringLiteral("The picture file of the watermark"));
  ImageBtn =
      MakeButton(QStringLiteral("..."), QStringLiteral("Image|Chooses the picture file"), page);
  ImageBtn->setIcon(CommandIcon(QString::fromLatin1(kKindIcons[kOverlayPicture])));
  TranspColorBtn = MakeButton(
      QStringLiteral("Transparent Color..."),
      QStringLiteral("Transparent color|Picture pixels close to this colour are left out"), page);
  UseTranspCheck = new QCheckBox(QStringLiteral("Use transparent color"), page);
  UseTranspCheck->setStatusTip(
      QStringLiteral("Leaves out the picture's pixels close to the transparent colour"));
  // The slider holds a slider position, not a tolerance; SliderFromTolerance and
  // ToleranceFromSlider convert between the two. It starts at the position for a tolerance of 25.
  ToleranceTrackBar = new TLevelControl(QStringLiteral("Transparent Color Tolerancy:"), 0, 100,
                                        SliderFromTolerance(25), Qt::Horizontal, page);
  ToleranceTrackBar->setStatusTip(
      QStringLiteral("How far a colour may lie from the transparent colour and still count"));

  grid->addWidget(imageLabel, 0, 0);
  grid->addWidget(ImageEdit, 0, 1, 1, 2);
  grid->addWidget(ImageBtn, 0, 3);
  grid->addWidget(UseTranspCheck, 1, 0, 1, 2);
  grid->addWidget(TranspColorBtn, 1, 2, 1, 2);
  grid->addWidget(ToleranceTrackBar, 2, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);

  connect(ImageBtn, &QToolButton::clicked, this, [this] {
    // With no function set, or with a cancelled dialog, the path is empty and nothing happens.
    const QString path = AskPictureFile ? AskPictureFile() : QString();
    if (!path.isEmpty()) ChoosePicture(path);
  });
  connect(TranspColorBtn, &QToolButton::clicked, this, [this] { ChooseColour(true); });
  // toggled fires for setChecked in FillCurrent as well; Edit returns at once while filling_ is
  // set.
  connect(UseTranspCheck, &QCheckBox::toggled, this, [this](bool on) {
    Edit([on](TOverlay& o) {
      if (!Store(o.UseTranspColor, on ? 1 : 0)) return false;
      o.Flags |= kOverlayAppearanceChanged;
      return true;
    });
  });
  ConnectSlider(ToleranceTrackBar, [](TOverlay& o, int position) {
    if (!Store(o.Tolerance, ToleranceFromSlider(position))) return false;
    o.Flags |= kOverlayAppearanceChanged;
    return true;
  });
  return page;
}

// A slider writes when it is let go or moved by keys or arrows, not at every step of a drag.
void TOverlayPanels::ConnectSlider(TLevelControl* control,
                                   const std::function<bool(TOverlay&, int)>& write) {
  // `write` is copied into the closure because `apply` outlives this call. The value is read when
  // `apply` runs, not when it is connected.
  const auto apply = [this, control, write] {
    const int value = control->Value();
    Edit([&write, value](TOverlay& o) { return write(o, value); });
  };
  // While the handle is dragged the slider is down and each step is ignored; the release then
  // writes once. Keys, arrows and the wheel leave the slider up, so they write at once.
  connect(control, &TLevelControl::ValueChanged, this, [control, apply](int) {
    if (!control->Slider()->isSliderDown()) apply();
  });
  connect(control->Slider(), &QSlider::sliderReleased, this, apply);
}

// Null without an active window, or when the window's index lies outside its list, as with -1 in
// an empty list. The pointer stays valid only while the list is not changed.
TOverlay* TOverlayPanels::CurrentOverlay() const {
  TImageForm* form = active_();
  if (form == nullptr) return nullptr;
  auto& list = form->Image().OverlayList;
  const int index = form->CurrentOverlay;
  if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
  return list[static_cast<std::size_t>(index)].get();
}

// The first check avoids waiting on a window that has nothing to edit. The watermark actually
// written is looked up again after WaitIdle.
bool TOverlayPanels::Edit(const std::function<bool(TOverlay&)>& edit, bool count) {
  if (filling_) return false;
  TImageForm* form = active_();
  if (form == nullptr || CurrentOverlay() == nullptr) return false;
  // A running pass reads the watermarks: it ends before they change.
  form->WaitIdle();
  TOverlay* overlay = CurrentOverlay();
  if (overlay == nullptr || !edit(*overlay)) return false;
  if (count) form->MarkChanged(true);
  return true;
}

// Counts the pending typed text once, for the window it was typed in, even when another window is
// active now. QPointer gives null if that window was closed, and stopping the timer prevents a
// second count.
void TOverlayPanels::CommitText() {
  textCommit_->stop();
  if (textForm_) textForm_->MarkChanged(true);
  textForm_ = nullptr;
}

// Pending text is committed first, because the list shown next may belong to another image.
void TOverlayPanels::Fill() {
  CommitText();
  filling_ = true;
  TImageForm* form = active_();
  const int count = form != nullptr ? static_cast<int>(form->Image().OverlayList.size()) : 0;
  WtrmkCombo->clear();
  for (int i = 1; i <= count; ++i) WtrmkCombo->addItem(QString::number(i));
  if (form != nullptr)
    form->CurrentOverlay = std::clamp(form->CurrentOverlay, 0, std::max(0, count - 1));
  WtrmkCombo->setCurrentIndex(count > 0 ? form->CurrentOverlay : -1);
  filling_ = false;
  FillCurrent();
}

void TOverlayPanels::FillCurrent() {
  // The previous filling_ is restored on exit instead of being cleared, so a call made while
  // another fill runs leaves that fill's guard in place.
  const bool wasFilling = std::exchange(filling_, true);
  const TOverlay* o = CurrentOverlay();
  // Without a watermark, the values of a default-built TOverlay fill the controls, but the text is
  // cleared.
  const TOverlay defaults;
  const TOverlay& shown = o != nullptr ? *o : defaults;
  // Kind and alignment are capped at the last combo index, and opacity is kept within the slider's
  // 0..100.
  TypeCombo->setCurrentIndex(std::min<int>(shown.Kind, 1));
  OpacityTrackBar->SetValue(std::clamp(shown.Opacity, 0, 100));
  PositionCombo->setCurrentIndex(OverlayPositionIndex(shown.HPos, shown.VPos));
  HPosTrackBar->SetValue(shown.HPos);
  VPosTrackBar->SetValue(shown.VPos);
  QString text = QString::fromStdString(JoinLines(shown.Lines));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (o == nullptr) text.clear();
  // The memo is rewritten only when its text differs, so a refill during typing leaves the cursor
  // and undo history alone.
  if (TextMemo->toPlainText() != text) TextMemo->setPlainText(text);
  FontBtn->setText(QString::fromStdString(shown.FontName));
  QStringList style;
  if (shown.FontStyle & kFontBold) style << QStringLiteral("bold");
  if (shown.FontStyle & kFontItalic) style << QStringLiteral("italic");
  if (shown.FontStyle & kFontUnderline) style << QStringLiteral("underline");
  if (shown.FontStyle & kFontStrikeOut) style << QStringLiteral("strike-out");
  FontBtn->setToolTip(QStringLiteral("Font: %1 %2 pt %3")
                          .arg(QString::fromStdString(shown.FontName))
                          .arg(shown.FontSize)
                          .arg(style.join(QLatin1Char(' '))));
  AlignCombo->setCurrentIndex(std::min<int>(shown.Alignment, 2));
  FontSizeCombo->setEditText(QString::number(shown.FontSize));
  ImageEdit->setText(QString::fromStdString(shown.FileName));
  ImageBtn->setToolTip(shown.Description.empty() ? QStringLiteral("Image")
                                                 : QString::fromStdString(shown.Description));
  UseTranspCheck->setChecked(shown.UseTranspColor != 0);
  ToleranceTrackBar->SetValue(SliderFromTolerance(shown.Tolerance));
  ColorBtn->setIcon(Swatch(ToColour(shown.FontColor)));
  TranspColorBtn->setIcon(Swatch(ToColour(shown.TranspColor)));
  ShowContentPage();
  filling_ = wasFilling;
}

void TOverlayPanels::ShowContentPage() {
  // Page 0 holds the text controls and page 1 the picture controls, in the order BuildContentTab
  // added them.
  contentPages_->setCurrentIndex(std::min(TypeCombo->currentIndex(), 1));
}

void TOverlayPanels::EnablePanels(bool enabled) {
  // Both the watermark list and the tabs also need a current watermark.
  const bool any = enabled && CurrentOverlay() != nullptr;
  WtrmkCombo->setEnabled(any);
  WtrmkTabs->setEnabled(any);
}

// A combo index is a list index, because Fill adds the entries "1" to "count" in list order.
void TOverlayPanels::ChooseWatermark(int index) {
  TImageForm* form = active_();
  if (form == nullptr || filling_) return;
  CommitText();
  form->CurrentOverlay = index;
  FillCurrent();
  emit WatermarksChanged();
}

namespace {

// A new watermark's text size for a picture `width` pixels wide: the largest listed size up to a
// twelfth of the width, and never more than the usual default, so that the default text stays
// well inside a small picture.
int FittingFontSize(int width) {
  // Example: a width of 300 gives 300 / 12 = 25; if the default size is larger, the bound is 25.
  // The loop keeps the last listed size not above the bound, and with no such size it keeps the
  // first listed one.
  const int most = std::min(TOverlay().FontSize, width / 12);
  int size = kOverlayFontSizes.front();
  for (const int listed : kOverlayFontSizes) {
    if (listed <= most) size = listed;
  }
  return size;
}

}  // namespace

void TOverlayPanels::NewWatermark() {
  TImageForm* form = active_();
  if (form == nullptr) return;
  CommitText();
  // A running pass reads the list, so it must end before push_back can move its elements.
  form->WaitIdle();
  TJPEGImage& image = form->Image();
  image.OverlayList.push_back(
      CreateOverlay(form->SourceBitmap().Width(), form->SourceBitmap().Height()));
  // CreateOverlay receives the source size; only the font size is then replaced by one that fits
  // the width.
  image.OverlayList.back()->FontSize = FittingFontSize(form->SourceBitmap().Width());
  form->CurrentOverlay = static_cast<int>(image.OverlayList.size()) - 1;
  form->MarkChanged(true);
  Fill();
  WtrmkTabs->setCurrentIndex(kTabOptions);
  emit WatermarksChanged();
}

void TOverlayPanels::DeleteWatermark() {
  TImageForm* form = active_();
  if (form == nullptr || CurrentOverlay() == nullptr) return;
  CommitText();
  form->WaitIdle();
  TJPEGImage& image = form->Image();
  image.DeleteOverlay(form->CurrentOverlay);
  // Deleting the last of three (index 2) leaves index 1. Deleting the only one gives -1, which
  // Fill turns into 0 with no selection in the combo.
  form->CurrentOverlay =
      std::min(form->CurrentOverlay, static_cast<int>(image.OverlayList.size()) - 1);
  form->MarkChanged(true);
  Fill();
  emit WatermarksChanged();
}

bool TOverlayPanels::ChoosePicture(const QString& path) {
  TImageForm* form = active_();
  if (form == nullptr || CurrentOverlay() == nullptr) return false;
  CommitText();
  form->WaitIdle();
  TOverlay* overlay = CurrentOverlay();
  if (overlay == nullptr) return false;
  const int width = form->SourceBitmap().Width();
  const int height = form->SourceBitmap().Height();
  // The state is saved before any change. If reading the picture throws, a watermark rebuilt from
  // that state replaces the half-changed one. `budget` bounds the picture's bytes.
  const TOverlayState before = SaveOverlayState(*overlay);
  const std::uint64_t budget = form->Image().MaxPictureBytes;
  try {
    ChooseOverlayPicture(
        *overlay, ToStdString(path), nullptr, width, height,
        [budget](const std::string& file) { return LoadOverlayPicture(file, budget); });
  } catch (const std::exception& error) {
    // A picture that cannot be read leaves the watermark as it was.
    *overlay = std::move(*RestoreOverlay(before, width, height));
    ShowWarning(panel_, QString::fromLatin1(kPictureFailed) + path + QStringLiteral("\r\n") +
                            QString::fromUtf8(error.what()));
    FillCurrent();
    return false;
  }
  form->MarkChanged(true);
  FillCurrent();
  return true;
}

void TOverlayPanels::ChooseFont() {
  const TOverlay* o = CurrentOverlay();
  if (o == nullptr) return;
  QFont initial(QString::fromStdString(o->FontName));
  // QFont needs a positive point size, so the stored size is held within 1..kMaxOverlayFontSize
  // for the dialog.
  initial.setPointSize(std::clamp(o->FontSize, 1, kMaxOverlayFontSize));
  initial.setBold((o->FontStyle & kFontBold) != 0);
  initial.setItalic((o->FontStyle & kFontItalic) != 0);
  initial.setUnderline((o->FontStyle & kFontUnderline) != 0);
  initial.setStrikeOut((o->FontStyle & kFontStrikeOut) != 0);
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, initial, panel_, QStringLiteral("Font"));
  if (!ok) return;
  const std::uint8_t style = (font.bold() ? kFontBold : 0) | (font.italic() ? kFontItalic : 0) |
                             (font.underline() ? kFontUnderline : 0) |
                             (font.strikeOut() ? kFontStrikeOut : 0);
  Edit([&font, style](TOverlay& overlay) {
    bool changed = Store(overlay.FontName, font.family().toStdString());
    // pointSize is -1 for a font set in pixels, and then the stored size is kept.
    if (font.pointSize() > 0) changed |= Store(overlay.FontSize, font.pointSize());
    changed |= Store(overlay.FontStyle, style);
    if (changed) overlay.Flags |= kOverlayAppearanceChanged;
    return changed;
  });
  // The refill runs even when nothing changed, so the controls show the stored values again.
  FillCurrent();
}

void TOverlayPanels::ChooseColour(bool transparent) {
  const TOverlay* o = CurrentOverlay();
  if (o == nullptr) return;
  const QColor colour =
      QColorDialog::getColor(ToColour(transparent ? o->TranspColor : o->FontColor), panel_);
  // A cancelled dialog returns an invalid colour, which leaves the watermark unchanged.
  if (!colour.isValid()) return;
  Edit([transparent, value = FromColour(colour)](TOverlay& overlay) {
    if (!Store(transparent ? overlay.TranspColor : overlay.FontColor, value)) return false;
    overlay.Flags |= kOverlayAppearanceChanged;
    return true;
  });
  FillCurrent();
}

void TOverlayPanels::FontSizeEntered(const QString& text) {
  bool ok = false;
  // "  18 " gives 18. Text that is not a number, or a size outside 1..kMaxOverlayFontSize, writes
  // nothing, and the refill puts the stored size back into the box.
  const int size = text.trimmed().toInt(&ok);
  if (ok && size >= 1 && size <= kMaxOverlayFontSize) {
    Edit([size](TOverlay& o) {
      if (!Store(o.FontSize, size)) return false;
      o.Flags |= kOverlayAppearanceChanged;
      return true;
    });
  }
  FillCurrent();
}

void TOverlayPanels::ShowTextMenu(const QPoint& at) {
  // The menu is built for each request and exec blocks until it closes. An inserted character
  // raises textChanged, so it takes the same timed path as typed text.
  QMenu menu(TextMemo);
  menu.addAction(QStringLiteral("Undo"), TextMemo, &QPlainTextEdit::undo);
  menu.addAction(QStringLiteral("Copy"), TextMemo, &QPlainTextEdit::copy);
  menu.addAction(QStringLiteral("Insert"), TextMemo, &QPlainTextEdit::paste);
  menu.addAction(QStringLiteral("Select all"), TextMemo, &QPlainTextEdit::selectAll);
  menu.addSeparator();
  for (const char* character : kSpecialCharacters) {
    const QString text = QString::fromUtf8(character);
    menu.addAction(text, TextMemo, [this, text] { TextMemo->insertPlainText(text); });
  }
  menu.exec(TextMemo->mapToGlobal(at));
}

}  // namespace qvl
