// The main window's commands that pass a result on, with a real photo: Save to Web against a
// stand-in service, Mail Image by each method (a stand-in xdg-email, the desktop's openers
// caught by URL handlers), System Menu on a desktop made for the test, and dragging the result.
#include <gtest/gtest.h>
#include <httplib.h>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/JPEGImage.h"
#include "settings/SettingsStore.h"
#include "sharing/MailMessage.h"
#include "shell/EnhScrollBox.h"
#include "shell/MainForm.h"
#include "shell/SaveToWebForm.h"
#include "shell/ShellTestSupport.h"
#include "support/JPEGTestTools.h"
#include "support/SharingServer.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {

// Records the addresses of `schemes` that the program asks the desktop to open.
class TOpenedUrls : public QObject {
  Q_OBJECT
 public:
  explicit TOpenedUrls(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~TOpenedUrls() override {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  }
  QList<QUrl> Urls;

 public slots:
  void Open(const QUrl& url) { Urls.append(url); }

 private:
  QStringList schemes_;
};

namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

// A program that writes its arguments, one "[...]" line each, to `record` and copies the file
// after "--attach" (or its only argument) beside it as "record.jpg".
void WriteRecorder(const fs::path& script, const fs::path& record) {
  WriteText(script, "#!/bin/sh\nout='" + record.string() +
                        "'\nprintf '[%s]\\n' \"$@\" > \"$out.part\"\n"
                        "last=''\nfor a in \"$@\"; do last=\"$a\"; done\n"
                        "cp \"$last\" \"$out.jpg\"\nmv \"$out.part\" \"$out\"\n");
  fs::permissions(script, fs::perms::owner_all);
}

class SharingCommandsTest : public ::testing::Test {
 protected:
  // The desktop of this test process: a program folder with two JPEG viewers, a stand-in
  // xdg-email first on PATH. GIO reads these folders once, so they are made once.
  static void SetUpTestSuite() {
    test::EnsureApplication();
    const fs::path root = test::SessionFolder() / "desktop";
    const fs::path data = root / "data";
    fs::create_directories(root / "none");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    WriteRecorder(root / "bin" / "xdg-email", root / "mailed.txt");
    WriteRecorder(root / "viewer.sh", root / "viewed.txt");
    const std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    const fs::path apps = data / "applications";
    for (const char* name : {"Test Viewer", "Test Editor"}) {
      const std::string id = name == std::string("Test Viewer") ? "qvl-viewer" : "qvl-editor";
      WriteText(apps / (id + ".desktop"),
                "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                    "\nExec=" + (root / "viewer.sh").string() + " %f\nMimeType=image/jpeg;\n");
    }
    WriteText(apps / "mimeinfo.cache",
              "[MIME Cache]\nimage/jpeg=qvl-viewer.desktop;qvl-editor.desktop;\n");
  }

  static fs::path Desktop() { return test::SessionFolder() / "desktop"; }

  void SetUp() override {
    fs::remove(Desktop() / "mailed.txt");
    fs::remove(Desktop() / "viewed.txt");
    photo_ = test::CopyTestDataFile("sklearn_china.jpg", dir_.Path() / "sklearn_china.jpg");
  }

  // The main window with the photo open and its first result ready.
  TImageForm* OpenPhoto(TMainForm& main) {
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(photo_.string()));
    if (form == nullptr) return nullptr;
    form->CompressNow();
    if (!WaitUntil([&] { return form->HasReadyResult() && form->Image().HasJPEG(); })) {
      return nullptr;
    }
    main.UpdateCommands();
    return form;
  }

  static std::vector<std::uint8_t> Result(TImageForm& form) { return form.Image().Data()->Bytes; }

