// The batch thread in process: subfolders and missing folders, facts that must not carry over
// from one source to the next, the compression-mode check, the replay of modifications, stop
// requests, the progress model on an emulated main thread, and failures (a vanishing source
// folder, a folder that cannot be made, a profile that cannot be read) as log entries, and raw
// hand-off files that a batch only reads; runs with several workers against one worker.
#include "batch/BatchProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "batch/BatchReport.h"
#include "batch/BatchTestFiles.h"
#include "batch/CmdLineSwitches.h"
#include "batch/ResultName.h"
#include "engine/ColourMatch.h"
#include "engine/PictureLoader.h"
#include "engine/QuantTables.h"
#include "imaging/Ssimulacra2.h"
#include "support/ColourProfiles.h"
#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Stands in for the windows' main thread: the worker's calls queue here and wait until the
// test thread, which pumps the queue, has run them.
class TMainThread {
 public:
  TMainThreadInvoker Invoker() {
    return [this](const std::function<void()>& call) {
      std::unique_lock lock(mutex_);
      bool done = false;
      queue_.push_back([&] {
        call();
        std::lock_guard doneLock(mutex_);
        done = true;
        doneChanged_.notify_all();
      });
      queueChanged_.notify_all();
      doneChanged_.wait(lock, [&] { return done; });
    };
  }

  // The calls waiting to be run.
  std::size_t Waiting() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // Runs queued calls until `finished` holds.
  void PumpUntil(const std::function<bool()>& finished) {
    while (!finished()) RunNext();
  }

  // Runs the next `count` calls as they come.
  void PumpCalls(int count) {
    for (int done = 0; done < count;) done += RunNext() ? 1 : 0;
  }

 private:
  // Runs the first queued call, waiting a little for one; false when none came.
  bool RunNext() {
    std::function<void()> call;
    {
      std::unique_lock lock(mutex_);
      queueChanged_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
      if (queue_.empty()) return false;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    call();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable queueChanged_, doneChanged_;
  std::deque<std::function<void()>> queue_;
};

class BatchProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializePictureReaders(nullptr); }

  void SetUp() override {
    fs::create_directories(In());
    fs::create_directories(Out());
    test::WriteProfileFile(Profile(), {"LumCompressionLevel=26", "ChromCompressionLevel=26"});
  }

  fs::path In() const { return tmp_.Path() / "in"; }
  fs::path Out() const { return tmp_.Path() / "out"; }
  fs::path Profile() const { return tmp_.Path() / "p.qvp"; }

  TBatchProcOptions Options(const fs::path& dest) const {
    TBatchProcOptions options;
    options.SrcFolder = In().string();
    options.DestFolder = dest.empty() ? std::string() : CompleteFolder(dest.string());
    options.ProfileFile = Profile().string();
    options.KeepOrigName = true;
    return options;
  }

  Lines Sources(const char* mask = "*.*", bool withSubfolders = false) const {
    Lines files;
    ListFolderFiles(files, In().string(), mask, withSubfolders);
    return files;
  }

  static ProgramOptions Workers(int workers) {
    ProgramOptions preferences;
    preferences.BatchWorkers = workers;
    return preferences;
  }

  // Runs a batch with a direct invoker (as the command line does) to its end; one worker unless
  // told, so that a test may act at a given step of a given file.
  std::unique_ptr<TBatchProcess> Run(const Lines& files, const TBatchProcOptions& options,
                                     TBatchProcess::TBatchEvent progress = {}, int workers = 1) {
    auto batch = std::make_unique<TBatchProcess>(files, options, Workers(workers), InvokeDirectly,
                                                 TBatchProcess::TBatchEvent{}, std::move(progress));
    batch->Start();
    batch->Wait();
    EXPECT_TRUE(batch->Finished());
    return batch;
  }

  void PutPicture(const fs::path& relative, int width = 41, int height = 35) {
    fs::create_directories((In() / relative).parent_path());
    test::WritePictureFile(In() / relative, test::MakePhotoLike(width, height, 3));
  }

  void PutJPEG(const fs::path& relative, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories((In() / relative).parent_path());
    test::WriteFileBytes(In() / relative, bytes);
  }

  test::TempDir tmp_;
};

TEST_F(BatchProcessTest, SubfoldersAreRebuiltInFoldersThatAreMade) {
  PutJPEG("a.jpg", test::MakeJPEG(48, 32));
  PutPicture("b.png");
  PutPicture("2004/May/c.tif");
  PutPicture("2004/d.bmp");
  Lines files;
  for (const std::string& mask : FilterMasks("Pictures|*.jpg;*.png;*.tif;*.bmp", 1)) {
    ListFolderFiles(files, In().string(), mask, true);
  }
  const auto batch = Run(files, Options(Out() / "new/deeper"));
  EXPECT_EQ(batch->ErrorCount(), 0) << (batch->ErrorLog().empty() ? "" : batch->ErrorLog().front());
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"new/deeper/2004/May/c.jpg", "new/deeper/2004/d.jpg",
                                            "new/deeper/a.jpg", "new/deeper/b.jpg"}));
}

TEST_F(BatchProcessTest, SourceFactsDoNotCarryOverToTheNextFile) {
  // A grey JPEG with a comment, then a colour JPEG without one, then a PNG.
  PutJPEG("1.jpg",
          test::WithSegments(test::MakeJPEG(48, 32, 1, 1, true), {{0xFE, "first secret"}}, false));
  PutJPEG("2.jpg", test::WithSegments(test::MakeJPEG(48, 32), {}, true));
  PutPicture("3.png");
  const auto batch = Run(Sources(), Options(Out()));
  ASSERT_EQ(batch->ErrorCount(), 0);
  const test::TJPEGFacts grey = test::ReadJPEGFacts(Out() / "1.jpg");
  EXPECT_EQ(grey.Components, 1);
  EXPECT_EQ(grey.Comments, (Lines{"first secret"}));
  for (const char* name : {"2.jpg", "3.jpg"}) {
    SCOPED_TRACE(name);
    const test::TJPEGFacts facts = test::ReadJPEGFacts(Out() / name);
    EXPECT_EQ(facts.Components, 3);
    EXPECT_TRUE(facts.Comments.empty());
  }
}

