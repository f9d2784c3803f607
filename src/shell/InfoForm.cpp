/*
 * Builds the image information dialog. Its General page shows a preview, dimensions, name,
 * creation time, a histogram and a grid of source and result values. An EXIF page is added only
 * when the image has EXIF, and a quantization table page only when the source is JPEG. The
 * constructor first creates all the pages' widgets and then fills them from the TImageForm,
 * because each Fill method writes into labels its Make method created. A connection to the form's
 * ScoreReady signal keeps the quality score row current while the dialog is open.
 */
#include "shell/InfoForm.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <chrono>
#include <exception>

#include "base/KeepMask.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"
#include "metadata/Exif.h"
#include "shell/ImageForm.h"
#include "shell/QtConversions.h"
#include "shell/StatusTexts.h"

namespace qvl {

namespace {

// The preview label is a fixed square of this many pixels; FillGeneral scales the source to fit
// inside it.
constexpr int kPreviewBox = 153;

// The order of these captions fixes the indices of SourceValues and ResultValues, so index 7 is
// the score row that ScoreText and the ScoreReady connection update.
const std::array<const char*, 8> kRowCaptions = {
    "File Size:",         "File Type:",        "Sub Type:",       "Pixel Format:",
    "Compression Ratio:", "Has Been Modifed?", "Has Been Saved?", "Quality Score:"};

// The result's Ssimulacra2 score (100 for no visible loss), "computing..." until it is known.
QString ScoreText(const TImageForm& form) {
  // Without a result there is nothing to score, so the row shows a dash rather than
  // "computing...".
  if (!form.HasResult()) return QStringLiteral("-");
  if (const std::optional<double> score = form.Score())
    return QString::asprintf("%.1f (Ssimulacra 2)", ShownScore(*score));
  return QStringLiteral("computing...");
}

QString Bytes(std::int64_t size) {
  return QStringLiteral("%1 %2").arg(size).arg(QStringLiteral("bytes"));
}

QString SubType(bool grayscale, bool progressive) {
  QStringList words;
  if (grayscale) words << QStringLiteral("Grayscale");
  if (progressive) words << QStringLiteral("Progressive");
  // Both flags give "Grayscale, Progressive"; neither gives "-".
  return words.isEmpty() ? QStringLiteral("-") : words.join(QStringLiteral(", "));
}

QString Ratio(double ratio) {
  // The ratio is padded to width 5 with one decimal, so 12.345 becomes "1: 12.3"; zero or a
  // negative ratio shows "-".
  return ratio > 0 ? QStringLiteral("1:%1").arg(ratio, 5, 'f', 1) : QStringLiteral("-");
}

void SetColoured(QLabel* label, const QString& text, const char* colour, bool bold) {
  label->setText(text);
  QString style;
  // A null colour leaves the colour unset, and an empty style sheet clears any styling applied
  // earlier.
  if (colour != nullptr) style += QStringLiteral("color: %1;").arg(QLatin1String(colour));
  if (bold) style += QStringLiteral("font-weight: bold;");
  label->setStyleSheet(style);
}

}  // namespace

THistogramView::THistogramView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(256, 110);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
}

void THistogramView::SetHistograms(const THistograms& histograms) {
  histograms_ = histograms;
  update();
}

void THistogramView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  // One scale is computed from all the histograms and the height, and every curve uses it, so the
  // four curves' heights stay comparable.
  const double scale = HistogramScale(histograms_, h);
  const std::array<std::pair<const THistogram*, QColor>, 4> curves = {{
      {&histograms_.Red, QColor(255, 0, 0)},
      {&histograms_.Green, QColor(0, 128, 0)},
      {&histograms_.Blue, QColor(0, 0, 255)},
      {&histograms_.Luma, QColor(192, 192, 122)},
  }};
  for (const auto& [histogram, colour] : curves) {
    painter.setPen(colour);
    QPolygon line;
    // HistogramCurve returns points already in widget coordinates for this width and height.
    for (const THistogramPoint& point : HistogramCurve(*histogram, scale, w, h))
      line << QPoint(point.X, point.Y);
    painter.drawPolyline(line);
  }
}

TInfoForm::TInfoForm(const TImageForm& form, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("InfoForm"));
  setWindowTitle(QStringLiteral("Image Information"));
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->addTab(MakeGeneralPage(), QStringLiteral("General"));
  // The EXIF and tables pages are built unconditionally but are added as tabs only below, when
  // their data exists.
  QWidget* exif = MakeExifPage();
  QWidget* tables = MakeTablesPage();
  layout->addWidget(Pages);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);

  // The score may arrive while the window is open.
  connect(&form, &TImageForm::ScoreReady, this,
          [this, &form] { ResultValues[7]->setText(ScoreText(form)); });
  // A failure leaves the remaining fields as they are; the window still opens.
  try {
    FillGeneral(form);
    if (form.Image().HasExif()) {
      // exifPage_ keeps the tab index the EXIF page was given.
      exifPage_ = Pages->addTab(exif, QStringLiteral("EXIF"));
      FillExif(form);
    } else {
      // An unused page is only hidden; it stays a child of the dialog and is freed with it.
      exif->hide();
    }
    if (form.SourceFacts().FormatNumber == kFormatJPEG) {
      Pages->addTab(tables, QStringLiteral("JPEG Tables"));
      FillTables(form);
    } else {
      tables->hide();
    }
  } catch (const std::exception&) {
  }
}

