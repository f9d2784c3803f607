/*
 * Drives the upload window in one of four modes fixed at construction. ApplyMode shows what the
 * mode needs, ServiceChosen keeps the gallery list, Upload button and home link in step with the
 * chosen service, and ShowResult switches the window to its success or failure state. With a
 * stored user ID, sharing fetches the galleries through a TGetGalListProcess that reports back to
 * GalleryListEnded. Until that happens, Upload stays disabled for sharing. UploadClicked asks for
 * an ID, closes with the choice, or calls RunUpload, which sends the image on a thread while
 * pumping events so reject can stop it. In the queue mode, showEvent schedules WaitForQueue, which
 * polls until the queue empties.
 */
#include "shell/SaveToWebForm.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "base/Rounding.h"
#include "sharing/SharingAnswers.h"
#include "sharing/Upload.h"
#include "sharing/UploadQueue.h"
#include "sharing/UploadThreads.h"
#include "shell/EnterIDForm.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

constexpr char kChoosingText[] =
    "Select one of Tolvenard's online services to upload, host and share image(s). Read the "
    "description below and choose the most appropriate service.";
constexpr char kUploadingText[] =
    "Now Quenvale is uploading the processed image(s) to the Tolvenard's online Photo Sharing "
    "service. Please wait until this will be done.";
constexpr char kDoneText[] =
    "The processed image(s) have been uploaded to the selected Tolvenard's online service. Open "
    "and use the link shown at the bottom of this window.";
constexpr char kHostingDescription[] =
    "The current image will be uploaded to our free photo hosting. You will get a link (URL) to "
    "this image. Copy this link and use it to post in forums, blogs, auctions, send it by "
    "e-mail, and more.";
constexpr char kSharingDescription[] =
    "The current image(s) will be uploaded to our photo sharing service. You will get a link "
    "(URL) to your control page. Open and bookmark it, use to manage/share your photos, add/edit "
    "captions, and more.";
constexpr char kQueueErrors[] =
    "%d errors encountered during uploading of processed images.\r\nSuccessfully uploaded %d "
    "image(s).";
// kQueuePollMs is how long WaitForQueue pumps events between progress updates; kProgressPollMs is
// the most each processEvents call in RunUpload may spend.
constexpr int kQueuePollMs = 50;
constexpr int kProgressPollMs = 20;
// The wrapped texts and ErrorText are fixed 40 pixels narrower, 500 pixels, so long messages wrap
// instead of widening the fixed-size window.
constexpr int kFormWidth = 540;

QLabel* WrappedText(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  return label;
}

// A link label that opens its address in the browser; hidden while the address is not set.
void SetLink(QLabel* label, const QString& caption, const std::string& url) {
  // Both the address and the caption are HTML-escaped, so quotes or angle brackets in them cannot
  // break the anchor markup.
  label->setVisible(!url.empty());
  label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                     .arg(ToQString(url).toHtmlEscaped(), caption.toHtmlEscaped()));
}