// A ratio search's result is the file's own: the same whether another file went before it in
// the same worker or not.
TEST_F(BatchProcessTest, ASearchDoesNotStartFromTheFileBefore) {
  test::WriteProfileFile(Profile(), {"MatchMask=2097151", "ComprRatio=15000"});
  test::WritePictureFile(In() / "a.png", test::MakeNoise(400, 300, 7));
  test::WritePictureFile(In() / "b.png", test::MakePhotoLike(331, 217, 5));
  const auto both = Run({(In() / "a.png").string(), (In() / "b.png").string()}, Options(Out()));
  const auto alone = Run({(In() / "b.png").string()}, Options(tmp_.Path() / "alone"));
  ASSERT_EQ(both->ErrorCount() + alone->ErrorCount(), 0);
  EXPECT_EQ(test::ReadFileBytes(Out() / "b.jpg"), test::ReadFileBytes(tmp_.Path() / "alone/b.jpg"));
}

// A source's colour profile travels with its result when the keep mask keeps APP2; otherwise
// the pixels are converted to sRGB (nothing to do for sRGB itself), and a profile lcms2 refuses
// leaves them as they are with a note, the file still succeeding.
TEST_F(BatchProcessTest, ColourProfileTravelsOrItsColoursAreConverted) {
  const TBitmap flat = test::MakeFlat(32, 32, 0x0020C040);
  test::TReferenceOptions nearLossless;
  nearLossless.Tables[0].fill(1);
  nearLossless.Tables[1].fill(1);
  const std::vector<std::uint8_t> jpeg = test::ReferenceCompress(flat, nearLossless);
  const std::string wide = test::WideRGBProfile();
  const std::string refused(400, 'x');
  const std::array<int, 3> original{0x40, 0xC0, 0x20};
  const std::array<int, 3> converted = test::ReferenceSRGB(wide, {0x40, 0xC0, 0x20});
  const struct {
    const char* Label;
    const char* Name;
    std::string Profile;
    const char* Mask;
    bool ProfileKept;
    std::array<int, 3> Colour;
    bool Noted;
  } cases[] = {
      {"JPEG, profile kept", "a.jpg", wide, "KeepJPEGDataMask=4", true, original, false},
      {"JPEG, profile left out", "a.jpg", wide, "KeepJPEGDataMask=0", false, converted, false},
      {"JPEG, sRGB left out", "a.jpg", test::SRGBProfile(), "KeepJPEGDataMask=0", false, original,
       false},
      {"JPEG, refused profile left out", "a.jpg", refused, "KeepJPEGDataMask=0", false, original,
       true},
      {"JPEG, lossless: the profile stays with the pixels", "a.jpg", wide,
       "KeepJPEGDataMask=0\r\nCompressionMode=2", true, original, false},
      {"PNG, profile kept", "a.png", wide, "KeepJPEGDataMask=4", true, original, false},
      {"PNG, profile left out", "a.png", wide, "KeepJPEGDataMask=0", false, converted, false},
  };
  ASSERT_GT(std::abs(converted[1] - original[1]) + std::abs(converted[0] - original[0]), 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(In());
    fs::remove_all(Out());
    fs::create_directories(In());
    const fs::path source = In() / c.Name;
    if (fs::path(c.Name).extension() == ".jpg") {
      test::WriteFileBytes(source, test::WithSegments(jpeg, test::ICCSegments(c.Profile), false));
    } else {
      test::WritePictureFile(source, flat, c.Profile);
    }
    test::WriteProfileFile(Profile(), {"LumCompressionLevel=1", "ChromCompressionLevel=1", c.Mask});
    const auto batch = Run(Sources(), Options(Out()));
    ASSERT_EQ(batch->ErrorCount(), 0) << batch->ErrorLog().front();
    const std::vector<std::uint8_t> result = test::ReadFileBytes(Out() / "a.jpg");

    std::vector<TMarkerSegment> segments;
    for (const test::TDecodedMarker& m : test::ReadCoefficients(result).Markers)
      segments.push_back({m.Code, m.Data});
    EXPECT_EQ(ICCProfileFromMarkers(CollectMarkerTexts(segments)),
              c.ProfileKept ? c.Profile : std::string());
    const TBitmap pixels = test::DecodePixels(result);
    const std::uint8_t* p = pixels.ScanLine(16) + 3 * 16;
    EXPECT_NEAR(p[2], c.Colour[0], 3);
    EXPECT_NEAR(p[1], c.Colour[1], 3);
    EXPECT_NEAR(p[0], c.Colour[2], 3);

    ASSERT_EQ(batch->Outcomes().size(), 1u);
    const TBatchFileOutcome& outcome = batch->Outcomes()[0];
    EXPECT_EQ(batch->Notes().size(), c.Noted ? 1u : 0u);
    EXPECT_EQ(outcome.Warnings.size(), c.Noted ? 1u : 0u);
    if (c.Noted) {
      EXPECT_EQ(batch->Notes()[0].rfind(source.string() + " The colour profile was not used: ", 0),
                0u)
          << batch->Notes()[0];
    }
  }
}

TEST_F(BatchProcessTest, CompressionModeMessages) {
  const std::string t0 =
      "The compression mode set with the profile cannot be applied for this source image format.";
  const std::string t1 =
      "The compression mode set with the profile cannot be applied because the source image has "
      "been modified.";
  const std::string t2 =
      "Some picture modifications requested by the set profile cannot be applied because the "
      "current "
      "compression mode does not allow them.";
  struct {
    std::uint32_t Reasons;
    std::string Expected;
  } const cases[] = {
      {1, t0},
      {2, t1},
      {4, t2},
      {3, t0 + "\r\n" + t1},
      {6, t1 + "\r\n" + t2},
      {7, t0 + "\r\n" + t1 + "\r\n" + t2},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reasons);
    EXPECT_EQ(CompressionModeMessage(c.Reasons), c.Expected);
  }
}

