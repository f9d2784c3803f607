// The upload window and the ID window against a stand-in service on 127.0.0.1: hosting and
// sharing uploads with the form the services expect, the gallery list, a typed ID, service
// errors, a cancelled upload, the choice before a batch run and the wait for queued uploads.
#include "shell/SaveToWebForm.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <string>
#include <vector>

#include "sharing/SharingAnswers.h"
#include "sharing/UploadQueue.h"
#include "shell/EnterIDForm.h"
#include "shell/MainThreadCalls.h"
#include "shell/ShellTestSupport.h"
#include "support/SharingServer.h"

namespace qvl {
namespace {

using namespace std::chrono_literals;
using test::TSharingServer;
using test::WaitUntil;

constexpr char kControlPage[] = "http://photos.test/1/abcdefgh_ctr.htm";

// Byte i is the low 8 bits of i*7: for example, byte 40 is 280 - 256 = 24. The pattern is fixed,
// so the hosting test can compare what the server received against a fresh call.
std::vector<std::uint8_t> Picture() {
  std::vector<std::uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

// A service whose gallery list (GET) and upload (POST) answers the test sets.
void Serve(TSharingServer& server, std::string listAnswer, std::string uploadAnswer) {
  // Both answers are captured by value, so the handler stays valid after Serve returns. Every GET
  // gets the gallery list answer, and any other method gets the upload answer.
  server.SetHandler(
      [listAnswer, uploadAnswer](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method == "GET" ? listAnswer : uploadAnswer, "text/html");
      });
}

class SaveToWebFormTest : public ::testing::Test {
 protected:
  // The forms are widgets and need the application object before any of them is built.
  void SetUp() override { test::EnsureApplication(); }

  // Hosting and sharing both point at the same local server, so tests tell them apart by request
  // path and form parts. StoreUserID appends to stored_, which lets a test check how many times an
  // ID was stored. An empty userID gives the new-user entries seen in the account tests.
  TSaveToWebForm::TSetup Setup(const std::string& userID = {}) {
    TSaveToWebForm::TSetup setup;
    setup.Connection.HostingServiceURL = server_.BaseURL();
    setup.Connection.SharingServiceURL = server_.BaseURL();
    setup.Connection.ConnectTimeout = 2s;
    setup.Connection.ListTimeout = 5s;
    setup.Connection.UploadTimeout = 10s;
    setup.UserID = userID;
    setup.StoreUserID = [this](const std::string& id) { stored_.push_back(id); };
    setup.Image = Picture();
    return setup;
  }

  // Keeps only the POSTs, so gallery list fetches (GETs) are not counted as uploads.
  std::vector<test::TReceivedRequest> Posts() const {
    std::vector<test::TReceivedRequest> posts;
    for (const auto& request : server_.Requests()) {
      if (request.Method == "POST") posts.push_back(request);
    }
    return posts;
  }

  // The link or the error must be visible and the progress bar hidden again, so a wait on this
  // does not end while the upload is still shown as running.
  static bool ResultShown(const TSaveToWebForm& form) {
    return (form.URLEdit->isVisible() || form.ErrorText->isVisible()) &&
           !form.ProgressBar->isVisible();
  }

  // Collects the rows' text in order, so a whole gallery list can be compared in one expectation.
  static QStringList Entries(const TSaveToWebForm& form) {
    QStringList entries;
    for (int i = 0; i < form.GalleryList->count(); ++i) {
      entries.append(form.GalleryList->item(i)->text());
    }
    return entries;
  }

  TSharingServer server_;
  std::vector<std::string> stored_;
};

TEST_F(SaveToWebFormTest, HostingUploadSendsTheFormAndShowsTheLink) {
  const std::string link = "http://img.test/u/pic42.jpg";
  // Hosting never asks for a list, so the GET answer is empty; the upload answer is an "OK!" line
  // followed by a URL= line.
  Serve(server_, "", "OK!\r\nURL=" + link + "\r\n");
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup());
  form.show();
  EXPECT_TRUE(form.HostingRadio->isChecked());
  EXPECT_FALSE(form.GalleryList->isEnabled());
  EXPECT_FALSE(form.URLEdit->isVisible());  // the window ends below "&Upload"
  form.UploadBtn->click();
  // WaitUntil keeps the event loop running until the answer is shown; the assertion stops the test
  // if that never happens.
  ASSERT_TRUE(WaitUntil([&] { return ResultShown(form); }));

