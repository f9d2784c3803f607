// The batch windows with real files and the real engine: the options window's record, example
// and checks; a run from "Batch Processing..." that writes its results and lists a damaged file
// in the error log; Stop in the middle of a run; the interactive batch's Next, Skip and Stop;
// runs whose results go to the stand-in sharing service on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "batch/BatchTestFiles.h"
#include "sharing/UploadQueue.h"
#include "shell/BatchOptionsForm.h"
#include "shell/BatchProgressForm.h"
#include "shell/LogForm.h"
#include "shell/MainForm.h"
#include "shell/SaveToWebForm.h"
#include "shell/ShellTestSupport.h"
#include "support/SharingServer.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using test::ClickLater;
using test::ModalText;
using test::TModalDriver;
using test::WaitUntil;

// Converts a path to a QString; the windows take and show paths in this form.
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

class BatchWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    // Resets the settings to just ComprDelay=100 before each test.
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("100")}});
    fs::create_directories(In());
    // These three names are the sources that several tests expect to find again in Out().
    for (const char* name : {"blinds_canon_exif_256x160.jpg",
                             "flower_small_420_non_interleaved.jpg", "kite_orient3_640x400.jpg"}) {
      test::CopyTestDataFile(name, In() / name);
    }
    // Profile() is the only profile file that exists in tmp_, and it is the one the runs pick.
    test::WriteProfileFile(Profile(), {"LumCompressionLevel=40", "ChromCompressionLevel=40"});
  }

  fs::path In() const { return tmp_.Path() / "in"; }
  fs::path Out() const { return tmp_.Path() / "out"; }
  fs::path Profile() const { return tmp_.Path() / "Small.qvp"; }
  // The order comes from FilesBelow. Tests use Sources()[1] as the second source in the run's
  // order, so they rely on this order being the same as the run's.
  QStringList Sources() const {
    QStringList files;
    for (const auto& name : test::FilesBelow(In())) files.append(Q(In() / name));
    return files;
  }
  // A picture file whose bytes are no picture.
  fs::path AddBrokenFile() const {
    // The file is written into In(), so a later Sources() includes it as a fourth input.
    const fs::path broken = In() / "broken.jpg";
    std::ofstream(broken, std::ios::binary) << "this is no picture at all";
    return broken;
  }

  // "Archive" and "Web 100 KB" are listed under tmp_, but no such files exist there, so choosing
  // one fails to load. SrcFolder ends with "/".
  TBatchOptionsForm::TSetup Setup(const TBatchProcOptions& lastUsed = {}) const {
    TBatchOptionsForm::TSetup setup;
    setup.ProfileNames = {"Archive", "Web 100 KB"};
    setup.ProfileFolders = {tmp_.Path()};
    for (const QString& file : Sources()) setup.Files.push_back(file.toStdString());
    setup.SrcFolder = In().string() + "/";
    setup.LastUsed = lastUsed;
    return setup;
  }

  // Picks Profile() with the window's "..." button.
  void PickProfile(TBatchOptionsForm& form) const {
    // ChooseProfile is replaced so that the "..." button returns Profile() without opening a
    // dialog.
    form.ChooseProfile = [this] { return Q(Profile()); };
    form.ProfileBtn->click();
  }

  // Fills a batch options window for a run into Out() with profile Profile() and `mode`.
  void ChooseRun(TBatchOptionsForm& form, int mode) const {
    PickProfile(form);
    form.DestFolderCombo->setEditText(Q(Out()));
    form.DestOtherRadio->setChecked(true);
    // The tests pass mode 0 for a plain run and mode 3 for the interactive batch.
    form.InterfaceCombo->setCurrentIndex(mode);
  }

  test::TempDir tmp_;
};