TEST_F(BatchProcessTest, LosslessModeTurnsJPEGDataAndRefusesOtherModifications) {
  PutJPEG("a.jpg", test::MakeJPEG(48, 32));
  PutPicture("b.bmp");
  test::WriteProfileFile(Profile(),
                         {"CompressionMode=2", "NumModifiers=1", "ModifyType1=7", "Value1_1=1"});
  auto batch = Run(Sources(), Options(Out()));
  const test::TJPEGFacts turned = test::ReadJPEGFacts(Out() / "a.jpg");
  EXPECT_EQ(turned.Width, 32);
  EXPECT_EQ(turned.Height, 48);
  // The bitmap fails with the first reason; its entry has three lines.
  EXPECT_EQ(batch->ErrorLines(),
            (Lines{(In() / "b.bmp").string() + "  [ --> " + (Out() / "b.jpg").string() + "]",
                   "The compression mode set with the profile cannot be applied for this source "
                   "image format.",
                   ""}));

  test::WriteProfileFile(Profile(),
                         {"CompressionMode=2", "NumModifiers=1", "ModifyType1=1", "Value1_1=20"});
  fs::remove_all(Out());
  batch = Run(Sources("*.jpg"), Options(Out()));
  EXPECT_EQ(batch->ErrorLines(),
            (Lines{(In() / "a.jpg").string() + "  [ --> " + (Out() / "a.jpg").string() + "]",
                   "Some picture modifications requested by the set profile cannot be applied "
                   "because the current "
                   "compression mode does not allow them.",
                   ""}));
  EXPECT_TRUE(test::FilesBelow(Out()).empty());
}

// What a result lost or missed is noted in the log and in the report: edge rows a lossless turn
// trimmed, a turn that re-encoded instead, a size target that could not be reached.
TEST_F(BatchProcessTest, TrimmedTurnsAndMissedTargetsAreNoted) {
  PutJPEG("odd.jpg", test::MakeJPEG(17, 9, 1, 1));
  test::WritePictureFile(In() / "noise.png", test::MakeNoise(256, 256));
  const struct {
    const char* Source;
    Lines Keys;
    const char* Note;
  } cases[] = {
      {"odd.jpg",
       {"CompressionMode=2", "NumModifiers=1", "ModifyType1=7", "Value1_1=1"},
       "The lossless turn dropped 1 row and 0 columns of edge pixels"},
      {"odd.jpg",
       {"CompressionMode=2", "NumModifiers=1", "ModifyType1=7", "Value1_1=1", "ExactRotation=1"},
       "Turned exactly: decoded, turned and re-encoded with its own tables to keep every pixel "
       "(not lossless)"},
      {"noise.png", {"TargetFileSize=1"}, "The target of 1024 bytes could not be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    test::WriteProfileFile(Profile(), c.Keys);
    fs::remove_all(Out());
    const std::string source = (In() / c.Source).string();
    auto batch = Run({source}, Options(Out()));
    EXPECT_TRUE(batch->ErrorLines().empty());
    ASSERT_EQ(batch->Notes().size(), 1u);
    EXPECT_EQ(batch->Notes()[0].rfind(source + " " + c.Note, 0), 0u) << batch->Notes()[0];
    ASSERT_EQ(batch->Outcomes().size(), 1u);
    ASSERT_EQ(batch->Outcomes()[0].Warnings.size(), 1u);
    EXPECT_EQ(batch->Outcomes()[0].Warnings[0].rfind(c.Note, 0), 0u);
  }
}

TEST_F(BatchProcessTest, ModificationsReplayResamplingAndCorrections) {
  PutPicture("a.png", 64, 48);
  test::WriteProfileFile(Profile(), {"ResamplingWidth=20", "ResamplingMethod=2",
                                     "ResamplingFidLevel=256", "NumModifiers=1", "ModifyType1=0"});
  std::vector<TBatchProgress> seen;
  auto batch =
      Run(Sources(), Options(Out()), [&](TBatchProcess& b) { seen.push_back(b.Progress()); });
  ASSERT_EQ(batch->ErrorCount(), 0);
  const test::TJPEGFacts small = test::ReadJPEGFacts(Out() / "a.jpg");
  EXPECT_EQ(small.Width, 20);
  EXPECT_EQ(small.Height, 15);
  // The first resampling shares the file's work half and half until times are known.
  const auto resampling = std::find_if(seen.begin(), seen.end(), [](const TBatchProgress& p) {
    return p.Stage == kStageResampling;
  });
  ASSERT_NE(resampling, seen.end());
  EXPECT_EQ(resampling->ResampleWeight, 0.5);
  EXPECT_EQ(resampling->CompressWeight, 0.5);
  EXPECT_DOUBLE_EQ(seen.back().CompressWeight + seen.back().ResampleWeight, 1.0);

  // A brightness correction changes the pixels; without it the same profile gives other bytes.
  const std::vector<std::uint8_t> plain = test::ReadFileBytes(Out() / "a.jpg");
  test::WriteProfileFile(Profile(),
                         {"ResamplingWidth=20", "ResamplingMethod=2", "ResamplingFidLevel=256",
                          "NumModifiers=2", "ModifyType1=1", "Value1_1=60", "ModifyType2=0"});
  batch = Run(Sources(), Options(Out()));
  ASSERT_EQ(batch->ErrorCount(), 0);
  const TBitmap brighter = test::DecodePixels(test::ReadFileBytes(Out() / "a.jpg"));
  const TBitmap before = test::DecodePixels(plain);
  ASSERT_EQ(brighter.Width(), 20);
  long sumBefore = 0, sumAfter = 0;
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 60; ++x) {
      sumBefore += before.ScanLine(y)[x];
      sumAfter += brighter.ScanLine(y)[x];
    }
  }
  EXPECT_GT(sumAfter, sumBefore + 20 * 15 * 3 * 10);
}

TEST_F(BatchProcessTest, AbsurdResizeIsRefusedBeforeAnythingIsAllocated) {
  PutPicture("a.png", 41, 35);
  PutPicture("b.png", 41, 35);
  test::WriteProfileFile(Profile(), {"ResamplingWidth=2000000", "NumModifiers=1", "ModifyType1=0"});
  const auto batch = Run(Sources(), Options(Out()));
  const Lines lines = batch->ErrorLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1],
            "The picture cannot be resized to 2000000 x 1707317 pixels: they need 9769347 MB (the "
            "limit is 1024 MB)");
  EXPECT_TRUE(test::FilesBelow(Out()).empty());
}