  EXPECT_EQ(form.URLEdit->text().toStdString(), link);
  EXPECT_FALSE(form.ErrorText->isVisible());
  EXPECT_TRUE(form.DoneText->isVisible());
  EXPECT_TRUE(form.Success());
  EXPECT_FALSE(form.UploadBtn->isEnabled());
  EXPECT_TRUE(form.OpenLinkBtn->isVisible());
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Path, "/cgi-bin/upload.exe");
  // Part gives null when the multipart form has no part of that name, so it is checked before it
  // is dereferenced.
  ASSERT_NE(posts[0].Part("upfile"), nullptr);
  const std::vector<std::uint8_t> sent(posts[0].Part("upfile")->Content.begin(),
                                       posts[0].Part("upfile")->Content.end());
  EXPECT_EQ(sent, Picture());
  EXPECT_EQ(posts[0].Part("upfile")->ContentType, "IMAGE/JPEG");
  ASSERT_NE(posts[0].Part("UPLD"), nullptr);
  // A hosting upload carries no UID part; the sharing tests expect one.
  EXPECT_EQ(posts[0].Part("UID"), nullptr);

  // For hosting the result button copies the link.
  EXPECT_EQ(form.ResultBtn->text(), QStringLiteral("&Copy"));
  form.ResultBtn->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), link);
  // Hosting never stores an account ID.
  EXPECT_TRUE(stored_.empty());
}

TEST_F(SaveToWebFormTest, ServiceErrorsShowTheirMessageAndAllowAnotherTry) {
  struct Case {
    std::string Answer;
    std::string Message;
  };
  // Each expected message is computed by SharingErrorText from what the test passes: the error
  // line keeps its \r, and the page that is not an answer at all is given an empty string.
  for (const Case& c : {Case{"err=7\r\n", SharingErrorText("err=7\r")},
                        Case{"<html>garbage</html>", SharingErrorText("")}}) {
    SCOPED_TRACE(c.Answer);
    Serve(server_, "", c.Answer);
    TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup());
    form.show();
    form.UploadBtn->click();
    ASSERT_TRUE(WaitUntil([&] { return ResultShown(form); }));
    // On failure, the link field holds kUploadErrorPrefix, a space and the service's message, and
    // ErrorText shows the same text.
    EXPECT_EQ(form.URLEdit->text().toStdString(),
              std::string(kUploadErrorPrefix) + " " + c.Message);
    EXPECT_FALSE(form.Success());
    // Upload stays enabled so the user can try again, and the result button is hidden because
    // there is no link.
    EXPECT_TRUE(form.UploadBtn->isEnabled());
    EXPECT_FALSE(form.ResultBtn->isVisible());
    EXPECT_TRUE(form.ChoosingText->isVisible());
    EXPECT_TRUE(form.ErrorText->isVisible());
    EXPECT_EQ(form.ErrorText->text(), form.URLEdit->text());
  }
}

