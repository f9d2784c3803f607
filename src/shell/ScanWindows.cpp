/*
 * Builds the two windows behind the scanner commands. TSelectSourceForm shows one list row per
 * device, in the order of the given vector, so a row number is also an index into devices_ and
 * ChosenDevice maps the marked row straight back to a device name. AcquireWithWait runs the
 * scanner's Acquire on a std::jthread while the GUI thread spins a local event loop. A timer ends
 * that loop once the worker raises its finished flag, and the progress dialog's Cancel turns into
 * a stop request on the worker's stop token. The result or the caught exception is read only after
 * join, so the worker's writes are complete when the caller sees them.
 */
#include "shell/ScanWindows.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <thread>

#include "base/Error.h"

namespace qvl {

namespace {

// How often the GUI thread checks whether the worker has finished.
constexpr int kPollMs = 20;
// The wait window shows only for scans that take a noticeable time.
constexpr int kWaitShownAfterMs = 400;

}  // namespace

constexpr char kNoSources[] =
    "No scanner or camera was found. Check that the device is connected and switched on, that "
    "its scanner driver is installed, and that your user may use it (for a network scanner: "
    "that it is set up for the scanner layer); then choose Select Source again.";

TSelectSourceForm::TSelectSourceForm(std::vector<TScanDevice> devices, const std::string& current,
                                     QWidget* owner)
    : QDialog(owner), devices_(std::move(devices)), list_(new QListWidget(this)) {
  setObjectName(QStringLiteral("SelectSourceForm"));
  setWindowTitle(QStringLiteral("Select Source"));
  auto* label = new QLabel(QStringLiteral("Sources:"), this);
  label->setBuddy(list_);
  // Row 0 is marked unless a device matches `current`; with duplicate names the last match wins,
  // because the loop keeps overwriting.
  int marked = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    list_->addItem(QString::fromStdString(DeviceLabel(devices_[i])));
    if (devices_[i].Name == current) marked = static_cast<int>(i);
  }
  list_->setCurrentRow(marked);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // With no devices OK stays disabled, so the dialog can only be cancelled.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!devices_.empty());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(list_);
  if (devices_.empty()) {
    // An empty list says why it is empty and what to try.
    auto* none = new QLabel(QString::fromLatin1(kNoSources), this);
    none->setObjectName(QStringLiteral("NoSourcesLabel"));
    none->setWordWrap(true);
    layout->addWidget(none);
  }
  layout->addWidget(buttons);
  resize(sizeHint().expandedTo(QSize(420, 240)));
}

std::optional<std::string> TSelectSourceForm::ChosenDevice() const {
  const int row = list_->currentRow();
  // An empty list has current row -1, which gives no device.
  if (row < 0 || row >= static_cast<int>(devices_.size())) return std::nullopt;
  return devices_[static_cast<std::size_t>(row)].Name;
}

std::optional<TBitmap> AcquireWithWait(TScanner& scanner, const std::string& device,
                                       QWidget* owner) {
  std::optional<TBitmap> picture;
  std::exception_ptr failure;
  // Atomic because the worker writes it while the timer on the GUI thread reads it; picture and
  // failure are plain because they are read only after join.
  std::atomic<bool> finished = false;
  QEventLoop loop;
  // A minimum and maximum of 0 make the bar a busy indicator with no percentage.
  QProgressDialog wait(QStringLiteral("Acquiring image..."), QStringLiteral("Cancel"), 0, 0, owner);
  wait.setWindowTitle(QStringLiteral("Acquire"));
  wait.setWindowModality(Qt::ApplicationModal);
  wait.setMinimumDuration(kWaitShownAfterMs);
  // Without these the dialog would reset or close by itself, and a reset emits canceled.
  wait.setAutoReset(false);
  wait.setAutoClose(false);

  // The lambda captures locals by reference; that holds only because join runs before they go out
  // of scope.
  std::jthread worker([&](std::stop_token stop) {
    try {
      picture = scanner.Acquire(device, {}, stop);
    } catch (const Abort&) {
      // Cancelled: no picture.
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (finished) loop.quit();
  });
  // Cancel only requests a stop; the loop keeps running until the worker itself reports that it
  // has finished.
  QObject::connect(&wait, &QProgressDialog::canceled, &loop, [&] { worker.request_stop(); });
  poll.start(kPollMs);
  loop.exec();
  // Join is immediate here because the loop only quits after finished is set; it still gives the
  // happens-before that makes picture and failure readable.
  worker.join();
  wait.close();
  if (failure) std::rethrow_exception(failure);
  return picture;
}

}  // namespace qvl