// The sharing service with the account "abcdefgh" and its gallery "12345678" (the list's first
// entry): uploads answer `answer(n)` for the n-th upload (1-based).
class WebBatchTest : public BatchWindowsTest {
 protected:
  void SetUp() override {
    BatchWindowsTest::SetUp();
    // This replaces the base's settings instead of adding to them, so ComprDelay is repeated here.
    // The service URL and user ID point the runs at server_ with the account "abcdefgh".
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("100")},
                         {QStringLiteral("SharingServiceURL"), Q(server_.BaseURL())},
                         {QStringLiteral("SharingUserID"), QStringLiteral("abcdefgh")}});
  }

  void Serve(std::function<std::string(int upload)> answer) {
    // Every GET is answered with the gallery list. Each POST increments uploads_ on the server's
    // handler thread and is answered with answer(n).
    server_.SetHandler(
        [this, answer](const httplib::Request& request, httplib::Response& response) {
          response.set_content(request.method == "GET" ? std::string("OK!\r\n12345678 Trips\r\n")
                                                       : answer(++uploads_),
                               "text/html");
        });
  }
  std::string Accepted() const {
    // The answer for a successful upload: a URL under server_'s base URL and the gallery 12345678.
    return "OK!\r\nURL=" + server_.BaseURL() + "/1/abcdefgh_ctr.htm\r\npid=12345678\r\n";
  }

  // The options window chooses Web and `mode`; the upload window, once its galleries are in,
  // chooses the first; later upload windows (the account after the run) are closed.
  void DriveWebRun(QWidget* window, int mode) {
    if (auto* options = qobject_cast<TBatchOptionsForm*>(window)) {
      ChooseRun(*options, mode);
      options->DestWebRadio->setChecked(true);
      ClickLater(options, QStringLiteral("OK"));
    } else if (auto* web = qobject_cast<TSaveToWebForm*>(window)) {
      // Only the first upload window chooses a gallery. Every later one gets a 20 ms timer that
      // closes it once it is done.
      if (++webWindows_ > 1) {
        // Closed once it is done and no log window of its own is open over it.
        auto* closer = new QTimer(web);
        QObject::connect(closer, &QTimer::timeout, web, [this, web] {
          // Closing waits for three things: Cancel is enabled, no other modal window is open over
          // it, and, when a log is expected, the log has already been captured into log_.
          if (web->CancelBtn->isEnabled() && QApplication::activeModalWidget() == web &&
              (!expectLog_ || !log_.isEmpty()))
            web->reject();
        });
        closer->start(20);
        return;
      }
      // Row 0 can only be chosen once the gallery list has loaded.
      ASSERT_TRUE(WaitUntil([web] { return !web->LoadingGalleries(); }));
      web->GalleryList->setCurrentRow(0);
      ClickLater(web, QStringLiteral("Upload"));
    } else if (auto* errors = qobject_cast<TLogForm*>(window)) {
      // The heading and the log body are joined with "\n", which is the form the tests search for
      // in log_.
      log_ = errors->HeadingLabel->text() + "\n" + errors->LogMemo->toPlainText();
      ClickLater(errors, QStringLiteral("OK"));
    }
  }

  // The uploads the service received: their account, gallery and whether a JPEG came.
  std::vector<std::string> Uploads() const {
    std::vector<std::string> sent;
    for (const test::TReceivedRequest& request : server_.Requests()) {
      // Only POSTs are uploads; GET requests fetch the gallery list.
      if (request.Method != "POST") continue;
      const auto text = [&request](const char* name) {
        const test::TReceivedPart* part = request.Part(name);
        return part != nullptr ? part->Content : std::string("(none)");
      };
      // A JPEG file begins with the bytes FF D8. A part that is missing reads as "(none)".
      const bool jpeg = text("upfile").starts_with("\xFF\xD8");
      sent.push_back(text("UID") + "/" + text("PID") + (jpeg ? " JPEG" : " no JPEG"));
    }
    return sent;
  }

  test::TSharingServer server_;
  int uploads_ = 0;
  int webWindows_ = 0;
  // Whether a later upload window is left open until it has shown its error log.
  bool expectLog_ = false;
  QString log_;
};

