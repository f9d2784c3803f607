// The scanner layer against SANE's own "test" driver, which offers two virtual devices and real
// scans without hardware: the device list, pictures in every frame form the driver produces,
// failures, stop requests, a missing scanner layer, and the temporary BMP file.
#include "scan/Scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/Error.h"
#include "imaging/BitmapFile.h"
#include "support/TempDir.h"

// The SANE test driver never frees some of its own allocations (its device list, the reader's
// buffer of a cancelled scan), and its library is unloaded by the time leaks are looked for, so
// they cannot be suppressed by name: leak checking is off for this program under the address
// sanitizer. Its other checks stay on.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace qvl {
namespace {

// The scanner layer of this process sees only the test driver: a configuration folder whose
// dll.conf names it, set before any session starts. No other driver is ever probed.
class TestDriverConfig {
 public:
  TestDriverConfig() {
    std::ofstream(dir_.Path() / "dll.conf") << "test\n";
    std::ofstream(dir_.Path() / "test.conf") << "number_of_devices 2\n";
    setenv("SANE_CONFIG_DIR", dir_.Path().c_str(), 1);
  }

 private:
  test::TempDir dir_;
};
[[maybe_unused]] const TestDriverConfig kTestDriverConfig;

// Small pictures keep the scans quick: 25 dots per inch of the driver's 80 x 100 mm page.
const TScanSetting kLowResolution{"resolution", "25"};

TBitmap Scan(const std::vector<TScanSetting>& settings, const char* device = "test:0") {
  TScanner scanner;
  std::vector<TScanSetting> all{kLowResolution};
  all.insert(all.end(), settings.begin(), settings.end());
  return scanner.Acquire(device, all, {});
}

bool IsGrey(const TBitmap& picture) {
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x, p += 3) {
      if (p[0] != p[1] || p[1] != p[2]) return false;
    }
  }
  return true;
}

void ExpectAcquireFails(const std::string& device, const std::vector<TScanSetting>& settings) {
  TScanner scanner;
  try {
    scanner.Acquire(device, settings, {});
    ADD_FAILURE() << "no failure";
  } catch (const EQvlError& error) {
    EXPECT_STREQ(error.what(), kUnableToAcquire);
  }
}

TEST(ScannerTest, TheDevicesAreTheTestDriversTwo) {
  TScanner scanner;
  ASSERT_TRUE(scanner.Available());
  const std::vector<TScanDevice> devices = scanner.Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0], (TScanDevice{"test:0", "Noname", "frontend-tester", "virtual device"}));
  EXPECT_EQ(devices[1].Name, "test:1");
  EXPECT_EQ(DeviceLabel(devices[0]), "Noname frontend-tester (virtual device) - test:0");
  EXPECT_EQ(DeviceLabel({"net:host:x", "", "", ""}), "net:host:x");
}

TEST(ScannerTest, APictureIsScannedInColourAtTheDevicesSize) {
  // The driver starts in grey: the layer asks for colour by itself.
  const TBitmap picture = Scan({{"test-picture", "Color pattern"}});
  EXPECT_EQ(picture.Width(), 78);   // 80 mm at 25 dpi
  EXPECT_EQ(picture.Height(), 98);  // 100 mm at 25 dpi
  EXPECT_FALSE(IsGrey(picture));
  EXPECT_EQ(Scan({{"test-picture", "Color pattern"}}, "test:1"), picture);
}