TEST_F(BatchProcessTest, StopDuringCompressionEndsTheRunAfterIt) {
  for (const char* name : {"a.png", "b.png", "c.png"}) PutPicture(name, 120, 90);
  TBatchProcess* self = nullptr;
  bool stoppedInCompression = false;
  auto batch = Run(Sources(), Options(Out()), [&](TBatchProcess& b) {
    self = &b;
    const TBatchProgress p = b.Progress();
    if (p.CurrentIndex == 2 && p.Stage == kStageCompressing && !stoppedInCompression) {
      stoppedInCompression = true;
      b.RequestStop();
    }
  });
  EXPECT_TRUE(stoppedInCompression);
  EXPECT_EQ(self, batch.get());
  EXPECT_EQ(batch->ErrorCount(), 0);  // the file in work is neither written nor logged
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"a.jpg"}));
}

TEST_F(BatchProcessTest, ProgressAndThumbnailsRunOnTheMainThread) {
  PutJPEG("a.jpg", test::MakeJPEG(160, 120));
  PutPicture("b.png", 60, 90);
  const Lines files = Sources();
  TMainThread mainThread;
  const std::thread::id mainId = std::this_thread::get_id();
  std::vector<TBatchProgress> seen;
  std::vector<TRect> thumbRects;
  int notified = 0;
  bool allOnMain = true;
  TBatchProcess batch(
      files, Options(Out()), Workers(1), mainThread.Invoker(),
      [&](TBatchProcess&) {
        ++notified;
        allOnMain = allOnMain && std::this_thread::get_id() == mainId;
      },
      [&](TBatchProcess& b) {
        allOnMain = allOnMain && std::this_thread::get_id() == mainId;
        seen.push_back(b.Progress());
        thumbRects.push_back(b.ThumbRect());
      });
  batch.Start();
  mainThread.PumpUntil([&] { return batch.Finished(); });
  batch.Wait();

  ASSERT_EQ(batch.ErrorCount(), 0);
  EXPECT_TRUE(allOnMain);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(notified, static_cast<int>(seen.size()));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(seen[i].OverallPercent, seen[i - 1].OverallPercent);
    EXPECT_GE(seen[i].CurrentIndex, seen[i - 1].CurrentIndex);
    EXPECT_GE(seen[i].StagePercent, 0);
    EXPECT_LE(seen[i].StagePercent, 100);
    EXPECT_EQ(seen[i].FileCount, 2);
  }
  EXPECT_EQ(seen.front().CurrentIndex, 1);
  EXPECT_EQ(seen.front().Stage, kStageLoading);
  EXPECT_EQ(seen.front().SrcName, "a.jpg");
  EXPECT_EQ(thumbRects.front(), (TRect{3, 8, 28, 24}));  // nothing loaded yet
  EXPECT_EQ(seen.back().Stage, kStageSaving);
  EXPECT_EQ(seen.back().StagePercent, 100);
  EXPECT_EQ(seen.back().OverallPercent, 100);
  EXPECT_EQ(seen.back().DstName, "b.jpg");
  EXPECT_EQ(seen.back().DstDir, CompleteFolder(Out().string()));
  // The last picture, 60 x 90, fitted into the box: 18 x 28, framed.
  EXPECT_EQ(batch.ThumbRect(), (TRect{5, 0, 25, 30}));
  EXPECT_EQ(batch.Thumbnail().Width(), 30);
}

TEST_F(BatchProcessTest, SourceFolderVanishingMidRunLogsEveryLaterFile) {
  for (const char* name : {"a.png", "b.png", "c.png"}) PutPicture(name);
  const Lines files = Sources();
  const auto batch = Run(files, Options(Out()), [&](TBatchProcess& b) {
    const TBatchProgress p = b.Progress();
    if (p.CurrentIndex == 2 && p.Stage == kStageLoading) fs::remove_all(In());
  });
  EXPECT_EQ(batch->ErrorCount(), 2);
  const Lines lines = batch->ErrorLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], files[1] + "  [ --> " + (Out() / "b.jpg").string() + "]");
  EXPECT_EQ(lines[3], files[2] + "  [ --> " + (Out() / "c.jpg").string() + "]");
  EXPECT_FALSE(lines[1].empty());
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"a.jpg"}));
}

TEST_F(BatchProcessTest, FolderThatCannotBeMadeIsAnEntryWithTheResultFirst) {
  PutPicture("a.png");
  PutPicture("sub/b.png");
  std::ofstream(Out() / "sub") << "a file where the folder should go";
  const auto batch = Run(Sources("*.png", true), Options(Out()));
  const Lines lines = batch->ErrorLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string("[")
                          .append((In() / "sub/b.png").string())
                          .append(" --> ]  ")
                          .append((Out() / "sub/b.jpg").string()));
  EXPECT_NE(lines[1].find("Cannot create the folder"), std::string::npos) << lines[1];
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"a.jpg", "sub"}));
}

TEST_F(BatchProcessTest, UnreadableProfileEndsTheRunWithOneEntry) {
  PutPicture("a.png");
  const auto batch = Run(Sources(), [&] {
    TBatchProcOptions options = Options(Out());
    options.ProfileFile = (tmp_.Path() / "missing.qvp").string();
    return options;
  }());
  const Lines lines = batch->ErrorLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (tmp_.Path() / "missing.qvp").string());
  EXPECT_TRUE(test::FilesBelow(Out()).empty());
}

TEST_F(BatchProcessTest, LaterSourceWithTheSameResultReplacesTheEarlier) {
  PutPicture("x.bmp", 41, 35);
  PutPicture("x.png", 35, 39);
  const auto batch = Run(Sources(), Options(Out()));
  EXPECT_EQ(batch->ErrorCount(), 0);
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"x.jpg"}));
  EXPECT_EQ(test::ReadJPEGFacts(Out() / "x.jpg").Width, 35);
}