TEST_F(WebBatchTest, RunUploadsEveryResultToTheChosenGalleryAndLogsARefusal) {
  // The second upload is refused with "err=3"; every other upload is accepted.
  Serve([this](int upload) { return upload == 2 ? std::string("err=3\r\n") : Accepted(); });
  TMainForm main;
  main.SelectBatchFiles = [this] { return Sources(); };
  TModalDriver driver([&](QWidget* window) { DriveWebRun(window, 0); });
  main.FileBatchProc();
  // Two upload windows are expected: one to choose the account before the run and one to show the
  // results after it.
  ASSERT_TRUE(WaitUntil([&] { return main.RunningBatchCount() == 0 && webWindows_ == 2; }));

  // The refused result was still sent, so all three uploads reach the service.
  EXPECT_EQ(Uploads(), std::vector<std::string>(3, "abcdefgh/12345678 JPEG"));
  // A run whose destination is Web writes no output folder.
  EXPECT_FALSE(fs::exists(Out()));
  // The second source in the selection's order was refused.
  const QString refused = Sources()[1];
  EXPECT_TRUE(log_.contains("\nCannot upload file " + refused +
                            "\nError uploading photo. Not supported file format.\n"))
      << log_.toStdString();
}

TEST_F(WebBatchTest, CancellingTheAccountChoiceStartsNoRun) {
  // The empty answer text can never be used, since no upload should happen.
  Serve([this](int) { return Accepted(); });
  TMainForm main;
  main.SelectBatchFiles = [this] { return Sources(); };
  TModalDriver driver([&](QWidget* window) {
    if (auto* web = qobject_cast<TSaveToWebForm*>(window)) {
      ++webWindows_;
      ClickLater(web, QStringLiteral("Cancel"));
    } else {
      DriveWebRun(window, 0);
    }
  });
  main.FileBatchProc();
  // Pumping events for 200 ms gives a wrongly started run time to open another window or send an
  // upload.
  test::Pump(200);
  EXPECT_EQ(webWindows_, 1);
  EXPECT_EQ(main.RunningBatchCount(), 0);
  EXPECT_TRUE(Uploads().empty());
}

TEST_F(WebBatchTest, InteractiveRunQueuesEachResultAndWaitsForTheQueueAtTheEnd) {
  // Only the first upload fails, and a message box asks whether to stop while a picture is still
  // open.
  Serve([this](int upload) { return upload == 1 ? std::string("err=5\r\n") : Accepted(); });
  expectLog_ = true;
  TMainForm main;
  main.show();
  main.SelectBatchFiles = [this] { return Sources(); };
  QStringList questions;
  TModalDriver driver([&](QWidget* window) {
    if (qobject_cast<QMessageBox*>(window) != nullptr) {
      questions.append(ModalText(window));
      ClickLater(window, QStringLiteral("No"));
    } else {
      DriveWebRun(window, 3);
    }
  });
  main.FileBatchProc();
  ASSERT_TRUE(main.InteractiveBatchActive());
  // Next is pressed once per source. Each press waits for it to be enabled, which happens once a
  // result is ready.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return main.Action("FileIBPNextAction")->isEnabled(); }));
    main.Action("FileIBPNextAction")->trigger();
  }
  // The third Next ends the interactive batch, but its queued uploads may still be running.
  EXPECT_FALSE(main.InteractiveBatchActive());
  // The second upload window appears once the queue has drained, and it shows a log for the failed
  // upload.
  ASSERT_TRUE(WaitUntil([&] { return webWindows_ == 2 && !log_.isEmpty(); }));
  // A failure while a picture was still open offered to stop the run (declined here).
  for (const QString& question : questions)
    EXPECT_TRUE(question.endsWith(QStringLiteral("Would you like to terminate batch processing?")));

  ASSERT_NE(main.InteractiveUploads(), nullptr);
  // The queue stays available after the run: nothing waits in it, and two uploads succeeded.
  EXPECT_EQ(main.InteractiveUploads()->Count(), 0u);
  EXPECT_EQ(main.InteractiveUploads()->SuccessCount(), 2);
  EXPECT_EQ(Uploads(), std::vector<std::string>(3, "abcdefgh/12345678 JPEG"));
  EXPECT_FALSE(fs::exists(Out()));
  // The heading counts upload errors and successes. The log line names the first source, whose
  // upload failed.
  EXPECT_TRUE(
      log_.startsWith(QStringLiteral("1 errors encountered during uploading of processed "
                                     "images.\nSuccessfully uploaded 2 image(s).")))
      << log_.toStdString();
  EXPECT_TRUE(log_.contains("Source file name: " + Sources()[0])) << log_.toStdString();
}