  test::TempDir dir_;
  fs::path photo_;
};

TEST_F(SharingCommandsTest, SaveToWebUploadsTheResultAndClosesTheWindowWhenAsked) {
  test::TSharingServer server;
  server.SetHandler(test::TSharingServer::Answer("OK!\r\nURL=http://img.test/u/pic.jpg\r\n"));
  test::ResetSettings(
      {{QStringLiteral("HostingServiceURL"), QString::fromStdString(server.BaseURL())},
       {QStringLiteral("CloseAfterSaving"), QStringLiteral("1")}});
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  const std::vector<std::uint8_t> result = Result(*form);
  QAction* command = main.Action("FileSaveToWebAction");
  ASSERT_TRUE(command->isEnabled());

  QString shownLink;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* window = qobject_cast<TSaveToWebForm*>(QApplication::activeModalWidget());
    if (window == nullptr) return;
    if (window->UploadBtn->isEnabled() && shownLink.isEmpty() && !window->URLEdit->isVisible()) {
      QTimer::singleShot(0, window->UploadBtn, &QPushButton::click);
    } else if (window->URLEdit->isVisible() && window->ResultBtn->isEnabled()) {
      shownLink = window->URLEdit->text();
      window->close();  // by its frame: the upload stands
    }
  });
  driver.start(20);
  command->trigger();
  driver.stop();

  EXPECT_EQ(shownLink, QStringLiteral("http://img.test/u/pic.jpg"));
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string sent = server.Requests()[0].Part("upfile")->Content;
  EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.end()), result);
  // CloseAfterSaving: the uploaded image counts as saved and its window closes without asking.
  EXPECT_TRUE(WaitUntil([&] { return main.ImageForms().isEmpty(); }, 5000));
}

TEST_F(SharingCommandsTest, MailHandsTheResultToTheMailProgramByEachMethod) {
  TOpenedUrls opened({QStringLiteral("file"), QStringLiteral("mailto")});

  // Method 0: xdg-email with a compose window and the result attached under the source's name.
  test::ResetSettings({{QStringLiteral("EmailMethod"), QStringLiteral("0")}});
  {
    TMainForm main;
    TImageForm* form = OpenPhoto(main);
    ASSERT_NE(form, nullptr);
    QTest::keyClick(&main, Qt::Key_M, Qt::ShiftModifier);
    const fs::path record = Desktop() / "mailed.txt";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }));
    const std::vector<std::string>& temp = main.TempFiles().Files();
    ASSERT_EQ(temp.size(), 1u);
    EXPECT_EQ(fs::path(temp[0]).filename(), "sklearn_china.jpg");
    EXPECT_EQ(ReadText(record), "[--subject]\n[sklearn_china.jpg]\n[--body]\n[" + MailBodyText() +
                                    "]\n[--attach]\n[" + temp[0] + "]\n");
    const std::vector<std::uint8_t> attached = ReadBytes(Desktop() / "mailed.txt.jpg");
    EXPECT_EQ(attached, Result(*form));
    const TBitmap decoded = test::DecodePixels(attached);
    EXPECT_EQ(decoded.Width(), form->SourceBitmap().Width());
    EXPECT_EQ(decoded.Height(), form->SourceBitmap().Height());
  }

  // A mail program that fails says so when it ends.
  {
    const fs::path failing = Desktop() / "failing";
    WriteText(failing / "xdg-email", "#!/bin/sh\nexit 3\n");
    fs::permissions(failing / "xdg-email", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (failing.string() + ":" + path).c_str(), 1);
    test::TModalAnswerer answerer(QStringLiteral("OK"));
    TMainForm main;
    ASSERT_NE(OpenPhoto(main), nullptr);
    main.Action("FileMailAction")->trigger();
    EXPECT_TRUE(WaitUntil([&] { return answerer.Count() == 1; }, 5000));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(answerer.Texts(), QStringList{QString::fromLatin1(kUnableToSendMail)});
  }

  // Methods 1 to 3 open a message file or a link; 4 does nothing.
  struct Case {
    int Method;
    std::string Expected;  // the start of what is opened: a file's extension or the link
  };
  for (const Case& c :
       {Case{1, ".eml"}, Case{2, ".msg"}, Case{3, "mailto:?subject="}, Case{4, ""}}) {
    SCOPED_TRACE(c.Method);
    test::ResetSettings({{QStringLiteral("EmailMethod"), QString::number(c.Method)}});
    opened.Urls.clear();
    std::string messageFile;
    {
      TMainForm main;
      TImageForm* form = OpenPhoto(main);
      ASSERT_NE(form, nullptr);
      main.Action("FileMailAction")->trigger();
      if (c.Expected.empty()) {
        EXPECT_TRUE(opened.Urls.isEmpty());
        EXPECT_TRUE(main.TempFiles().Files().empty());
        continue;
      }
      ASSERT_EQ(opened.Urls.size(), 1);
      const QUrl url = opened.Urls[0];
      if (c.Method == 3) {
        EXPECT_TRUE(url.toString().startsWith(QString::fromStdString(c.Expected)));
      } else {
        messageFile = url.toLocalFile().toStdString();
        EXPECT_EQ(fs::path(messageFile).extension(), c.Expected);
        EXPECT_EQ(ReadText(messageFile), MimeMessageText("sklearn_china.jpg", Result(*form)));
      }
      ASSERT_FALSE(main.TempFiles().Files().empty());
      for (const std::string& file : main.TempFiles().Files()) EXPECT_TRUE(fs::exists(file));
      messageFile = main.TempFiles().Files().front();
    }
    // The temporary files go with the main window.
    EXPECT_FALSE(fs::exists(messageFile));
  }
}