// A raw hand-off file belongs to the interactive open it was made for: as a batch source (also
// one whose result fails) and as a watermark picture it is read and left in place.
TEST_F(BatchProcessTest, RawHandOffFilesAreOnlyRead) {
  // Rows of red, green, blue and an unused byte per pixel, all of one colour.
  const auto writeRaw = [](const fs::path& path, int width, int height, std::uint8_t red) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(width),  0, 0, 0,
                                    static_cast<std::uint8_t>(height), 0, 0, 0};
    for (int i = 0; i < width * height; ++i) bytes.insert(bytes.end(), {red, 60, 20, 0});
    test::WriteFileBytes(path, bytes);
  };
  const fs::path mark = tmp_.Path() / "mark.pstlv";
  writeRaw(mark, 8, 8, 0);
  writeRaw(In() / "a.pstlv", 48, 32, 200);
  writeRaw(In() / "b.pstlv", 48, 32, 200);
  fs::create_directories(Out() / "b.jpg");  // b's result cannot be written
  test::WriteProfileFile(
      Profile(), {"NumOverlays=1", "OverlayType1=1", "OverlayImageFileName1=" + mark.string()});

  const auto batch = Run(Sources("*.pstlv"), Options(Out()));
  const Lines lines = batch->ErrorLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind(std::string("[").append((In() / "b.pstlv").string()), 0), 0u)
      << lines[0];
  // The watermark was stamped in the top-left corner; the rest keeps the source's red.
  const TBitmap result = test::DecodePixels(test::ReadFileBytes(Out() / "a.jpg"));
  EXPECT_LT(result.ScanLine(1)[3 + 2] + 0, 60);
  EXPECT_GT(result.ScanLine(30)[3 * 46 + 2] + 0, 150);
  for (const fs::path& path : {mark, In() / "a.pstlv", In() / "b.pstlv"})
    EXPECT_TRUE(fs::exists(path)) << path;
}

// Several workers leave what one worker leaves: the same files with the same bytes, the same
// names and numbers, the same log, notes and report lines, whatever fails in the middle and
// wherever a stop comes.
TEST_F(BatchProcessTest, WorkersLeaveTheFilesNamesAndLogOfOneWorker) {
  const std::vector<std::uint8_t> good = test::MakeJPEG(96, 64);
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() * 6 / 10);
  const std::vector<std::uint8_t> garbage(300, 0x5A);
  const std::string refusedProfile(400, 'x');
  struct TCase {
    const char* Label;
    std::function<void()> Sources;
    std::function<void(TBatchProcOptions&)> Naming;
    Lines Profile;
    int StopAtFile;  // 0: none; else a stop request at the first report of this file
    Lines Expected;  // below in/ and out/ after the run
    int Errors;
    int Reported;      // the files the run's outcomes list
    Lines NoteThings;  // what each note says, in order, after its source's folder
  };
  const TCase cases[] = {
      {"numbered, with a damaged and an unreadable source in the middle",
       [&] {
         PutJPEG("a.jpg", good);
         PutJPEG("b.jpg", truncated);
         PutJPEG("c.jpg", garbage);
         PutPicture("d.png", 80, 60);
         PutPicture("e.bmp", 45, 70);
       },
       [](TBatchProcOptions& o) {
         o.KeepOrigName = false;
         o.PrefixKind = kAffixNumber;
         o.PrefixNumber = 1;
         o.LeadingZeros = true;
         o.NumDigits = 3;
         o.SuffixKind = kAffixText;
         o.SuffixText = "_s";
       },
       {},
       0,
       // The unreadable c.jpg takes its number all the same.
       {"in/a.jpg", "in/b.jpg", "in/c.jpg", "in/d.png", "in/e.bmp", "out/001_s.jpg",
        "out/002_s.jpg", "out/004_s.jpg", "out/005_s.jpg"},
       2,
       5,
       {}},
      {"three sources with one result name: the last one stays",
       [&] {
         PutPicture("x.bmp", 41, 35);
         PutPicture("x.png", 35, 39);
         PutPicture("x.tif", 50, 30);
         PutJPEG("y.jpg", good);
       },
       [](TBatchProcOptions&) {},
       {},
       0,
       {"in/x.bmp", "in/x.png", "in/x.tif", "in/y.jpg", "out/x.jpg", "out/y.jpg"},
       0,
       4,
       {}},
      {"results beside their sources, one of them the next source",
       [&] {
         PutPicture("a.bmp", 41, 35);
         PutJPEG("a.jpg", good);
         PutPicture("b.png", 30, 20);
       },
       [](TBatchProcOptions& o) { o.DestFolder.clear(); },
       {},
       0,
       {"in/a.bmp", "in/a.jpg", "in/b.jpg", "in/b.png"},
       0,
       3,
       // a.jpg is by then the result of a.bmp, made by this very profile: not compressed again.
       {"a.jpg was left as it was: it already carries the mark of this profile"}},
      {"resampled, numbered from below zero",
       [&] {
         PutPicture("a.png", 64, 48);
         PutJPEG("b.jpg", good);
         PutPicture("c.tif", 33, 90);
       },
       [](TBatchProcOptions& o) {
         o.SuffixKind = kAffixNumber;
         o.SuffixNumber = -1;
       },
       {"ResamplingWidth=20", "ResamplingMethod=2", "ResamplingFidLevel=256", "NumModifiers=1",
        "ModifyType1=0"},
       0,
       {"in/a.png", "in/b.jpg", "in/c.tif", "out/a-1.jpg", "out/b0.jpg", "out/c1.jpg"},
       0,
       3,
       {}},
      {"a stop request at the third file",
       [&] {
         for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
           PutPicture(name, 90, 70);
       },
       [](TBatchProcOptions&) {},
       {},
       3,
       {"in/a.png", "in/b.png", "in/c.png", "in/d.png", "in/e.png", "out/a.jpg", "out/b.jpg"},
       0,
       2,
       {}},
      {"never bigger with a report: larger results give way to their JPEG sources",
       [&] {
         PutJPEG("a.jpg", good);
         PutPicture("b.png", 60, 40);
         PutJPEG("c.jpg", garbage);
         PutJPEG("d.jpg", test::WithSegments(good, test::ICCSegments(refusedProfile), false));
         PutJPEG("e.jpg", good);
       },
       [](TBatchProcOptions& o) { o.SkipBigger = true; },
       {"LumCompressionLevel=1", "ChromCompressionLevel=1", "KeepJPEGDataMask=0"},
       0,
       {"in/a.jpg", "in/b.png", "in/c.jpg", "in/d.jpg", "in/e.jpg", "out/a.jpg", "out/b.jpg",
        "out/d.jpg", "out/e.jpg"},
       1,
       5,
       {"a.jpg was copied unchanged: its result would have been larger",
        "d.jpg The colour profile was not used: ",
        "d.jpg was copied unchanged: its result would have been larger",
        "e.jpg was copied unchanged: its result would have been larger"}},
  };

  struct TTrace {
    std::map<std::string, std::vector<std::uint8_t>> Files;
    Lines Log;
    Lines Notes;
    Lines Report;  // the file lines, times left out
  };
  const auto run = [&](const TCase& c, int workers) {
    fs::remove_all(In());
    fs::remove_all(Out());
    fs::create_directories(Out());
    c.Sources();
    test::WriteProfileFile(Profile(), c.Profile);
    TBatchProcOptions options = Options(Out());
    c.Naming(options);
    const Lines files = Sources();
    const auto batch = Run(
        files, options,
        [&](TBatchProcess& b) {
          if (c.StopAtFile != 0 && b.Progress().CurrentIndex >= c.StopAtFile) b.RequestStop();
        },
        workers);
    EXPECT_EQ(batch->WorkerCount(), std::min(workers, static_cast<int>(files.size())));
    TTrace trace{{}, batch->ErrorLines(), batch->Notes(), {}};
    for (TBatchFileOutcome outcome : batch->Outcomes()) {
      outcome.Seconds = 0;
      trace.Report.push_back(FileReportLine(outcome));
    }
    for (const auto& [folder, label] : {std::pair{In(), "in/"}, std::pair{Out(), "out/"}}) {
      for (const std::string& file : test::FilesBelow(folder))
        trace.Files[label + file] = test::ReadFileBytes(folder / file);
    }
    return trace;
  };

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const TTrace one = run(c, 1);
    Lines names;
    for (const auto& entry : one.Files) names.push_back(entry.first);
    EXPECT_EQ(names, c.Expected);
    EXPECT_EQ(one.Log.size(), 3u * c.Errors);
    EXPECT_EQ(one.Report.size(), static_cast<std::size_t>(c.Reported));
    ASSERT_EQ(one.Notes.size(), c.NoteThings.size());
    for (std::size_t i = 0; i < c.NoteThings.size(); ++i)
      EXPECT_EQ(one.Notes[i].rfind(In().string() + "/" + c.NoteThings[i], 0), 0u) << one.Notes[i];
    for (const int workers : {2, 4}) {
      SCOPED_TRACE(workers);
      const TTrace many = run(c, workers);
      EXPECT_EQ(many.Log, one.Log);
      EXPECT_EQ(many.Notes, one.Notes);
      EXPECT_EQ(many.Report, one.Report);
      ASSERT_EQ(many.Files.size(), one.Files.size());
      for (const auto& [name, bytes] : one.Files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(many.Files.count(name) == 1 && many.Files.at(name) == bytes);
      }
    }
  }
}

