// TInfoForm ("Image Information"): what is known about the active image window's picture —
// preview, colour histogram, the file facts of the source and the result side by side, the
// source JPEG's sampling and quantization tables, and the camera's EXIF properties. It reads
// everything once when it opens and changes nothing.
#pragma once

#include <QDialog>
#include <QWidget>

#include "imaging/ImageStatistics.h"

class QLabel;
class QTabWidget;
class QTreeWidget;
class QPlainTextEdit;

namespace qvl {

class TImageForm;

// The four histogram curves (red, green, blue, luma) drawn over the whole widget.
class THistogramView : public QWidget {
 public:
  explicit THistogramView(QWidget* parent);
  void SetHistograms(const THistograms& histograms);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  THistograms histograms_;
};

class TInfoForm : public QDialog {
  Q_OBJECT
 public:
  TInfoForm(const TImageForm& form, QWidget* owner);

  QTabWidget* Pages;
  QLabel* PreviewImage;
  THistogramView* Histogram;
  QLabel* DimensionsLabel;
  QLabel* FileNameLabel;
  QLabel* CreatedLabel;
  // The "Source" and "Result" columns: file size, type, sub type, pixel format, compression
  // ratio, modified, saved, and the result's quality score (which arrives later).
  QLabel* SourceValues[5];
  QLabel* ResultValues[8];
  QLabel* ExifSizeLabel;
  QTreeWidget* ExifList;  // columns "Property" and "Value"
  QPlainTextEdit* TablesText;

  // The page shown for a source with EXIF data; -1 when it has none.
  int ExifPage() const { return exifPage_; }

 private:
  QWidget* MakeGeneralPage();
  QWidget* MakeExifPage();
  QWidget* MakeTablesPage();
  void FillGeneral(const TImageForm& form);
  void FillExif(const TImageForm& form);
  void FillTables(const TImageForm& form);

  int exifPage_ = -1;
};

}  // namespace qvl