TEST_F(SharingCommandsTest, SystemMenuListsTheJpegProgramsAndStartsTheChosenOne) {
  test::ResetSettings();
  std::string copy;
  {
    TMainForm main;
    TImageForm* form = OpenPhoto(main);
    ASSERT_NE(form, nullptr);
    QStringList entries;
    QString choose = QStringLiteral("Open with Test Editor");
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || menu->objectName() != QLatin1String("OpenWithMenu")) return;
      entries.clear();
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) entries.append(action->text());
      }
      for (QAction* action : menu->actions()) {
        if (action->text() == choose) action->trigger();
      }
      menu->close();
    });
    driver.start(20);
    QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Open with Test Viewer"),
                                    QStringLiteral("Open with Test Editor"),
                                    QStringLiteral("Open with other application…"),
                                    QStringLiteral("Show in file manager")}));
    const fs::path record = Desktop() / "viewed.txt";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }));
    ASSERT_EQ(main.TempFiles().Files().size(), 1u);
    copy = main.TempFiles().Files()[0];
    EXPECT_EQ(fs::path(copy).filename(), "sklearn_china.jpg");
    EXPECT_EQ(ReadText(record), "[" + copy + "]\n");
    EXPECT_EQ(ReadBytes(copy), Result(*form));

    // Again, choosing nothing: the same copy is written again and stays until the end.
    choose.clear();
    main.Action("FileSysMenuAction")->trigger();
    driver.stop();
    EXPECT_EQ(main.TempFiles().Files(), (std::vector<std::string>{copy, copy}));
    EXPECT_TRUE(fs::exists(copy));
  }
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(SharingCommandsTest, CtrlDragOnTheResultStartsAFileDrag) {
  test::ResetSettings();
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  int requests = 0;
  // Only the request is checked here: the drag itself needs a desktop to drop on.
  QObject::disconnect(form, &TImageForm::ResultDragRequested, nullptr, nullptr);
  QObject::connect(form, &TImageForm::ResultDragRequested, [&requests] { ++requests; });
  QWidget* result = form->Views().Result()->viewport();
  QWidget* source = form->Views().Source()->viewport();
  struct Case {
    QWidget* View;
    Qt::KeyboardModifiers Keys;
    int Requests;
  };
  for (const Case& c : {Case{result, Qt::ControlModifier, 1}, Case{result, Qt::NoModifier, 0},
                        Case{source, Qt::ControlModifier, 0}}) {
    requests = 0;
    QTest::mousePress(c.View, Qt::LeftButton, c.Keys, QPoint(60, 60));
    for (const int x : {62, 80, 100}) QTest::mouseMove(c.View, QPoint(x, 60));
    QTest::mouseRelease(c.View, Qt::LeftButton, c.Keys, QPoint(100, 60));
    EXPECT_EQ(requests, c.Requests);
  }
}

}  // namespace
}  // namespace qvl

#include "SharingCommandsTest.moc"