// Each report line says what became of its file, as the log does: the levels of the pass whose
// bytes were written (which a quality search chose), the file written as an absolute path or
// none, and a damaged source as a failure; a file that cannot be read keeps its number.
TEST_F(BatchProcessTest, ReportLinesSayWhatBecameOfEachFile) {
  const std::vector<std::uint8_t> good = test::MakeJPEG(96, 64);
  PutJPEG("a.jpg", good);
  PutJPEG("b.jpg", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() * 6 / 10));
  PutJPEG("c.jpg", std::vector<std::uint8_t>(300, 0x5A));
  PutPicture("d.png", 80, 60);
  test::WriteProfileFile(Profile(), {"LumCompressionLevel=50", "ChromCompressionLevel=50"});
  TBatchProcOptions options = Options(Out());
  options.KeepOrigName = false;
  options.PrefixKind = kAffixNumber;
  options.PrefixNumber = 1;
  options.LeadingZeros = true;
  options.NumDigits = 2;
  options.TargetQuality = 85;
  // The destination as a relative path, as a command line may give it.
  const fs::path workingFolder = fs::current_path();
  fs::current_path(tmp_.Path());
  options.DestFolder = "out/";
  const auto batch = Run(Sources(), options);
  fs::current_path(workingFolder);

  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"01.jpg", "02.jpg", "04.jpg"}));
  const std::vector<TBatchFileOutcome>& outcomes = batch->Outcomes();
  ASSERT_EQ(outcomes.size(), 4u);
  const struct {
    const char* Result;  // "" for none
    bool Failed;
  } expected[] = {{"01.jpg", false}, {"02.jpg", true}, {"", true}, {"04.jpg", false}};
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const TBatchFileOutcome& outcome = outcomes[i];
    SCOPED_TRACE(outcome.Source);
    EXPECT_EQ(outcome.Failed(), expected[i].Failed) << outcome.Error;
    if (*expected[i].Result == 0) {
      EXPECT_EQ(outcome.Result, "");
      EXPECT_EQ(outcome.ResultBytes, -1);
      continue;
    }
    EXPECT_EQ(outcome.Result, (Out() / expected[i].Result).string());
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(outcome.Result);
    EXPECT_EQ(outcome.ResultBytes, static_cast<std::int64_t>(bytes.size()));
    // The levels are those of the tables in the file.
    const test::TDecodedJPEG decoded = test::ReadCoefficients(bytes);
    ASSERT_EQ(decoded.Components.size(), 3u);
    const auto table = [&](int component) {
      const std::vector<std::uint16_t>& t =
          decoded.Tables[static_cast<std::size_t>(decoded.Components[component].QuantTable)];
      TQuantTable natural{};
      std::copy(t.begin(), t.end(), natural.begin());
      return natural;
    };
    EXPECT_EQ(table(0), BuildTable(TTableKind::Luma, outcome.LumLevel, {}, false))
        << outcome.LumLevel;
    EXPECT_EQ(table(1), BuildTable(TTableKind::Chroma, outcome.ChromLevel, {}, false))
        << outcome.ChromLevel;
  }
  // The quality search moved the levels away from the profile's.
  EXPECT_NE(outcomes[0].LumLevel, 50);
  // The damaged source is an error in the report as it is in the log.
  EXPECT_EQ(outcomes[1].Error.rfind(In().string() + "/b.jpg is damaged: ", 0), 0u)
      << outcomes[1].Error;
  EXPECT_TRUE(outcomes[1].Warnings.empty());
  EXPECT_EQ(batch->ErrorCount(), 2);
  const std::string summary = SummaryReportLine(outcomes, 4, 0);
  EXPECT_NE(summary.find("\"succeeded\":2,\"failed\":2"), std::string::npos) << summary;
  // The log names the unreadable file's planned result, which no other file took.
  EXPECT_EQ(batch->ErrorLines()[3], In().string() + "/c.jpg  [ --> out/03.jpg]");
}