QWidget* TInfoForm::MakeGeneralPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  PreviewImage = new QLabel(page);
  PreviewImage->setFixedSize(kPreviewBox, kPreviewBox);
  PreviewImage->setAlignment(Qt::AlignCenter);
  PreviewImage->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  top->addWidget(PreviewImage);
  auto* facts = new QVBoxLayout;
  DimensionsLabel = new QLabel(page);
  QFont big = DimensionsLabel->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  DimensionsLabel->setFont(big);
  FileNameLabel = new QLabel(page);
  FileNameLabel->setWordWrap(true);
  FileNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  CreatedLabel = new QLabel(page);
  facts->addWidget(DimensionsLabel);
  facts->addWidget(FileNameLabel);
  facts->addWidget(CreatedLabel);
  Histogram = new THistogramView(page);
  facts->addWidget(Histogram, 1);
  top->addLayout(facts, 1);
  layout->addLayout(top);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("<b>Source</b>"), page), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("<b>Result</b>"), page), 0, 2);
  for (int row = 0; row < static_cast<int>(kRowCaptions.size()); ++row) {
    // Caption labels get no parent here; the grid reparents them once it is added to the page's
    // layout.
    grid->addWidget(new QLabel(QString::fromLatin1(kRowCaptions[static_cast<std::size_t>(row)])),
                    row + 1, 0);
    // Only the first five rows have a source cell; the modified, saved and score rows exist only
    // in the result column.
    if (row < 5) {
      SourceValues[row] = new QLabel(QStringLiteral("-"), page);
      grid->addWidget(SourceValues[row], row + 1, 1);
    }
    ResultValues[row] = new QLabel(QStringLiteral("-"), page);
    grid->addWidget(ResultValues[row], row + 1, 2);
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);
  layout->addStretch();
  return page;
}

QWidget* TInfoForm::MakeExifPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  ExifSizeLabel = new QLabel(page);
  layout->addWidget(ExifSizeLabel);
  ExifList = new QTreeWidget(page);
  ExifList->setHeaderLabels(
      {QStringLiteral("Property"), QStringLiteral("Value"), QStringLiteral("Key")});
  ExifList->hideColumn(2);  // the key each row was looked up by
  ExifList->setRootIsDecorated(false);
  ExifList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(ExifList);
  return page;
}

QWidget* TInfoForm::MakeTablesPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  TablesText = new QPlainTextEdit(page);
  TablesText->setReadOnly(true);
  // A fixed-pitch font keeps the four-character table columns aligned.
  TablesText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(TablesText);
  return page;
}