TEST(ScannerTest, EveryFrameFormGivesTheSamePicture) {
  struct TCase {
    const char* What;
    std::vector<TScanSetting> Settings;
    std::vector<TScanSetting> Reference;
  };
  const std::vector<TScanSetting> colour8 = {{"test-picture", "Color pattern"}};
  const std::vector<TScanSetting> grid8 = {{"test-picture", "Grid"}};
  const TCase cases[] = {
      {"16-bit colour grid", {{"test-picture", "Grid"}, {"depth", "16"}}, grid8},
      {"three-pass colour", {{"test-picture", "Color pattern"}, {"three-pass", "1"}}, colour8},
      {"three-pass, frames in another order",
       {{"test-picture", "Color pattern"}, {"three-pass", "true"}, {"three-pass-order", "BGR"}},
       colour8},
      {"grey grid", {{"mode", "Gray"}, {"test-picture", "Grid"}}, grid8},
      {"line-art grid", {{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Grid"}}, grid8},
      {"16-bit grey grid", {{"mode", "Gray"}, {"depth", "16"}, {"test-picture", "Grid"}}, grid8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Scan(c.Settings), Scan(c.Reference));
  }
  EXPECT_TRUE(IsGrey(Scan({{"mode", "Gray"}, {"test-picture", "Color pattern"}})));
  const TBitmap black = Scan({{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Solid black"}});
  ASSERT_EQ(black.Width(), 78);
  for (int y = 0; y < black.Height(); ++y) {
    for (int i = 0; i < 3 * black.Width(); ++i) ASSERT_EQ(black.ScanLine(y)[i], 0);
  }
}

TEST(ScannerTest, AScanOfUnknownLengthTakesTheRowsThatArrive) {
  const TBitmap picture = Scan({{"hand-scanner", "1"}, {"test-picture", "Solid black"}});
  ASSERT_GT(picture.Height(), 0);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int i = 0; i < 3 * picture.Width(); ++i) ASSERT_EQ(picture.ScanLine(y)[i], 0);
  }
}

TEST(ScannerTest, FailuresAreReportedWithOneText) {
  ExpectAcquireFails("test:9", {});
  ExpectAcquireFails("test:0", {{"no-such-option", "1"}});
  ExpectAcquireFails("test:0", {{"resolution", "fast"}});
  ExpectAcquireFails("test:0", {{"test-picture", "Not a picture"}});
  ExpectAcquireFails("test:0", {{"three-pass", "maybe"}});
  ExpectAcquireFails("test:0", {kLowResolution, {"depth", "1"}});  // colour at 1 bit
  // Not tested: the driver's "read-return-value" failures. Its cancel stops the reader thread
  // asynchronously and, when that lands in the thread's first allocation, hangs for good.
}

TEST(ScannerTest, AStopRequestCancelsTheScanAndTheDeviceStaysUsable) {
  TScanner scanner;
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(scanner.Acquire("test:0", {kLowResolution}, stopped.get_token()), Abort);

  // The driver waits a fifth of a second after each 64 KiB it hands over: a 600 dpi colour
  // page (13 MB) would take most of a minute.
  const std::vector<TScanSetting> slow = {
      {"resolution", "600"}, {"read-delay", "1"}, {"read-delay-duration", "200000"}};
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(scanner.Acquire("test:0", slow, stop.get_token()), Abort);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(scanner.Acquire("test:0", {kLowResolution}, {}).Width(), 78);
}

TEST(ScannerTest, WithoutTheScannerLayerEveryCallSaysSo) {
  TScanner scanner("libsane-not-installed.so.0");
  EXPECT_FALSE(scanner.Available());
  for (int call = 0; call < 2; ++call) {
    try {
      if (call == 0) scanner.Devices();
      if (call == 1) scanner.Acquire("test:0", {}, {});
      ADD_FAILURE() << "no failure in call " << call;
    } catch (const EQvlError& error) {
      EXPECT_STREQ(error.what(), kScannerNotInstalled);
    }
  }
}

TEST(ScannerTest, TheAcquiredPictureGoesToATemporaryBitmapFile) {
  const char* saved = std::getenv("TMPDIR");
  const std::string savedTmp = saved != nullptr ? saved : "";
  test::TempDir tmp;
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  const TBitmap picture = Scan({{"test-picture", "Color pattern"}});
  const std::filesystem::path file = SaveAcquiredPicture(picture);
  EXPECT_EQ(file.parent_path(), tmp.Path());
  EXPECT_EQ(file.filename().string().substr(0, 3), "TLV");
  EXPECT_EQ(file.extension(), ".BMP");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), EncodeBMP(picture));

  const std::filesystem::path missing = tmp.Path() / "missing";
  setenv("TMPDIR", missing.c_str(), 1);
  try {
    SaveAcquiredPicture(picture);
    ADD_FAILURE() << "no failure";
  } catch (const EQvlError& error) {
    const std::string expected =
        std::string(kUnableToWriteAcquired) + "\n" + missing.string() + "/TLV";
    EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected);
  }
  if (saved != nullptr) {
    setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace qvl
