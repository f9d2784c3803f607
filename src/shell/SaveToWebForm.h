// TSaveToWebForm: the upload window of the photo hosting and photo sharing services — choosing a
// service and, for sharing, the account and gallery (TEnterIDForm, the gallery-list thread), then
// uploading the active result with a progress bar and showing the link the service answered.
// The batch uses it to choose account and gallery before a run, to show the account after a run,
// and to wait for the interactive batch's queued uploads.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "sharing/SharingClient.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace qvl {

class TGetGalListProcess;
class TUploadQueue;

class TSaveToWebForm : public QDialog {
  Q_OBJECT
 public:
  enum TMode : int {
    kModeUpload = 0,       // the single-image command: upload the given result
    kModeChooseBatch = 1,  // choose account and gallery before a batch run; nothing is sent
    kModeShowAccount = 2,  // show the account's control page after uploads
    kModeWaitQueue = 3,    // wait for the interactive batch's queued uploads, then as mode 2
  };

  struct TSetup {
    TSharingConnection Connection;
    std::string UserID;  // the stored "SharingUserID"; empty: no account yet
    // Stores a user ID as "SharingUserID" (after a gallery list arrived, or after the first
    // sharing upload of a new user).
    std::function<void(const std::string& userID)> StoreUserID;
    std::vector<std::uint8_t> Image;  // mode 0: the compressed result to send
    // Mode 3: the queue to wait for, and how many images the run finished.
    TUploadQueue* Queue = nullptr;
    int QueueImages = 0;
    // Mode 3: shows the upload errors (the summary, then the error lines); a warning when unset.
    std::function<void(const std::string& summary, const std::vector<std::string>& lines)>
        ShowErrors;
  };

  TSaveToWebForm(int mode, TSetup setup, QWidget* parent = nullptr);
  ~TSaveToWebForm() override;

  // After the window closed: whether the upload (mode 0) or the choice (mode 1) succeeded and
  // was not cancelled, and the account and gallery chosen or answered.
  bool Success() const { return success_; }
  const std::string& UserID() const { return userID_; }
  const std::string& GalleryID() const { return galleryID_; }
  TSharingService Service() const;
  // Whether the gallery list is still being fetched.
  bool LoadingGalleries() const { return galleryList_ != nullptr; }

  // The fixed entries of the gallery list.
  static const char* const kNewUserEntry;
  static const char* const kHaveAccountEntry;
  static const char* const kNewGalleryEntry;
  static const char* const kLoadingEntry;
  static const char* const kCannotLoadEntry;

  QLabel* ChoosingText;
  QLabel* UploadingText;
  QLabel* DoneText;
  QRadioButton* HostingRadio;
  QRadioButton* SharingRadio;
  QListWidget* GalleryList;
  QLabel* TermsLink;
  QLabel* HomeLink;
  QPushButton* UploadBtn;
  QPushButton* CancelBtn;
  QProgressBar* ProgressBar;
  QLabel* URLLabel;
  QLineEdit* URLEdit;
  QPushButton* ResultBtn;
  QToolButton* OpenLinkBtn;
  // A failure's message, in full and in red, where the link row would be.
  QLabel* ErrorText;

 public slots:
  // Escape and "Cancel": clears the success flag. During an upload the request is stopped
  // first and the window closes when it has ended.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing the window by its frame keeps the success flag of an upload.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ApplyMode();
  void ServiceChosen();
  void StartGalleryList();
  void GalleryListEnded(TGetGalListProcess& process);
  void DropGalleryList();
  void ShowListEntries(const std::vector<std::pair<QString, std::string>>& entries);
  void UploadClicked();
  void RunUpload(TSharingService service);
  void ShowResult(bool success, const std::string& text);
  void WaitForQueue();
  void ResultClicked();
  void OpenLinkClicked();
  void StoreUserID(const std::string& userID);
  void Shorten();

  const int mode_;
  TSetup setup_;
  std::string userID_;
  std::string galleryID_;
  bool success_ = false;
  std::vector<std::string> entryIDs_;  // the gallery ID of each list entry
  bool listRequested_ = false;
  bool listArrived_ = false;
  std::unique_ptr<TGetGalListProcess> galleryList_;
  std::unique_ptr<TGetGalListProcess> endedList_;  // freed once its worker has finished
  std::stop_source* uploadStop_ = nullptr;         // while an upload runs
  bool cancelAfterUpload_ = false;
  bool closingByFrame_ = false;
  bool waitStarted_ = false;
  QWidget* resultPanel_ = nullptr;
};

}  // namespace qvl