// A quality target cannot score a picture under 8 pixels on a side: it is compressed with the
// profile's levels and noted. A resize whose side rounds to nothing keeps one pixel.
TEST_F(BatchProcessTest, TinyPicturesAreCompressedNotFailed) {
  PutPicture("a.png", 5, 30);
  PutPicture("b.png", 1000, 3);
  const struct {
    const char* Label;
    Lines Profile;
    std::int32_t Quality;
    std::pair<int, int> A, B;  // the results' sizes
    bool Noted;
  } cases[] = {
      {"quality target",
       {"LumCompressionLevel=40", "ChromCompressionLevel=30"},
       80,
       {5, 30},
       {1000, 3},
       true},
      {"resized to 100 pixels wide",
       {"LumCompressionLevel=40", "ChromCompressionLevel=30", "ResamplingWidth=100",
        "ResamplingMethod=2", "ResamplingFidLevel=256", "NumModifiers=1", "ModifyType1=0"},
       0,
       {100, 600},
       {100, 1},
       false},
      {"thumbnail in a 10 pixel box",
       {"LumCompressionLevel=40", "ChromCompressionLevel=30", "ResamplingPurpose=1",
        "ResamplingWidth=10", "ResamplingHeight=10", "ResamplingMethod=2", "ResamplingFidLevel=256",
        "NumModifiers=1", "ModifyType1=0"},
       0,
       {2, 10},
       {10, 1},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(Out());
    test::WriteProfileFile(Profile(), c.Profile);
    TBatchProcOptions options = Options(Out());
    options.TargetQuality = c.Quality;
    const auto batch = Run(Sources(), options);
    ASSERT_EQ(batch->ErrorCount(), 0) << batch->ErrorLog().front();
    ASSERT_EQ(batch->Outcomes().size(), 2u);
    for (const auto& [name, size, outcome] : {std::tuple{"a.jpg", c.A, batch->Outcomes()[0]},
                                              std::tuple{"b.jpg", c.B, batch->Outcomes()[1]}}) {
      SCOPED_TRACE(name);
      const test::TDecodedJPEG decoded = test::ReadCoefficients(test::ReadFileBytes(Out() / name));
      EXPECT_EQ(std::pair(decoded.Width, decoded.Height), size);
      EXPECT_EQ(outcome.LumLevel, 61);  // the profile's compression levels 40 and 30
      EXPECT_EQ(outcome.ChromLevel, 71);
      EXPECT_EQ(outcome.Warnings.size(), c.Noted ? 1u : 0u);
    }
    EXPECT_EQ(batch->Notes().size(), c.Noted ? 2u : 0u);
  }
}

// With several workers the window still sees every file in turn, from its loading to its
// saving, under its own names; the run's bar never goes back and ends at 100 with the estimate
// equal to the time taken.
TEST_F(BatchProcessTest, ProgressShowsEveryFileInTurnWithSeveralWorkers) {
  PutJPEG("a.jpg", test::MakeJPEG(320, 240));
  PutPicture("b.png", 60, 90);
  PutJPEG("c.jpg", std::vector<std::uint8_t>(200, 0x33));  // cannot be read
  PutPicture("d.tif", 200, 150);
  PutJPEG("e.jpg", test::MakeJPEG(48, 32));
  PutPicture("f.bmp", 120, 40);
  const Lines files = Sources();
  const Lines results = {"a.jpg", "b.jpg", "", "d.jpg", "e.jpg", "f.jpg"};
  for (const int workers : {2, 4}) {
    SCOPED_TRACE(workers);
    fs::remove_all(Out());
    TMainThread mainThread;
    std::vector<TBatchProgress> seen;
    TBatchProcess batch(files, Options(Out()), Workers(workers), mainThread.Invoker(), {},
                        [&](TBatchProcess& b) { seen.push_back(b.Progress()); });
    batch.Start();
    mainThread.PumpUntil([&] { return batch.Finished(); });
    batch.Wait();
    ASSERT_EQ(batch.ErrorCount(), 1);
    ASSERT_FALSE(seen.empty());

    for (std::size_t i = 1; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(seen[i].OverallPercent, seen[i - 1].OverallPercent);
      EXPECT_GE(seen[i].CurrentIndex, seen[i - 1].CurrentIndex);
      EXPECT_GE(seen[i].ElapsedSec, seen[i - 1].ElapsedSec);
    }
    for (std::size_t file = 0; file < files.size(); ++file) {
      SCOPED_TRACE(files[file]);
      const int index = static_cast<int>(file) + 1;
      const auto first = std::find_if(seen.begin(), seen.end(), [&](const TBatchProgress& p) {
        return p.CurrentIndex == index;
      });
      ASSERT_NE(first, seen.end());
      EXPECT_EQ(first->Stage, kStageLoading);
      EXPECT_EQ(first->StagePercent, 0);
      EXPECT_EQ(first->SrcName, FileNamePart(files[file]));
      const auto saved = std::find_if(seen.begin(), seen.end(), [&](const TBatchProgress& p) {
        return p.CurrentIndex == index && p.Stage == kStageSaving && p.StagePercent == 100;
      });
      if (results[file].empty()) {
        EXPECT_EQ(saved, seen.end());
      } else {
        ASSERT_NE(saved, seen.end());
        EXPECT_EQ(saved->DstName, results[file]);
        EXPECT_EQ(saved->SrcName, FileNamePart(files[file]));
      }
    }
    EXPECT_EQ(seen.back().CurrentIndex, 6);
    EXPECT_EQ(seen.back().OverallPercent, 100);
    EXPECT_EQ(seen.back().EstimatedSec, seen.back().ElapsedSec);
  }
}

// A quality target decodes and scores every candidate: its file holds that memory of the budget
// too, beside what loading and encoding the picture hold.
TEST_F(BatchProcessTest, AQualityTargetHoldsWhatItsScoreNeeds) {
  PutPicture("a.png", 360, 400);
  const std::uint64_t picture = PixelBytes(360, 400, 3);
  const auto plain = Run(Sources(), Options(Out()));
  TBatchProcOptions quality = Options(tmp_.Path() / "quality");
  quality.TargetQuality = 70;
  const auto scored = Run(Sources(), quality);
  ASSERT_EQ(plain->ErrorCount() + scored->ErrorCount(), 0);
  EXPECT_GT(plain->PeakMemoryHeld(), picture);
  EXPECT_EQ(scored->PeakMemoryHeld() - plain->PeakMemoryHeld(),
            picture + Ssimulacra2WorkingBytes(360, 400));
}

// Pictures that cost about 1.6 MB each (their file, 3 bytes a pixel decoded and 8 for the
// encoding pass) under a budget of 4 MB: two fit at once, a third does not. Each worker holds
// its part of the budget while the profile is applied on the main thread, which the test holds
// back: two workers wait there and the others wait for memory.
TEST_F(BatchProcessTest, WorkersWaitForTheMemoryBudgetAndLeaveWhatOneWorkerLeaves) {
  constexpr int kWidth = 360, kHeight = 400;
  constexpr std::uint64_t kPictureBytes =
      std::uint64_t{kWidth} * kHeight * (3 + kEncodingBytesPerPixel);
  std::uint64_t fileBytes = 0;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) {
    const std::vector<std::uint8_t> jpeg = test::MakeJPEG(kWidth, kHeight);
    fileBytes = jpeg.size();
    PutJPEG(name, jpeg);
  }
  const Lines files = Sources();
  ProgramOptions preferences = Workers(1);
  preferences.MaxPictureMemory = 4;
  ASSERT_LT(2 * (kPictureBytes + fileBytes), PictureMemoryBytes(4));
  ASSERT_GT(3 * kPictureBytes, PictureMemoryBytes(4));

  std::map<std::string, std::vector<std::uint8_t>> oneWorker;
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    fs::remove_all(Out());
    preferences.BatchWorkers = workers;
    TMainThread mainThread;
    TBatchProcess batch(files, Options(Out()), preferences, mainThread.Invoker());
    ASSERT_EQ(batch.WorkerCount(), workers);
    batch.Start();
    // Each worker applies the profile once before its first file.
    mainThread.PumpCalls(workers);
    const std::size_t holding = std::min(workers, 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mainThread.Waiting() < holding && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for a third worker to come, were it let through.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(mainThread.Waiting(), holding);
    mainThread.PumpUntil([&] { return batch.Finished(); });
    batch.Wait();
    EXPECT_EQ(batch.ErrorCount(), 0);
    EXPECT_GE(batch.PeakMemoryHeld(), holding * (kPictureBytes + fileBytes));
    EXPECT_LE(batch.PeakMemoryHeld(), PictureMemoryBytes(4));

    std::map<std::string, std::vector<std::uint8_t>> results;
    for (const std::string& file : test::FilesBelow(Out()))
      results[file] = test::ReadFileBytes(Out() / file);
    EXPECT_EQ(results.size(), files.size());
    if (workers == 1) oneWorker = results;
    EXPECT_TRUE(results == oneWorker);
  }
}