TEST_F(SaveToWebFormTest, MissingServiceAddressNamesTheSetting) {
  TSaveToWebForm::TSetup setup = Setup();
  setup.Connection.HostingServiceURL.clear();
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, std::move(setup));
  form.show();
  form.UploadBtn->click();
  ASSERT_TRUE(WaitUntil([&] { return ResultShown(form); }));
  EXPECT_TRUE(form.URLEdit->text().contains(QStringLiteral("HostingServiceURL")));
  // The missing address is reported without any request reaching the server.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(SaveToWebFormTest, StoredAccountLoadsItsGalleriesAndUploadsIntoTheChosenOne) {
  // List lines are an ID followed by a name with HTML character references: &#97; becomes a and
  // &#233; becomes é. The empty name of the second gallery shows as "(no name)", and a new-gallery
  // entry follows the galleries.
  Serve(server_, "OK!\r\n12345678 n&#97;me&#233;\r\n87654321 \r\n",
        std::string("OK!\r\nURL=") + kControlPage + "\r\npid=12345678\r\n");
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup("abcdefgh"));
  form.show();
  form.SharingRadio->click();
  // While the list loads, it holds only the loading entry and Upload is disabled.
  EXPECT_EQ(Entries(form), QStringList{QString::fromLatin1(TSaveToWebForm::kLoadingEntry)});
  EXPECT_FALSE(form.UploadBtn->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !form.LoadingGalleries(); }));
  EXPECT_EQ(Entries(form), (QStringList{QStringLiteral("name\u00e9"), QStringLiteral("(no name)"),
                                        QString::fromLatin1(TSaveToWebForm::kNewGalleryEntry)}));
  // The stored ID goes to the list request as the uid query parameter; once the list has loaded,
  // that ID is stored exactly once.
  EXPECT_EQ(server_.Requests().front().Param("uid"), "abcdefgh");
  EXPECT_EQ(stored_, std::vector<std::string>{"abcdefgh"});
  EXPECT_EQ(form.GalleryList->currentRow(), 0);
  ASSERT_TRUE(form.UploadBtn->isEnabled());

  form.UploadBtn->click();
  ASSERT_TRUE(WaitUntil([&] { return ResultShown(form); }));
  EXPECT_EQ(form.URLEdit->text().toStdString(), kControlPage);
  EXPECT_EQ(form.ResultBtn->text(), QStringLiteral("Open"));
  EXPECT_FALSE(form.OpenLinkBtn->isVisible());
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  // Sharing posts to share.exe, with UID from the account and PID from the selected row.
  EXPECT_EQ(posts[0].Path, "/cgi-bin/share.exe");
  EXPECT_EQ(posts[0].Part("UID")->Content, "abcdefgh");
  EXPECT_EQ(posts[0].Part("PID")->Content, "12345678");
  EXPECT_EQ(form.GalleryID(), "12345678");
  // The account was stored already: an upload into it stores nothing more.
  EXPECT_EQ(stored_.size(), 1u);
}

TEST_F(SaveToWebFormTest, FailedGalleryListIsShownInRedAndBlocksSharing) {
  Serve(server_, "err=8\r\n", "");
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup("abcdefgh"));
  form.show();
  form.SharingRadio->click();
  ASSERT_TRUE(WaitUntil([&] { return !form.LoadingGalleries(); }));
  ASSERT_EQ(form.GalleryList->count(), 1);
  EXPECT_EQ(form.GalleryList->item(0)->text().toStdString(),
            std::string(TSaveToWebForm::kCannotLoadEntry) + " " + SharingErrorText("err=8\r"));
  EXPECT_EQ(form.GalleryList->item(0)->foreground().color(), QColor(Qt::red));
  EXPECT_FALSE(form.UploadBtn->isEnabled());
  // The ID whose list failed is not stored.
  EXPECT_TRUE(stored_.empty());
  // Hosting still works from here.
  form.HostingRadio->click();
  // The failed list blocks only sharing; choosing hosting enables Upload again.
  EXPECT_TRUE(form.UploadBtn->isEnabled());
}

TEST_F(SaveToWebFormTest, NewUserUploadCreatesTheAccountAndStoresItsID) {
  Serve(server_, "", std::string("OK!\r\nURL=") + kControlPage + "\r\npid=11112222\r\n");
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup());
  form.show();
  form.SharingRadio->click();
  // With no ID, the list offers the new-user and have-account entries, and Upload is enabled at
  // once.
  EXPECT_EQ(Entries(form), (QStringList{QString::fromLatin1(TSaveToWebForm::kNewUserEntry),
                                        QString::fromLatin1(TSaveToWebForm::kHaveAccountEntry)}));
  EXPECT_TRUE(form.UploadBtn->isEnabled());
  form.UploadBtn->click();
  ASSERT_TRUE(WaitUntil([&] { return ResultShown(form); }));
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Part("UID")->Content, "");
  EXPECT_EQ(posts[0].Part("PID")->Content, "");
  // The upload sent empty UID and PID parts. The stored ID "abcdefgh" appears in the answer only
  // inside the control-page link.
  EXPECT_EQ(stored_, std::vector<std::string>{"abcdefgh"});
  EXPECT_EQ(form.UserID(), "abcdefgh");
}