TEST_F(BatchWindowsTest, OptionsWindowTakesTheLastRecordAndFollowsItsControls) {
  TBatchProcOptions last;
  last.DestFolder = Out().string() + "/";
  // The two remembered folders fill the destination combo with two entries.
  last.DestFoldersList = Out().string() + "/\n/elsewhere/\n";
  // A profile path that does not exist is still shown as text.
  last.ProfileFile = "/gone/Mine.qvp";
  last.KeepOrigName = true;
  last.UIMode = 3;
  last.SkipBigger = true;
  TBatchOptionsForm form(nullptr, Setup(last));
  EXPECT_TRUE(form.DestWebRadio->isEnabled());
  EXPECT_TRUE(form.DestOtherRadio->isChecked());
  EXPECT_EQ(form.DestFolderCombo->currentText(), Q(Out()) + "/");
  EXPECT_EQ(form.DestFolderCombo->count(), 2);
  EXPECT_EQ(form.ProfileCombo->currentText(), QStringLiteral("/gone/Mine.qvp"));
  EXPECT_EQ(form.InterfaceCombo->currentIndex(), 3);
  // With KeepOrigName on and no prefix or suffix, the example shows just "filename.jpg".
  EXPECT_EQ(form.ExampleLabel->text(), QStringLiteral("filename.jpg"));
  EXPECT_TRUE(form.SkipBiggerCheck->isChecked());
  EXPECT_TRUE(form.Record().SkipBigger);
  form.SkipBiggerCheck->setChecked(false);
  // Record reads the controls as they are now, not the record the window was built from.
  EXPECT_FALSE(form.Record().SkipBigger);

  // The example follows every naming control.
  form.PrefixCombo->setCurrentIndex(kAffixText);
  form.PrefixTextEdit->setText(QStringLiteral("web_"));
  form.SuffixCombo->setCurrentIndex(kAffixNumber);
  form.SuffixNumSpin->setValue(7);
  // DigitsSpin is enabled only while LeadingZerosCheck is on.
  EXPECT_FALSE(form.DigitsSpin->isEnabled());
  form.LeadingZerosCheck->setChecked(true);
  EXPECT_TRUE(form.DigitsSpin->isEnabled());
  form.DigitsSpin->setValue(3);
  // The text prefix "web_" comes first, then the original name, then the suffix 7 padded to 3
  // digits as "007".
  EXPECT_EQ(form.ExampleLabel->text(), QStringLiteral("web_filename007.jpg"));
  form.KeepOrigNameCheck->setChecked(false);
  // Without the original name, only the prefix and the number remain.
  EXPECT_EQ(form.ExampleLabel->text(), QStringLiteral("web_007.jpg"));

  // Web switches the naming group off; Source gives back what the kinds allow.
  form.DestWebRadio->setChecked(true);
  EXPECT_FALSE(form.PrefixTextEdit->isEnabled());
  EXPECT_FALSE(form.DestFolderCombo->isEnabled());
  form.DestSourceRadio->setChecked(true);
  EXPECT_TRUE(form.PrefixTextEdit->isEnabled());
  // The prefix kind is text, so only the text edit comes back and the prefix number spin stays
  // off.
  EXPECT_FALSE(form.PrefixNumSpin->isEnabled());
  // With Source as the destination, the record has no destination folder.
  EXPECT_TRUE(form.Record().DestFolder.empty());

  // The batch-only start offers only the first two interface modes.
  TBatchOptionsForm::TSetup batchOnly = Setup(last);
  batchOnly.BatchOnlyStart = true;
  TBatchOptionsForm started(nullptr, batchOnly);
  EXPECT_EQ(started.InterfaceCombo->count(), 2);
  // The remembered UIMode 3 is not offered here, so the selection falls back to index 0.
  EXPECT_EQ(started.InterfaceCombo->currentIndex(), 0);
}

