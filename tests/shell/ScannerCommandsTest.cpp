// The scanner commands of the main window against SANE's own "test" driver: Acquire asks for a
// source first, opens the scanned picture in a new unnamed image window and leaves no temporary
// file behind; a cancelled source selection opens nothing; the source window marks and returns
// the chosen device.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/MainForm.h"
#include "shell/ScanWindows.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"

// The SANE test driver never frees some of its own allocations, and its library is unloaded by
// the time leaks are looked for: leak checking is off for this program under the address
// sanitizer.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace qvl {
namespace {

// The scanner layer of this process sees only the test driver, and temporary files go to a
// folder of this test, so that what is left there can be seen.
class ScanEnvironment {
 public:
  ScanEnvironment() {
    std::filesystem::create_directories(Config());
    std::filesystem::create_directories(Temp());
    std::ofstream(Config() / "dll.conf") << "test\n";
    // The driver's page at 50 dots per inch, as its installed configuration sets it.
    std::ofstream(Config() / "test.conf") << "number_of_devices 2\nresolution 50.0\n";
    setenv("SANE_CONFIG_DIR", Config().c_str(), 1);
    setenv("TMPDIR", Temp().c_str(), 1);
  }
  std::filesystem::path Config() const { return dir_.Path() / "sane"; }
  std::filesystem::path Temp() const { return dir_.Path() / "tmp"; }

 private:
  test::TempDir dir_;
};
const ScanEnvironment kScanEnvironment;

// Whether the acquisition left any of its temporary files ("TLV...") in the temporary folder.
bool AcquiredFileLeft() {
  for (const auto& entry : std::filesystem::directory_iterator(kScanEnvironment.Temp())) {
    if (entry.path().filename().string().starts_with("TLV")) return true;
  }
  return false;
}

class ScannerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings();
  }
};

TEST_F(ScannerCommandsTest, AcquireChoosesASourceOnceThenOpensEachPictureUnnamed) {
  TMainForm main;
  main.show();
  const test::TModalAnswerer answerer(QStringLiteral("OK"));

  TImageForm* first = main.FileAcquire();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(answerer.Count(), 1) << "the source window was not shown";
  EXPECT_EQ(main.ScanDevice(), "test:0");
  // 80 x 100 mm at 50 dots per inch.
  EXPECT_EQ(first->SourceBitmap().Width(), 157);
  EXPECT_EQ(first->SourceBitmap().Height(), 196);
  EXPECT_EQ(first->SourceFacts().FormatNumber, 1);  // read from the temporary BMP file
  EXPECT_FALSE(first->HasFileName());
  EXPECT_TRUE(first->FileName().startsWith(QStringLiteral("NoName")));
  EXPECT_FALSE(AcquiredFileLeft());

  // A source was chosen since the start: the next Acquire scans at once.
  TImageForm* second = main.FileAcquire();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(answerer.Count(), 1);
  EXPECT_EQ(main.ImageForms().size(), 2);
  EXPECT_NE(second->FileName(), first->FileName());
  EXPECT_FALSE(AcquiredFileLeft());
}

TEST_F(ScannerCommandsTest, ACancelledSourceSelectionOpensNothing) {
  TMainForm main;
  main.show();
  const test::TModalAnswerer answerer(QStringLiteral("Cancel"));
  EXPECT_EQ(main.FileAcquire(), nullptr);
  EXPECT_EQ(answerer.Count(), 1);
  EXPECT_TRUE(main.ScanDevice().empty());
  EXPECT_TRUE(main.ImageForms().isEmpty());
}

TEST_F(ScannerCommandsTest, TheSourceWindowMarksTheCurrentDeviceAndReturnsTheChosenOne) {
  const std::vector<TScanDevice> devices = {{"test:0", "Noname", "frontend-tester", "virtual"},
                                            {"test:1", "Noname", "frontend-tester", "virtual"}};
  const struct {
    std::vector<TScanDevice> Devices;
    std::string Current;
    std::optional<std::string> Chosen;
  } cases[] = {
      {devices, "", "test:0"},
      {devices, "test:1", "test:1"},
      {devices, "gone:7", "test:0"},
      {{}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Current);
    TSelectSourceForm window(c.Devices, c.Current, nullptr);
    const auto* list = window.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), static_cast<int>(c.Devices.size()));
    if (!c.Devices.empty()) {
      EXPECT_EQ(list->item(0)->text().toStdString(), DeviceLabel(c.Devices[0]));
    }
    EXPECT_EQ(window.ChosenDevice(), c.Chosen);
    // An empty list says why.
    const auto* none = window.findChild<QLabel*>(QStringLiteral("NoSourcesLabel"));
    EXPECT_EQ(none != nullptr, c.Devices.empty());
    if (none != nullptr) {
      EXPECT_TRUE(none->text().startsWith(QStringLiteral("No scanner")));
    }
  }
}

}  // namespace
}  // namespace qvl