// "I already use this service": the ID window refuses a 7-character ID, takes a control-page
// link, and the gallery list of that account is fetched instead of an upload.
TEST_F(SaveToWebFormTest, TypedAccountIsCheckedThenItsGalleriesLoad) {
  Serve(server_, "OK!\r\n12345678 Holidays\r\n", "");
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup());
  form.show();
  form.SharingRadio->click();
  // Row 1 is the have-account entry, so Upload opens the ID window instead of sending.
  form.GalleryList->setCurrentRow(1);

  QStringList warnings;
  int step = 0;
  QTimer driver;
  // The click at 266 blocks in the ID window's modal loop, so this timer drives the window from
  // inside that loop.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Each warning box is recorded and accepted so the loop can go on.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      warnings.append(box->text());
      box->accept();
    } else if (auto* enter = qobject_cast<TEnterIDForm*>(modal)) {
      if (step == 0) {
        // OK stays disabled while the ID field is empty.
        EXPECT_FALSE(enter->OKBtn->isEnabled());
        enter->IDEdit->setText(QStringLiteral("abcdefg"));
        // Refused with a warning, the window staying; clicked later, so that this poll ends
        // before the warning's own loop starts.
        QTimer::singleShot(0, enter->OKBtn, &QPushButton::click);
        step = 1;
      } else if (step == 1 && warnings.size() == 1) {
        enter->IDEdit->setText(QStringLiteral("https://photos.test/1/AbCdEfGh_ctr.htm"));
        QTimer::singleShot(0, enter->OKBtn, &QPushButton::click);
        step = 2;
      }
    }
  });
  driver.start(20);
  form.UploadBtn->click();  // runs the ID window modally
  driver.stop();

  // Only the 7-character ID was refused, with exactly one kInvalidSharingID warning.
  EXPECT_EQ(warnings, QStringList{QString::fromLatin1(kInvalidSharingID)});
  EXPECT_EQ(step, 2);
  ASSERT_TRUE(WaitUntil([&] { return !form.LoadingGalleries(); }));
  EXPECT_EQ(server_.Requests().back().Param("uid"), "abcdefgh");
  EXPECT_EQ(Entries(form), (QStringList{QStringLiteral("Holidays"),
                                        QString::fromLatin1(TSaveToWebForm::kNewGalleryEntry)}));
  // Typing an account only fetches its list; it uploads nothing.
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(stored_, std::vector<std::string>{"abcdefgh"});
}

TEST_F(SaveToWebFormTest, CancelDuringASlowUploadStopsItAndClosesTheWindow) {
  server_.SetHandler([this](const httplib::Request&, httplib::Response& response) {
    // Each answer is held back by SlowDown(20s) before it is sent.
    server_.SlowDown(20s);
    response.set_content("OK!\r\nURL=http://img.test/late.jpg\r\n", "text/html");
  });
  TSaveToWebForm form(TSaveToWebForm::kModeUpload, Setup());
  form.show();
  bool closed = false;
  QObject::connect(&form, &QDialog::rejected, [&closed] { closed = true; });
  // The cancel click comes from a timer because the Upload click at 290 does not return until the
  // window is closed.
  QTimer::singleShot(300, &form, [&form] { form.CancelBtn->click(); });
  const auto start = std::chrono::steady_clock::now();
  form.UploadBtn->click();
  // The click returns well before the server's 20-second delay, so Cancel does not wait for the
  // answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form.Success());
}