// Opens a web address of the services in the browser; anything but http and https is ignored.
void OpenWebLink(const QString& link) {
  // StrictMode makes a malformed address invalid instead of tolerantly repairing it, so it is
  // dropped rather than opened.
  const QUrl url(link, QUrl::StrictMode);
  if (url.isValid() &&
      (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace

const char* const TSaveToWebForm::kNewUserEntry = "I am a new user, create an account";
const char* const TSaveToWebForm::kHaveAccountEntry =
    "I already use this service and have my account";
const char* const TSaveToWebForm::kNewGalleryEntry = "----- Create a new gallery -----";
const char* const TSaveToWebForm::kLoadingEntry = "Loading gallery names...";
const char* const TSaveToWebForm::kCannotLoadEntry = "Cannot load the list of galleries:";

TSaveToWebForm::TSaveToWebForm(int mode, TSetup setup, QWidget* parent)
    : QDialog(parent), mode_(mode), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("SaveToWebForm"));
  setWindowTitle(QStringLiteral("Save To Web..."));
  BuildControls();
  ApplyMode();
}

TSaveToWebForm::~TSaveToWebForm() {
  // A list still being fetched must not report to a window that is gone.
  DropGalleryList();
  // Waiting for endedList_ lets its worker leave GalleryListEnded before the process object is
  // destroyed with the window's members.
  if (endedList_) ProcessEventsUntil([this] { return endedList_->Finished(); });
}

TSharingService TSaveToWebForm::Service() const {
  // Every state other than SharingRadio checked counts as hosting.
  return SharingRadio->isChecked() ? TSharingService::kSharing : TSharingService::kHosting;
}

void TSaveToWebForm::BuildControls() {
  ChoosingText = WrappedText(kChoosingText, this);
  UploadingText = WrappedText(kUploadingText, this);
  DoneText = WrappedText(kDoneText, this);

  auto* services = new QGroupBox(QStringLiteral(" Web services "), this);
  HostingRadio = new QRadioButton(QStringLiteral("Photo Hosting"), services);
  SharingRadio = new QRadioButton(QStringLiteral("Photo Sharing"), services);
  HostingRadio->setChecked(true);
  auto* hostingText = WrappedText(kHostingDescription, services);
  auto* sharingText = WrappedText(kSharingDescription, services);
  hostingText->setIndent(20);
  sharingText->setIndent(20);
  auto* galleryText =
      WrappedText("Select a gallery to add photos, or the option from the list.", services);
  GalleryList = new QListWidget(services);
  GalleryList->setObjectName(QStringLiteral("GalleryList"));
  // Five text lines plus 8 pixels; for example, a font 16 pixels high gives 88.
  GalleryList->setFixedHeight(5 * GalleryList->fontMetrics().height() + 8);
  auto* galleryLabel = new QLabel(QStringLiteral("Gallery:"), services);
  galleryLabel->setBuddy(GalleryList);
  auto* galleryRow = new QHBoxLayout;
  galleryRow->addWidget(galleryLabel, 0, Qt::AlignTop);
  galleryRow->addWidget(GalleryList, 1);
  auto* serviceLayout = new QVBoxLayout(services);
  serviceLayout->addWidget(HostingRadio);
  serviceLayout->addWidget(hostingText);
  serviceLayout->addSpacing(6);
  serviceLayout->addWidget(SharingRadio);
  serviceLayout->addWidget(sharingText);
  serviceLayout->addSpacing(6);
  serviceLayout->addWidget(galleryText);
  serviceLayout->addLayout(galleryRow);

  TermsLink = new QLabel(this);
  HomeLink = new QLabel(this);
  for (QLabel* link : {TermsLink, HomeLink}) {
    // Both link labels go through OpenWebLink, so only http and https addresses ever open.
    connect(link, &QLabel::linkActivated, this, &OpenWebLink);
  }
  SetLink(TermsLink, QStringLiteral("Terms of service"), TermsOfServiceURL(setup_.Connection));

  UploadBtn = new QPushButton(QStringLiteral("&Upload"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  UploadBtn->setDefault(true);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(TermsLink);
  buttonRow->addSpacing(12);
  buttonRow->addWidget(HomeLink);
  buttonRow->addStretch(1);
  buttonRow->addWidget(UploadBtn);
  buttonRow->addWidget(CancelBtn);

  resultPanel_ = new QWidget(this);
  ProgressBar = new QProgressBar(resultPanel_);
  ProgressBar->setRange(0, 100);
  URLLabel = new QLabel(QStringLiteral("URL:"), resultPanel_);
  URLEdit = new QLineEdit(resultPanel_);
  URLEdit->setObjectName(QStringLiteral("URLEdit"));
  URLEdit->setReadOnly(true);
  URLLabel->setBuddy(URLEdit);
  ResultBtn = new QPushButton(QStringLiteral("&Copy"), resultPanel_);
  OpenLinkBtn = new QToolButton(resultPanel_);
  OpenLinkBtn->setText(QStringLiteral("..."));
  OpenLinkBtn->setToolTip(QStringLiteral("Open this link in a browser"));
  ErrorText = new QLabel(resultPanel_);
  ErrorText->setObjectName(QStringLiteral("ErrorText"));
  ErrorText->setWordWrap(true);
  ErrorText->setFixedWidth(kFormWidth - 40);
  ErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ErrorText->setStyleSheet(QStringLiteral("color: red;"));
  ErrorText->hide();
  auto* linkRow = new QHBoxLayout;
  linkRow->addWidget(ProgressBar, 1);
  linkRow->addWidget(URLLabel);
  linkRow->addWidget(URLEdit, 1);
  linkRow->addWidget(ResultBtn);
  linkRow->addWidget(OpenLinkBtn);
  auto* resultLayout = new QVBoxLayout(resultPanel_);
  resultLayout->setContentsMargins(0, 0, 0, 0);
  resultLayout->addWidget(ErrorText);
  resultLayout->addLayout(linkRow);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ChoosingText);
  layout->addWidget(UploadingText);
  layout->addWidget(DoneText);
  layout->addWidget(services);
  layout->addLayout(buttonRow);
  layout->addSpacing(4);
  layout->addWidget(resultPanel_);
  // SetFixedSize makes the window take its layout's size whenever texts or the result panel are
  // shown or hidden. This is what lets Shorten actually shrink it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  for (QLabel* text : {ChoosingText, UploadingText, DoneText, hostingText, sharingText}) {
    text->setFixedWidth(kFormWidth - 40);
  }

  // The two radios are exclusive within the group box, so HostingRadio toggles on every switch in
  // either direction and this one connection covers both.
  connect(HostingRadio, &QRadioButton::toggled, this, [this] { ServiceChosen(); });
  connect(UploadBtn, &QPushButton::clicked, this, &TSaveToWebForm::UploadClicked);
  connect(CancelBtn, &QPushButton::clicked, this, &TSaveToWebForm::reject);
  connect(ResultBtn, &QPushButton::clicked, this, &TSaveToWebForm::ResultClicked);
  connect(OpenLinkBtn, &QToolButton::clicked, this, &TSaveToWebForm::OpenLinkClicked);
}

void TSaveToWebForm::ApplyMode() {
  // userID_ starts from the stored ID, and galleryID_ stays empty until a gallery row is chosen or
  // an upload answers one.
  userID_ = setup_.UserID;
  galleryID_.clear();
  UploadingText->hide();
  DoneText->hide();
  // Only mode 0 offers hosting; every other mode is switched to sharing below.
  HostingRadio->setEnabled(mode_ == kModeUpload);
  if (mode_ == kModeShowAccount || mode_ == kModeWaitQueue) {
    GalleryList->setEnabled(false);
  } else if (!userID_.empty()) {
    StartGalleryList();
  } else {
    ShowListEntries(
        {{QString::fromLatin1(kNewUserEntry), {}}, {QString::fromLatin1(kHaveAccountEntry), {}}});
  }
  // Checking SharingRadio toggles HostingRadio, which already runs ServiceChosen. The explicit
  // call covers mode 0, where nothing toggles.
  if (mode_ != kModeUpload) SharingRadio->setChecked(true);
  ServiceChosen();

  if (mode_ == kModeShowAccount) {
    success_ = true;
    ShowResult(true, ControlPageURL(setup_.Connection, userID_));
  } else if (mode_ == kModeWaitQueue) {
    ChoosingText->hide();
    UploadingText->show();
    UploadBtn->setEnabled(false);
    CancelBtn->setEnabled(false);
    // The bar shows a fixed 90 until WaitForQueue computes the real share. Both buttons stay
    // disabled, and reject refuses, until the wait has ended.
    ProgressBar->setValue(90);
    URLLabel->hide();
    URLEdit->hide();
    ResultBtn->hide();
    OpenLinkBtn->hide();
  } else {
    Shorten();
  }
}

// The window ends below "&Upload" until there is progress or a result to show.
void TSaveToWebForm::Shorten() { resultPanel_->hide(); }

void TSaveToWebForm::ServiceChosen() {
  const bool sharing = SharingRadio->isChecked();
  if (sharing) {
    // The gallery list stays disabled in modes 2 and 3, which only show results.
    GalleryList->setEnabled(mode_ != kModeShowAccount && mode_ != kModeWaitQueue);
    if (GalleryList->count() > 0 && GalleryList->isEnabled()) GalleryList->setCurrentRow(0);
    // Upload is enabled when no list was requested, because there is no stored ID, or when the
    // list arrived and its process has been handed to endedList_. After a failed fetch,
    // listRequested_ is true and listArrived_ false, so sharing keeps Upload disabled.
    UploadBtn->setEnabled(!listRequested_ || (listArrived_ && galleryList_ == nullptr));
    // For sharing the result is a control page, which the button opens. For hosting, the button
    // copies the link.
    ResultBtn->setText(QStringLiteral("Open"));
  } else {
    GalleryList->clearSelection();
    GalleryList->setCurrentRow(-1);
    GalleryList->setEnabled(false);
    UploadBtn->setEnabled(true);
    ResultBtn->setText(QStringLiteral("&Copy"));
  }
  const TSharingService service = sharing ? TSharingService::kSharing : TSharingService::kHosting;
  // The home link's caption is its own address.
  SetLink(HomeLink, ToQString(HomePageURL(setup_.Connection, service)),
          HomePageURL(setup_.Connection, service));
}

void TSaveToWebForm::ShowListEntries(const std::vector<std::pair<QString, std::string>>& entries) {
  GalleryList->clear();
  // entryIDs_ is kept parallel to the rows, so UploadClicked maps a row index to its gallery ID.
  // Fixed entries carry empty IDs.
  entryIDs_.clear();
  for (const auto& [caption, id] : entries) {
    GalleryList->addItem(caption);
    entryIDs_.push_back(id);
  }
}

// --- Gallery list ---

void TSaveToWebForm::StartGalleryList() {
  // Any earlier fetch is stopped first, so at most one worker can report to this window.
  DropGalleryList();
  listRequested_ = true;
  listArrived_ = false;
  ShowListEntries({{QString::fromLatin1(kLoadingEntry), {}}});
  UploadBtn->setEnabled(false);
  galleryList_ = std::make_unique<TGetGalListProcess>(
      userID_, setup_.Connection, QtMainThreadInvoker(this),
      [this](TGetGalListProcess& process) { GalleryListEnded(process); });
}

void TSaveToWebForm::GalleryListEnded(TGetGalListProcess& process) {
  // On success the parsed galleries come first and the new-gallery entry, with an empty ID, comes
  // last. For example, two galleries give three rows.
  if (process.State() == kUploadDone) {
    std::vector<std::pair<QString, std::string>> entries;
    for (const TGalleryEntry& gallery : ParseGalleryList(process.Text())) {
      entries.emplace_back(ToQString(gallery.Name), gallery.ID);
    }
    entries.emplace_back(QString::fromLatin1(kNewGalleryEntry), std::string());
    ShowListEntries(entries);
    listArrived_ = true;
    // The ID the process used is stored once its list arrived.
    StoreUserID(process.UserID());
    UploadBtn->setEnabled(true);
  } else {
    ShowListEntries(
        {{QString::fromLatin1(kCannotLoadEntry) + QLatin1Char(' ') + ToQString(process.Text()),
          {}}});
    GalleryList->item(0)->setForeground(Qt::red);
    // After a failure Upload is enabled only while hosting is chosen, and the red row is the only
    // entry.
    UploadBtn->setEnabled(!SharingRadio->isChecked());
  }
  if (SharingRadio->isChecked()) GalleryList->setCurrentRow(0);
  // The worker is still inside this call: it is freed once it has returned.
  endedList_ = std::move(galleryList_);
}

void TSaveToWebForm::DropGalleryList() {
  if (!galleryList_) return;
  galleryList_->RemoveHandler();
  galleryList_->Terminate();
  // The wait pumps events instead of blocking; the process is freed only once Finished reports
  // true.
  ProcessEventsUntil([this] { return galleryList_->Finished(); });
  galleryList_.reset();
}

void TSaveToWebForm::StoreUserID(const std::string& userID) {
  if (setup_.StoreUserID) setup_.StoreUserID(userID);
}

// --- Upload ---

void TSaveToWebForm::UploadClicked() {
  const int row = GalleryList->currentRow();
  // Only a selected row with an entry in entryIDs_ counts. Hosting or no selection goes straight
  // to the upload with galleryID_ unchanged.
  if (SharingRadio->isChecked() && row >= 0 && row < static_cast<int>(entryIDs_.size())) {
    if (!userID_.empty()) {
      // The new-gallery row yields an empty gallery ID.
      galleryID_ = entryIDs_[static_cast<std::size_t>(row)];
    } else if (GalleryList->item(row)->text() == QLatin1String(kHaveAccountEntry)) {
      TEnterIDForm enterID(this);
      if (enterID.exec() != QDialog::Accepted) return;
      userID_ = enterID.ID();
      StartGalleryList();
      return;
    }
  }
  const TSharingService service = Service();
  // success_ is set before the work; ShowResult and the cancel path clear it again on failure or
  // cancel.
  success_ = true;
  // Modes other than 0 only choose: the window closes accepted, and the caller reads userID_,
  // galleryID_ and Service.
  if (mode_ != kModeUpload) {
    QDialog::accept();
    return;
  }
  RunUpload(service);
}

// Sends the image on a worker thread while this window keeps handling its events: the progress
// bar follows the bytes sent, and "Cancel" stops the request.
void TSaveToWebForm::RunUpload(TSharingService service) {
  UploadBtn->setEnabled(false);
  HostingRadio->setEnabled(false);
  SharingRadio->setEnabled(false);
  ChoosingText->hide();
  DoneText->hide();
  UploadingText->show();
  URLLabel->hide();
  URLEdit->hide();
  ResultBtn->hide();
  OpenLinkBtn->hide();
  ErrorText->hide();
  ProgressBar->setValue(0);
  ProgressBar->show();
  resultPanel_->show();
  // repaint draws the uploading state at once, before the worker thread starts.
  repaint();

  // The worker captures these locals by reference. This holds because the jthread is joined at the
  // end of the inner block, before any of them goes out of scope.
  std::atomic<std::int64_t> sent{0};
  std::atomic<std::int64_t> total{0};
  std::atomic<bool> finished{false};
  std::string text;
  // The worker gets copies of the IDs, so the members are not touched from another thread. The
  // copies are written back only after a success.
  std::string galleryID = galleryID_;
  std::string userID = userID_;
  bool uploaded = false;
  TSharingClient client(setup_.Connection);
  client.OnWork = [&sent, &total](std::int64_t bytes, std::int64_t size) {
    sent.store(bytes, std::memory_order_relaxed);
    total.store(size, std::memory_order_relaxed);
  };
  std::stop_source stop;
  // uploadStop_ points at this local only while the worker runs, and is cleared before the local
  // is destroyed. reject uses it to request a stop.
  uploadStop_ = &stop;
  {
    std::jthread worker([&] {
      client.SetStopToken(stop.get_token());
      uploaded = UploadImage(setup_.Image, client, service, text, galleryID, userID);
      finished.store(true, std::memory_order_release);
    });
    // Pumping events here keeps Cancel, Escape and painting working during the upload.
    while (!finished.load(std::memory_order_acquire)) {
      const std::int64_t size = total.load(std::memory_order_relaxed);
      if (size > 0) {
        // Sending fills the bar up to 95. For example, 512 of 1024 bytes gives 47.5, which rounds
        // half-even to 48.
        ProgressBar->setValue(
            RoundHalfEven(static_cast<double>(sent.load(std::memory_order_relaxed)) / size * 95));
      }
      QApplication::processEvents(QEventLoop::AllEvents, kProgressPollMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // By this point the jthread has been joined on leaving the block, so nothing else can reach
  // `stop`.
  uploadStop_ = nullptr;

  if (uploaded) {
    galleryID_ = galleryID;
    // This is computed before userID_ is overwritten: only a sharing upload by a window that
    // started without a stored ID stores the ID the service answered.
    const bool storeNewID = service == TSharingService::kSharing && setup_.UserID.empty();
    userID_ = userID;
    if (storeNewID && !userID_.empty()) StoreUserID(userID_);
  }
  // A cancel during the upload only stopped it. The window closes here, after the join, as not
  // successful even if the upload completed.
  if (cancelAfterUpload_) {
    success_ = false;
    QDialog::reject();
    return;
  }
  // After a failure the user may choose again and retry.
  HostingRadio->setEnabled(!uploaded);
  SharingRadio->setEnabled(!uploaded);
  ShowResult(uploaded, text);
}

void TSaveToWebForm::ShowResult(bool success, const std::string& text) {
  resultPanel_->show();
  // Both controls get the same text, and success decides which of them is visible.
  URLEdit->setText(ToQString(text));
  // A message is longer than a link: it is shown whole, in red, in place of the link row.
  ErrorText->setText(ToQString(text));
  ErrorText->setVisible(!success);
  ProgressBar->hide();
  UploadingText->hide();
  ChoosingText->setVisible(!success);
  DoneText->setVisible(success);
  URLLabel->setVisible(success);
  URLEdit->setVisible(success);
  ResultBtn->setVisible(success);
  // The open-link button appears only for a hosting link in modes 0 and 1.
  OpenLinkBtn->setVisible(success && !SharingRadio->isChecked() && mode_ != kModeShowAccount &&
                          mode_ != kModeWaitQueue);
  // After a success Upload is disabled, so the same result is not sent twice. After a failure it
  // becomes the default again for a retry.
  UploadBtn->setEnabled(!success);
  UploadBtn->setDefault(!success);
  if (success) {
    URLEdit->selectAll();
    GalleryList->setEnabled(false);
    ResultBtn->setDefault(true);
    ResultBtn->setFocus();
  } else {
    success_ = false;
    CancelBtn->setFocus();
  }
}

void TSaveToWebForm::ResultClicked() {
  if (SharingRadio->isChecked()) {
    OpenWebLink(URLEdit->text());
  } else {
    QApplication::clipboard()->setText(URLEdit->text());
  }
}

void TSaveToWebForm::OpenLinkClicked() {
  QString link = URLEdit->text();
  // A control page is fetched anew rather than from the browser's cache.
  if (SharingRadio->isChecked()) {
    // The current time in milliseconds is appended as a query, so each opening asks for a
    // different address.
    link += QLatin1Char('?') + QString::number(QDateTime::currentMSecsSinceEpoch());
  }
  OpenWebLink(link);
}

void TSaveToWebForm::reject() {
  // During an upload reject does not close the window; RunUpload closes it once the worker has
  // returned.
  if (uploadStop_ != nullptr) {
    cancelAfterUpload_ = true;
    uploadStop_->request_stop();
    return;
  }
  // In mode 3, Escape and the frame are ignored until WaitForQueue has finished.
  if (mode_ == kModeWaitQueue && !waitStarted_) return;
  // QDialog::closeEvent calls reject, and the flag set there keeps success_ when the frame closes
  // the window.
  if (!closingByFrame_) success_ = false;
  QDialog::reject();
}

void TSaveToWebForm::closeEvent(QCloseEvent* event) {
  closingByFrame_ = true;
  QDialog::closeEvent(event);
  closingByFrame_ = false;
}

// --- Waiting for the interactive batch's uploads ---

void TSaveToWebForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (mode_ == kModeWaitQueue && !waitStarted_) {
    // The zero-delay timer starts the long wait after the show has finished, so the window is
    // drawn first.
    QTimer::singleShot(0, this, &TSaveToWebForm::WaitForQueue);
  }
}

void TSaveToWebForm::WaitForQueue() {
  TUploadQueue* queue = setup_.Queue;
  // The count is at least 1, so the division is defined. For example, 4 images with 3 still queued
  // show 25.
  const int images = std::max(setup_.QueueImages, 1);
  // The loop runs until the queue's Count reaches 0, processing events between progress updates.
  while (queue != nullptr && queue->Count() > 0) {
    ProgressBar->setValue(
        RoundHalfEven((1.0 - static_cast<double>(queue->Count()) / images) * 100));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kQueuePollMs) {
      QApplication::processEvents(QEventLoop::AllEvents, kQueuePollMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Set only after the wait, which from now on lets reject close the window.
  waitStarted_ = true;
  // Now as after uploads: the account's control page.
  if (queue != nullptr && !queue->UserID().empty()) userID_ = queue->UserID();
  CancelBtn->setEnabled(true);
  success_ = true;
  ShowResult(true, ControlPageURL(setup_.Connection, userID_));
  OpenLinkBtn->hide();
  if (queue == nullptr || queue->ErrorLines().empty()) return;
  const std::vector<std::string>& lines = queue->ErrorLines();
  // For example, 2 error lines and 5 successes give a summary starting "2 errors encountered" and
  // ending "Successfully uploaded 5 image(s)."
  const std::string summary =
      QString::asprintf(kQueueErrors, static_cast<int>(lines.size()), queue->SuccessCount())
          .toStdString();
  if (setup_.ShowErrors) {
    setup_.ShowErrors(summary, lines);
  } else {
    std::string text = summary + "\r\n\r\n";
    // The lines are joined as they are, with no separator added between them.
    for (const std::string& line : lines) text += line;
    ShowWarning(this, ToQString(text));
  }
}

}  // namespace qvl
