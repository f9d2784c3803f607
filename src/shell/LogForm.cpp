/*
 * Shows a heading and a list of error lines in a dialog, with buttons to copy the text or save it.
 * The two public constructors only work out the heading and lines, from a finished batch run or
 * from upload errors and a success count. They then hand over to the private constructor, which
 * builds the window. Copy and Save both take their text from LogText. Save asks for a path through
 * the replaceable ChooseSaveFile and then writes through SaveLog.
 */
#include "shell/LogForm.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/AtomicFile.h"
#include "batch/BatchProcess.h"
#include "batch/BatchWindowRules.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

constexpr char kTextFilter[] = "Text files (*.txt);;All files (*)";

// Converts the run's error lines, in order, into the QStringList that the field is filled from.
QStringList RunLines(const TBatchProcess& run) {
  QStringList lines;
  for (const std::string& line : run.ErrorLines()) lines.append(ToQString(line));
  return lines;
}

}  // namespace

// The heading counts the run's errors against the number of files the run handled.
TLogForm::TLogForm(QWidget* owner, const TBatchProcess& run)
    : TLogForm(owner, ToQString(BatchLogHeading(run.ErrorCount(), run.FileCount())),
               RunLines(run)) {}

// The error count in the heading is the number of lines passed in, so each error line counts as
// one failed upload.
TLogForm::TLogForm(QWidget* owner, const QStringList& errorLines, int successCount)
    : TLogForm(owner,
               ToQString(UploadLogHeading(static_cast<int>(errorLines.size()), successCount)),
               errorLines) {}

TLogForm::TLogForm(QWidget* owner, const QString& heading, const QStringList& lines)
    : QDialog(owner) {
  setObjectName(QStringLiteral("LogForm"));
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  // The heading's CR LF pairs become "\n", so the label and LogText use a single kind of line end.
  // Plain-text format keeps a "<" in a file name from being read as markup.
  HeadingLabel =
      new QLabel(QString(heading).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
  HeadingLabel->setTextFormat(Qt::PlainText);
  LogMemo = new QPlainTextEdit(this);
  LogMemo->setReadOnly(true);
  LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  LogMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // One error per line; an empty list leaves the field empty.
  LogMemo->setPlainText(lines.join(QLatin1Char('\n')));
  LogMemo->setMinimumSize(560, 240);
  CopyBtn = new QPushButton(QStringLiteral("&Copy"), this);
  CopyBtn->setToolTip(QStringLiteral("Copies the log to the clipboard"));
  SaveBtn = new QPushButton(QStringLiteral("&Save As..."), this);
  SaveBtn->setToolTip(QStringLiteral("Saves the log as a text file"));
  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setDefault(true);
  // The default file chooser is kept as a member so that it can be replaced. A cancelled dialog
  // returns an empty path, which the Save handler below ignores.
  ChooseSaveFile = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save Log"),
                                        QStringLiteral("batch-errors.txt"),
                                        QString::fromLatin1(kTextFilter));
  };
  connect(CopyBtn, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(LogText()); });
  connect(SaveBtn, &QPushButton::clicked, this, [this] {
    const QString path = ChooseSaveFile();
    if (!path.isEmpty()) SaveLog(path);
  });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(HeadingLabel);
  layout->addWidget(LogMemo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CopyBtn);
  buttons->addWidget(SaveBtn);
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  layout->addLayout(buttons);
  resize(720, 420);
}

// Heading, a blank line, then the field's lines. Example: heading "2 errors" with lines "a" and
// "b" gives "2 errors\n\na\nb\n". With an empty field the text already ends in "\n\n", so nothing
// is added.
QString TLogForm::LogText() const {
  QString text = HeadingLabel->text() + QStringLiteral("\n\n") + LogMemo->toPlainText();
  if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  return text;
}

// toStdString encodes as UTF-8. Any exception from the write is caught here and shown in a
// warning, and false is returned, so no error reaches the Save button's handler.
bool TLogForm::SaveLog(const QString& path) {
  try {
    WriteFileAtomically(ToPath(path), LogText().toStdString());
    return true;
  } catch (const std::exception& error) {
    ShowWarning(this, QString::fromStdString(error.what()));
    return false;
  }
}

}  // namespace qvl