TEST_F(SaveToWebFormTest, BeforeABatchRunTheChoiceIsTakenWithoutSending) {
  Serve(server_, "OK!\r\n12345678 First\r\n55556666 Second\r\n", "");
  // Batch mode preselects sharing and disables hosting.
  TSaveToWebForm form(TSaveToWebForm::kModeChooseBatch, Setup("abcdefgh"));
  form.show();
  EXPECT_TRUE(form.SharingRadio->isChecked());
  EXPECT_FALSE(form.HostingRadio->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !form.LoadingGalleries(); }));
  form.GalleryList->setCurrentRow(1);
  bool accepted = false;
  QObject::connect(&form, &QDialog::accepted, [&accepted] { accepted = true; });
  // Upload accepts the dialog at once with the chosen row (row 1, 55556666) and posts nothing.
  form.UploadBtn->click();
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(form.Success());
  EXPECT_EQ(form.UserID(), "abcdefgh");
  EXPECT_EQ(form.GalleryID(), "55556666");
  EXPECT_EQ(form.Service(), TSharingService::kSharing);
  EXPECT_TRUE(Posts().empty());
}

TEST_F(SaveToWebFormTest, AfterUploadsTheAccountsControlPageIsShown) {
  TSaveToWebForm form(TSaveToWebForm::kModeShowAccount, Setup("abcdefgh"));
  form.show();
  EXPECT_TRUE(form.Success());
  // The control page is built from the service base URL as base + "/1/" + ID + "_ctr.htm", with no
  // request made.
  EXPECT_EQ(form.URLEdit->text().toStdString(), server_.BaseURL() + "/1/abcdefgh_ctr.htm");
  EXPECT_TRUE(form.DoneText->isVisible());
  EXPECT_FALSE(form.GalleryList->isEnabled());
  EXPECT_FALSE(form.OpenLinkBtn->isVisible());
  EXPECT_TRUE(server_.Requests().empty());
}

// The interactive batch's queue: the window waits for both uploads, then shows the account and
// the error of the one that failed.
TEST_F(SaveToWebFormTest, WaitsForQueuedUploadsThenReportsTheirErrors) {
  int uploads = 0;
  // uploads counts calls by reference: the first upload gets the control-page answer, and every
  // later one gets err=5.
  server_.SetHandler([&uploads](const httplib::Request&, httplib::Response& response) {
    response.set_content(++uploads == 1
                             ? std::string("OK!\r\nURL=") + kControlPage + "\r\npid=12345678\r\n"
                             : std::string("err=5\r\n"),
                         "text/html");
  });
  TSaveToWebForm::TSetup setup = Setup();
  // The queue is built from setup.Connection before setup is moved into the form at 348.
  TUploadQueue queue(setup.Connection, QtMainThreadInvoker(qApp));
  queue.Add(Picture(), "/photos/a.jpg");
  // Queued second, b.jpg is the upload that gets the error answer, as long as the queue sends in
  // order.
  queue.Add(Picture(), "/photos/b.jpg");
  std::string summary;
  std::vector<std::string> lines;
  setup.Queue = &queue;
  setup.QueueImages = 2;
  setup.ShowErrors = [&](const std::string& text, const std::vector<std::string>& errors) {
    summary = text;
    lines = errors;
  };
  TSaveToWebForm form(TSaveToWebForm::kModeWaitQueue, std::move(setup));
  // Cancel stays disabled while the queued uploads are awaited; 359 checks that it is enabled
  // again.
  EXPECT_FALSE(form.CancelBtn->isEnabled());
  form.show();
  // The wait also needs the summary, because the result being shown alone does not show that
  // ShowErrors has been called.
  ASSERT_TRUE(WaitUntil([&] { return ResultShown(form) && !summary.empty(); }));
  EXPECT_EQ(queue.Count(), 0u);
  // One of the two images failed and one succeeded, which gives "1 errors" and "1 image(s)".
  EXPECT_EQ(summary,
            "1 errors encountered during uploading of processed images.\r\nSuccessfully uploaded "
            "1 image(s).");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/photos/b.jpg"), std::string::npos);
  // The account shown is the one whose ID came back in the first upload's link.
  EXPECT_EQ(form.URLEdit->text().toStdString(), server_.BaseURL() + "/1/abcdefgh_ctr.htm");
  EXPECT_TRUE(form.CancelBtn->isEnabled());
}

}  // namespace
}  // namespace qvl