void TInfoForm::FillGeneral(const TImageForm& form) {
  const TSourceInfo& facts = form.SourceFacts();
  const TJPEGImage& image = form.Image();
  DimensionsLabel->setText(QStringLiteral("%1 x %2").arg(facts.Width).arg(facts.Height));
  FileNameLabel->setText(QStringLiteral("File Name: ") + QFileInfo(form.FileName()).fileName());
  // When dates were not read, the created label stays empty.
  if (facts.DatesRead) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(facts.CreationTime.time_since_epoch());
    // The creation time is truncated to whole seconds before it is formatted in the user's locale.
    const QDateTime created = QDateTime::fromSecsSinceEpoch(seconds.count());
    const QLocale locale;
    CreatedLabel->setText(QStringLiteral("Created: ") +
                          locale.toString(created.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          locale.toString(created.time(), QLocale::LongFormat));
  }

  // Source column.
  const bool jpeg = facts.FormatNumber == kFormatJPEG;
  const std::optional<TJPEGFrameFacts>& frame = facts.JPEGFrame;
  SourceValues[0]->setText(Bytes(facts.FileSize));
  // For a JPEG source, EXIF or JFIF is chosen by whether the image has EXIF; any other format
  // shows its own description.
  SourceValues[1]->setText(jpeg ? (image.HasExif() ? QStringLiteral("JPEG/EXIF compliant")
                                                   : QStringLiteral("JPEG/JFIF compliant"))
                                : ToQString(facts.FormatDescription));
  // A single component is reported as Grayscale.
  SourceValues[2]->setText(frame ? SubType(frame->Components == 1, frame->Progressive)
                                 : QStringLiteral("-"));
  SourceValues[3]->setText(
      QStringLiteral("%1 %2").arg(facts.BitsPerPixel).arg(QStringLiteral("bits")));
  SourceValues[4]->setText(Ratio(facts.Ratio24));

  // Result column.
  const bool grey = image.Grayscale != 0;
  ResultValues[0]->setText(form.HasResult() ? Bytes(form.ResultSize()) : QStringLiteral("-"));
  // The result is called EXIF compliant only when the source has EXIF and the keep mask's EXIF bit
  // is set.
  const bool keepsExif = image.HasExif() && (image.KeepJPEGDataMask & kKeepExifBit) != 0;
  ResultValues[1]->setText(keepsExif ? QStringLiteral("JPEG/EXIF compliant")
                                     : QStringLiteral("JPEG/JFIF compliant"));
  ResultValues[2]->setText(SubType(grey, image.ProgressiveEncoding != 0));
  // The result's pixel format follows the grayscale setting: 8 bits for grayscale, otherwise 24.
  ResultValues[3]->setText(QStringLiteral("%1 %2").arg(grey ? 8 : 24).arg(QStringLiteral("bits")));
  const double ratio = form.HasResult() ? image.ResultRatio() : 0;
  SetColoured(ResultValues[4], ratio > 0 ? Ratio(ratio) : QStringLiteral("1:??"), nullptr, true);
  // Any entry in the modification list, even one that has not been applied, counts as modified.
  if (image.Modifications.Count() > 0) {
    SetColoured(ResultValues[5], QStringLiteral("Yes"), "red", false);
  } else {
    SetColoured(ResultValues[5], QStringLiteral("No"), nullptr, false);
  }
  // Without a result the saved row keeps its initial "-".
  if (form.HasResult()) {
    SetColoured(ResultValues[6], form.Saved() ? QStringLiteral("Yes") : QStringLiteral("No"),
                form.Saved() ? "teal" : "red", true);
  }

  // Preview and histogram of the working source.
  const TBitmap& source = form.SourceBitmap();
  if (source.Width() > 0 && source.Height() > 0) {
    // FitRect supplies the target size, so scaled() takes that rectangle as given and ignores the
    // aspect ratio.
    const TRect fit = FitRect(source.Width(), source.Height(), kPreviewBox, kPreviewBox);
    PreviewImage->setPixmap(QPixmap::fromImage(
        BitmapToImage(source).scaled(fit.Right - fit.Left, fit.Bottom - fit.Top,
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    THistograms histograms = ComputeHistograms(DescribeBitmap(source));
    for (THistogram* h : {&histograms.Red, &histograms.Green, &histograms.Blue, &histograms.Luma})
      SmoothAndRank(*h, 50, 8);
    Histogram->SetHistograms(histograms);
  }
  // The score row is filled last; later values arrive through the ScoreReady connection.
  ResultValues[7]->setText(ScoreText(form));
}

void TInfoForm::FillExif(const TImageForm& form) {
  // The EXIF block is read from entry 1 of the image's marker texts, and its length is shown as
  // the EXIF size.
  const std::string& exif = form.Image().MarkerTexts[1];
  ExifSizeLabel->setText(QStringLiteral("EXIF data size: ") +
                         Bytes(static_cast<std::int64_t>(exif.size())));
  for (const TExifProperty& property : ExifDisplayTexts(exif)) {
    // Passing ExifList as the parent appends each row; the key goes into the hidden third column.
    new QTreeWidgetItem(ExifList, {QString::fromUtf8(property.Property.c_str()),
                                   QString::fromUtf8(property.Value.c_str()),
                                   QString::fromUtf8(property.Key.c_str())});
  }
}

void TInfoForm::FillTables(const TImageForm& form) {
  const std::optional<TJPEGFrameFacts>& frame = form.SourceFacts().JPEGFrame;
  // Without JPEG frame facts the page's text stays empty.
  if (!frame) return;
  const std::vector<std::uint8_t>& tables = frame->QuantTables;
  QString text = QStringLiteral("Sampling (horizontal x vertical) per component:\n");
  // Components are numbered from 1 in the listing, while tables are numbered from 0.
  for (std::size_t c = 0; c < frame->Sampling.size(); ++c) {
    text += QStringLiteral("  component %1: %2 x %3\n")
                .arg(c + 1)
                .arg(frame->Sampling[c].H)
                .arg(frame->Sampling[c].V);
  }
  // Each 64-byte block of QuantTables is printed as an 8 by 8 grid, eight values per line in
  // stored order.
  for (std::size_t t = 0; t * 64 < tables.size(); ++t) {
    text += QStringLiteral("\nQuantization table %1:\n").arg(t);
    for (std::size_t row = 0; row < 8; ++row) {
      for (std::size_t col = 0; col < 8; ++col)
        text += QStringLiteral("%1").arg(tables[t * 64 + row * 8 + col], 4);
      text += QLatin1Char('\n');
    }
  }
  TablesText->setPlainText(text);
}

}  // namespace qvl