TEST(BatchWorkerCountTest, Table) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const struct {
    int Setting, Files, Expected;
  } cases[] = {{3, 10, 3}, {3, 2, 2},
               {1, 50, 1}, {0, 1000, std::min(cores, 64)},
               {0, 1, 1},  {-4, 1000, std::min(cores, 64)},
               {0, 0, 1},  {500, 1000, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Setting) + " for " + std::to_string(c.Files));
    EXPECT_EQ(BatchWorkerCount(c.Setting, c.Files), c.Expected);
  }
}

TEST(ReadWorkersSwitchTest, Table) {
  const struct {
    Lines Switches;
    std::optional<int> Expected;
  } cases[] = {{{"/workers=2"}, 2},
               {{"/nofn", "/workers=0"}, 0},
               {{"/workers=3", "/workers=1"}, 3},
               {{"/workers"}, std::nullopt},
               {{"/workers=two"}, std::nullopt},
               {{"/workers=-1"}, std::nullopt},
               {{"/workersx=2"}, std::nullopt},
               {{}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Switches.empty() ? "(none)" : c.Switches.back());
    EXPECT_EQ(ReadWorkersSwitch(c.Switches), c.Expected);
  }
}

TEST(ComputeProgressFiguresTest, Table) {
  struct {
    const char* Label;
    TWorkStage Stage;
    int StagePercent, CurrentIndex, FileCount;
    double CompressWeight, ResampleWeight;
    std::int64_t Total, Done;
    double Elapsed;
    double Fraction;
    int Overall, ElapsedSec, EstimatedSec;
  } const cases[] = {
      {"loading counts nothing", kStageLoading, 100, 1, 4, 1, 0, 400, 100, 2.4, 0, 0, 2, 8},
      {"compressing after resampling", kStageCompressing, 50, 2, 4, 0.5, 0.5, 400, 200, 10, 0.75,
       44, 10, 20},
      {"resampling", kStageResampling, 40, 3, 4, 0.5, 0.5, 400, 300, 3, 0.2, 55, 3, 4},
      {"saving is the whole file", kStageSaving, 0, 4, 4, 1, 0, 400, 400, 7.5, 1, 100, 8, 8},
      {"decompressing", kStageDecompressing, 100, 1, 1, 1, 0, 0, 0, 0.5, 0, 0, 0, 0},
      {"no bytes read yet", kStageLoading, 0, 1, 2, 1, 0, 1000, 0, 3, 0, 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TBatchProgress p;
    p.Stage = c.Stage;
    p.StagePercent = c.StagePercent;
    p.CurrentIndex = c.CurrentIndex;
    p.FileCount = c.FileCount;
    p.CompressWeight = c.CompressWeight;
    p.ResampleWeight = c.ResampleWeight;
    ComputeProgressFigures(p, c.Total, c.Done, c.Elapsed);
    EXPECT_DOUBLE_EQ(p.FileFraction, c.Fraction);
    EXPECT_EQ(p.OverallPercent, c.Overall);
    EXPECT_EQ(p.ElapsedSec, c.ElapsedSec);
    EXPECT_EQ(p.EstimatedSec, c.EstimatedSec);
  }
}

}  // namespace
}  // namespace qvl
