// TLogForm: the error log window shown after a batch run (or the uploads of an interactive
// batch) with errors — a heading with the counts, every error line in a read-only field, and
// the log copied to the clipboard or saved as a text file.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qvl {

class TBatchProcess;

class TLogForm : public QDialog {
  Q_OBJECT
 public:
  // The log of a finished batch run.
  TLogForm(QWidget* owner, const TBatchProcess& run);
  // The upload errors of an interactive batch and the number of uploads that succeeded.
  TLogForm(QWidget* owner, const QStringList& errorLines, int successCount);

  // The field's text, lines ended by "\n".
  QString LogText() const;
  // Writes the log to `path` (the save dialog's choice unless replaced); false after showing
  // why it failed.
  bool SaveLog(const QString& path);
  std::function<QString()> ChooseSaveFile;

  QLabel* HeadingLabel;
  QPlainTextEdit* LogMemo;
  QPushButton* CopyBtn;
  QPushButton* SaveBtn;
  QPushButton* OKBtn;

 private:
  TLogForm(QWidget* owner, const QString& heading, const QStringList& lines);
};

}  // namespace qvl