TEST_F(BatchWindowsTest, OkChecksProfileFolderAndOverwrite) {
  struct Case {
    const char* Name;
    std::function<void(TBatchOptionsForm&)> Change;
    QString Answer;
    QStringList Messages;
    bool Accepted;
  };
  const QString replaced = QString::fromLatin1(kSourcesReplaced);
  // A result would replace a photo that is no source: the window asks, naming both.
  fs::create_directories(Out());
  // This file in Out() has the same name as a source but is not one of the sources, which triggers
  // the question about replacing an existing file.
  std::ofstream(Out() / "blinds_canon_exif_256x160.jpg") << "another photo";
  // The expected text names the source and the file it would replace, then a blank line
  // (\r\n\r\n), then the question.
  const QString existing = Q("The result of " + (In() / "blinds_canon_exif_256x160.jpg").string() +
                             " would replace an existing file, " +
                             (Out() / "blinds_canon_exif_256x160.jpg").string() + "\r\n\r\n") +
                           QString::fromLatin1(kReplaceFilesQuestion);
  // Each case changes the window, clicks OK, and answers every message box with Answer. Messages
  // are the texts expected first, and Accepted is whether the window closes accepted.
  const Case cases[] = {
      {"no profile", [](TBatchOptionsForm&) {}, "OK", {kProfileNotSelected}, false},
      {"missing profile",
       [](TBatchOptionsForm& f) { f.ProfileCombo->setCurrentIndex(0); },
       "OK",
       {QString::fromLatin1(kCannotLoadFile) + Q(tmp_.Path() / "Archive.qvp")},
       false},
      {"other folder empty",
       [this](TBatchOptionsForm& f) {
         PickProfile(f);
         // The folder chooser returns nothing, so "other folder" is left without a folder.
         f.ChooseFolder = [](const QString&) { return QString(); };
         f.DestOtherRadio->setChecked(true);
       },
       "OK",
       {kDestNotSelected},
       false},
      {"sources replaced, No",
       [this](TBatchOptionsForm& f) { PickProfile(f); },
       "No",
       {replaced},
       false},
      {"sources replaced, Yes",
       [this](TBatchOptionsForm& f) { PickProfile(f); },
       "Yes",
       {replaced},
       true},
      {"names do not differ: warned, then refused as one name for all",
       [this](TBatchOptionsForm& f) {
         PickProfile(f);
         f.DestFolderCombo->setEditText(Q(Out()));
         f.DestOtherRadio->setChecked(true);
         // With neither the original name nor a number, every result would get the same name.
         f.KeepOrigNameCheck->setChecked(false);
       },
       "OK",
       {kNamesWillNotDiffer},
       false},
      {"numbered names into another folder",
       [this](TBatchOptionsForm& f) {
         PickProfile(f);
         f.DestFolderCombo->setEditText(Q(Out()));
         f.DestOtherRadio->setChecked(true);
         f.KeepOrigNameCheck->setChecked(false);
         // A numbered prefix gives each result its own name, so OK passes without any message.
         f.PrefixCombo->setCurrentIndex(kAffixNumber);
       },
       "OK",
       {},
       true},
      {"a photo already in the destination, No",
       [this](TBatchOptionsForm& f) { ChooseRun(f, 0); },
       "No",
       {existing},
       false},
      {"a photo already in the destination, Yes",
       [this](TBatchOptionsForm& f) { ChooseRun(f, 0); },
       "Yes",
       {existing},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchOptionsForm::TSetup setup = Setup();
    // KeepOrigName starts on in every case, so only the cases that turn it off reach the check
    // that names must differ.
    setup.LastUsed.KeepOrigName = true;
    TBatchOptionsForm form(nullptr, setup);
    c.Change(form);
    form.show();
    // The answerer handles every message box that OK opens, replying with c.Answer and recording
    // each box's text in order.
    test::TModalAnswerer answerer(c.Answer);
    form.OKBtn->click();
    // The first message is the case's; a refusal that follows it is the result-path check's.
    ASSERT_GE(answerer.Texts().size(), c.Messages.size());
    for (qsizetype i = 0; i < c.Messages.size(); ++i) EXPECT_EQ(answerer.Texts()[i], c.Messages[i]);
    EXPECT_EQ(form.result() == QDialog::Accepted, c.Accepted);
  }
}

TEST_F(BatchWindowsTest, RunWritesResultsAndShowsTheDamagedFileInTheLog) {
  // With the broken file added there are four sources, and only three of them can be processed.
  const fs::path broken = AddBrokenFile();
  TMainForm main;
  main.SelectBatchFiles = [this] { return Sources(); };
  QString heading;
  QString log;
  bool progressShown = false;
  TModalDriver driver([&](QWidget* window) {
    if (auto* options = qobject_cast<TBatchOptionsForm*>(window)) {
      ChooseRun(*options, 0);
      ClickLater(options, QStringLiteral("OK"));
    } else if (qobject_cast<TBatchProgressForm*>(window) != nullptr) {
      progressShown = true;
    } else if (auto* errors = qobject_cast<TLogForm*>(window)) {
      heading = errors->HeadingLabel->text();
      log = errors->LogMemo->toPlainText();
      // CopyBtn puts the heading and the log on the clipboard, and SaveLog writes the same text to
      // a file.
      errors->CopyBtn->click();
      EXPECT_TRUE(errors->SaveLog(Q(tmp_.Path() / "errors.txt")));
      ClickLater(errors, QStringLiteral("OK"));
    }
  });
  main.FileBatchProc();
  ASSERT_TRUE(WaitUntil([&] { return main.RunningBatchCount() == 0; }));

  EXPECT_TRUE(progressShown);
  EXPECT_EQ(heading, QStringLiteral("1 errors encountered during batch processing.\nSuccessfully "
                                    "processed 3 image(s) of 4"));
  // An entry begins with the source path, then "  [ --> ", then the result path it would have had.
  EXPECT_TRUE(log.startsWith(Q(broken) + QStringLiteral("  [ --> ") + Q(Out() / "broken.jpg")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\nNot a JPEG file")));
  // The entry's last line is empty: the log ends with a line break.
  const QString whole = heading + "\n\n" + log;
  EXPECT_TRUE(whole.endsWith(QStringLiteral("\n")));
  EXPECT_EQ(QApplication::clipboard()->text(), whole);
  std::ifstream saved(tmp_.Path() / "errors.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), whole.toStdString());
  // The broken source gets no result file.
  EXPECT_EQ(test::FilesBelow(Out()),
            (std::vector<std::string>{"blinds_canon_exif_256x160.jpg",
                                      "flower_small_420_non_interleaved.jpg",
                                      "kite_orient3_640x400.jpg"}));
  for (const std::string& name : test::FilesBelow(Out())) {
    SCOPED_TRACE(name);
    // Each result keeps its source's width.
    EXPECT_EQ(test::ReadJPEGFacts(In() / name).Width, test::ReadJPEGFacts(Out() / name).Width);
  }
}

TEST_F(BatchWindowsTest, StopEndsTheRunAtOnceWithoutPartialFiles) {
  // Enough work that the run is still busy when Stop is pressed.
  for (int i = 0; i < 30; ++i)
    test::CopyTestDataFile("wood_1001x667_q90.jpg", In() / ("wood" + std::to_string(i) + ".jpg"));
  TMainForm main;
  main.SelectBatchFiles = [this] { return Sources(); };
  QStringList questions;
  int lastIndex = 0;
  TModalDriver driver([&](QWidget* window) {
    if (auto* options = qobject_cast<TBatchOptionsForm*>(window)) {
      ChooseRun(*options, 0);
      ClickLater(options, QStringLiteral("OK"));
    } else if (auto* progress = qobject_cast<TBatchProgressForm*>(window)) {
      // 300 ms after the progress window opens, the bar's value is read and then Stop is pressed.
      QTimer::singleShot(300, progress, [progress, &lastIndex] {
        lastIndex = progress->RunBar->value();
        progress->StopBtn->click();
      });
    } else if (qobject_cast<QMessageBox*>(window) != nullptr) {
      questions.append(ModalText(window));
      // The confirmation is answered Yes, so the run stops.
      ClickLater(window, QStringLiteral("Yes"));
    } else if (qobject_cast<TLogForm*>(window) != nullptr) {
      ADD_FAILURE() << "a stopped run has no errors to show";
      ClickLater(window, QStringLiteral("OK"));
    }
  });
  main.FileBatchProc();
  // This wait allows 10000 ms, longer than the other tests allow.
  ASSERT_TRUE(WaitUntil([&] { return main.RunningBatchCount() == 0; }, 10000));
  EXPECT_EQ(questions, QStringList{QStringLiteral("Terminate batch processing ?")});
  const std::vector<std::string> written = test::FilesBelow(Out());
  // The run stopped before every source had a result, and the bar had not reached 100.
  EXPECT_LT(written.size(), Sources().size());
  EXPECT_LT(lastIndex, 100);
  // Every file there is a whole result; no temporary file is left.
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find(".qvl"), std::string::npos);
    EXPECT_EQ(test::ReadJPEGFacts(Out() / name).Width, test::ReadJPEGFacts(In() / name).Width);
  }
}

TEST_F(BatchWindowsTest, InteractiveBatchSavesSkipsAndStops) {
  TMainForm main;
  main.show();
  main.SelectBatchFiles = [this] { return Sources(); };
  TModalDriver driver([&](QWidget* window) {
    if (auto* options = qobject_cast<TBatchOptionsForm*>(window)) {
      ChooseRun(*options, 3);
      ClickLater(options, QStringLiteral("OK"));
    }
  });
  main.FileBatchProc();
  ASSERT_TRUE(main.InteractiveBatchActive());
  // The position counts from 1 and names the source that is open now.
  EXPECT_EQ(main.InteractiveBatchPosition(), 1);
  // While the interactive batch runs, Open is hidden, Save As and Batch Processing are disabled,
  // and Next is shown.
  EXPECT_FALSE(main.Action("FileOpenAction")->isVisible());
  EXPECT_FALSE(main.Action("FileSaveAsAction")->isEnabled());
  EXPECT_TRUE(main.Action("FileIBPNextAction")->isVisible());
  EXPECT_FALSE(main.Action("FileBatchProcAction")->isEnabled());
  const QStringList sources = Sources();
  TImageForm* first = main.ActiveImage();
  ASSERT_NE(first, nullptr);
  // The caption ends with " ---> " and the path that the result will be saved under.
  EXPECT_TRUE(first->Caption().endsWith(" ---> " + Q(Out() / "blinds_canon_exif_256x160.jpg")));

  // Next waits for a ready result, then saves it under its batch name and opens the next.
  ASSERT_TRUE(WaitUntil([&] { return main.Action("FileIBPNextAction")->isEnabled(); }));
  main.Action("FileIBPNextAction")->trigger();
  EXPECT_EQ(main.InteractiveBatchPosition(), 2);
  // Only the first result has been saved, under its source's name, and it kept its width of 256.
  EXPECT_EQ(test::FilesBelow(Out()), std::vector<std::string>{"blinds_canon_exif_256x160.jpg"});
  EXPECT_EQ(test::ReadJPEGFacts(Out() / "blinds_canon_exif_256x160.jpg").Width, 256);

  // Skip leaves the second unsaved; Stop closes the third unsaved and ends the run.
  ASSERT_TRUE(WaitUntil([&] { return main.Action("FileIBPSkipAction")->isEnabled(); }));
  // Skip moves to the third source without saving the second.
  main.Action("FileIBPSkipAction")->trigger();
  EXPECT_EQ(main.InteractiveBatchPosition(), 3);
  // Stop is pressed only once the third picture is open.
  ASSERT_TRUE(WaitUntil([&] { return main.ActiveImage() != nullptr; }));
  main.Action("FileIBPStopAction")->trigger();
  EXPECT_FALSE(main.InteractiveBatchActive());
  // Stop closes the open pictures without saving them.
  ASSERT_TRUE(WaitUntil([&] { return main.ImageForms().isEmpty(); }));
  // The extra 100 ms lets a wrongly started save show up before the folder is checked.
  test::Pump(100);
  EXPECT_EQ(test::FilesBelow(Out()), std::vector<std::string>{"blinds_canon_exif_256x160.jpg"});
  // Once the batch ends, the actions are back as they were before it.
  EXPECT_TRUE(main.Action("FileOpenAction")->isVisible());
  EXPECT_FALSE(main.Action("FileIBPNextAction")->isVisible());
  EXPECT_TRUE(main.Action("FileBatchProcAction")->isEnabled());
}

}  // namespace
}  // namespace qvl
