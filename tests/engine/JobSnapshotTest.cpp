// A background job's own image: made from a window's image it compresses to the same bytes
// under every kind of setting, and handing its result back keeps what the window changed
// meanwhile and the facts of the source.
#include "engine/JobSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "support/AreaUnits.h"
#include "support/SourceFiles.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// The parts of an image window: the decoded source JPEG, the picture taken from it, and the
// working image linked to both.
struct TWindowImage {
  // Holds the decoded source JPEG; the constructor moves its bitmap out into Picture, so Image
  // reads pixels from Picture while Source keeps the file's facts, such as its quantization
  // tables.
  TJPEGImage Source;
  TBitmap Picture;
  TJPEGImage Image;

  TWindowImage() {
    Source.LoadFromBytes(test::MakeJPEG(320, 240));
    Source.SourceIsJPEG = true;
    Source.Decode();
    // std::exchange leaves an empty TBitmap in Source's place, so the decoded picture exists once,
    // in Picture.
    Picture = std::exchange(Source.Bitmap(), TBitmap());
    Image.LinkSource(Source);
    // Image keeps only a pointer to Picture; because Picture is declared before Image, it is
    // destroyed after Image.
    Image.SetSourceBitmap(&Picture);
  }
};

// Set applies one group of settings to the window's image before the snapshot is taken.
struct TSettingsCase {
  const char* Name;
  std::function<void(TJPEGImage&)> Set;
};

const TSettingsCase kSettingsCases[] = {
    {"defaults", [](TJPEGImage&) {}},
    {"levels and equalizer",
     [](TJPEGImage& i) {
       i.Base.LumQuality = 20;
       i.Base.ChromQuality = 70;
       i.Base.QualityEqualizerBand = {3, -2, 0, 1, 4};
       i.EqualizerFullControl = 1;
     }},
    {"size target",
     [](TJPEGImage& i) {
       i.TargetOn = true;
       i.TargetKind = kTargetSize;
       i.SetTargetSize(6);
       i.IterationLimit = 4;
     }},
    {"ratio target",
     [](TJPEGImage& i) {
       i.TargetOn = true;
       i.TargetKind = kTargetRatio;
       i.SetTargetRatio(30);
       i.TolerancePercent = 1;
     }},
    {"grey-scale, progressive, restart markers",
     [](TJPEGImage& i) {
       i.Grayscale = 1;
       i.ProgressiveEncoding = 1;
       i.RestartInterval = 2;
     }},
    {"full chroma, plain coding, trellis",
     [](TJPEGImage& i) {
       i.SetPrecision(1);
       i.OptimizeCoding = false;
       i.RateDistortionOptimization = 1;
     }},
    {"prefilter",
     [](TJPEGImage& i) {
       i.Base.ActiveFilter = 2;
       i.Base.FilterValues[1] = 70;
       i.Base.FilterRadius = 3;
     }},
    {"selective area",
     [](TJPEGImage& i) {
       i.SelectiveCompression = 1;
       i.Selected.LumQuality = 90;
       i.Selected.ChromQuality = 85;
       i.SelThreshold = 30;
       i.Selected.ActiveFilter = 1;
       i.Selected.FilterValues[0] = 60;
       i.SelUnits.Add(test::AreaUnit(100000, 100000, 600000, 700000));
     }},
    {"text watermark",
     [](TJPEGImage& i) {
       i.AddOverlay();
       i.OverlayList[0]->Lines = {"Snapshot"};
       i.OverlayList[0]->FontSize = 20;
       i.OverlayList[0]->Opacity = 60;
     }},
    {"comment, density, nothing kept",
     [](TJPEGImage& i) {
       i.Comments = "taken at the start";
       i.DensityUnit = 2;
       i.XDensity = 118;
       i.YDensity = 59;
       i.KeepJPEGDataMask = 0;
     }},
    {"original mode", [](TJPEGImage& i) { i.CompressionMode = kModeOriginal; }},
    {"lossless mode", [](TJPEGImage& i) { i.CompressionMode = kModeLossless; }},
};

// Each case builds a fresh window so that no setting carries over from an earlier case. Equal
// bytes and an equal IterationNumber show that the snapshot carried every setting the case
// touched, including those that drive a target search.
TEST(JobSnapshot, CompressesAsTheImageItWasTakenFrom) {
  for (const TSettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.Name);
    TWindowImage window;
    c.Set(window.Image);
    TJPEGImage job;
    TakeJobSnapshot(window.Image, job);
    job.Compress();
    window.Image.Compress();
    ASSERT_TRUE(window.Image.HasJPEG()) << window.Image.LastError;
    ASSERT_TRUE(job.HasJPEG()) << job.LastError;
    EXPECT_EQ(job.Data()->Bytes, window.Image.Data()->Bytes);
    EXPECT_EQ(job.IterationNumber, window.Image.IterationNumber);
  }
}

TEST(JobSnapshot, HandBackKeepsTheSourceTablesAndTheChangesMadeMeanwhile) {
  TWindowImage window;
  // Copied before the job runs, so the check after the hand-back can show that the window ends up
  // with exactly these tables.
  const std::vector<std::uint8_t> sourceTables = window.Image.SourceQuantTables;
  // An empty copy would make the later equality check pass trivially.
  ASSERT_FALSE(sourceTables.empty());
  window.Image.TargetOn = true;
  window.Image.TargetKind = kTargetSize;
  window.Image.SetTargetSize(6);
  TJPEGImage job;
  TakeJobSnapshot(window.Image, job);
  job.Compress();
  job.Decode();
  // Decoding the result read the result's own tables into the job.
  ASSERT_NE(job.SourceQuantTables, sourceTables);
  // What the panels change while the job runs.
  window.Image.Base.LumQuality = 77;
  // Both changes come after the snapshot, so the job compressed with quality from the defaults and
  // target size 6.
  window.Image.SetTargetSize(9);

  // The returned bitmap is the decoded result at the source's 320 x 240. The window takes the
  // job's data object itself, as the pointer comparison below checks, and not a copy of its bytes.
  const TBitmap decoded = HandBackCompression(job, window.Image);
  EXPECT_EQ(window.Image.SourceQuantTables, sourceTables);
  ASSERT_TRUE(window.Image.HasJPEG());
  EXPECT_EQ(window.Image.Data(), job.Data());
  EXPECT_EQ(decoded.Width(), 320);
  EXPECT_EQ(decoded.Height(), 240);
  // The levels the search chose come back; the settings changed meanwhile stay.
  EXPECT_GT(window.Image.IterationNumber, 0);
  // CurrentProfile takes the levels the job's search chose, and LastProfile records the target of
  // 6 the job ran with. Base and TargetSize keep the 77 and 9 set meanwhile.
  EXPECT_EQ(window.Image.CurrentProfile.Base.LumQuality, job.CurrentProfile.Base.LumQuality);
  EXPECT_EQ(window.Image.LastProfile.TargetFileSize, 6);
  EXPECT_EQ(window.Image.Base.LumQuality, 77);
  EXPECT_EQ(window.Image.TargetSize, 9);
}

TEST(JobSnapshot, WatermarksUnchangedMeanwhileComeBackWithThePictureTheJobRead) {
  TWindowImage window;
  TOverlayRecord picture;
  picture.OverlayType = kOverlayPicture;
  picture.OverlayImageFileName = test::TestDataFile("flower_480x320.png").string();
  picture.OverlayOpacity = 50;
  // The two watermarks are identical, so the only thing that sets them apart at hand-back is the
  // edit to the second one.
  for (int i = 0; i < 2; ++i) {
    window.Image.AddOverlay();
    window.Image.OverlayList[static_cast<std::size_t>(i)]->FromRecord(picture, true);
  }
  TJPEGImage job;
  TakeJobSnapshot(window.Image, job);
  job.Compress();
  ASSERT_TRUE(job.HasJPEG()) << job.LastError;
  // Made after the job has compressed and before the hand-back, so the second watermark no longer
  // matches the state the job read.
  window.Image.OverlayList[1]->Opacity = 80;  // the watermark panel, while the job runs

  HandBackCompression(job, window.Image);
  // The unchanged watermark gets back the picture the job loaded from the PNG (480 wide) and a
  // description.
  const TOverlay& same = *window.Image.OverlayList[0];
  EXPECT_EQ(same.Picture.Width(), 480);
  EXPECT_FALSE(same.Description.empty());
  const TOverlay& changed = *window.Image.OverlayList[1];
  EXPECT_EQ(changed.Opacity, 80);
  // The edited watermark keeps its new opacity but gets no loaded picture from the job.
  EXPECT_TRUE(changed.Picture.Empty()) << "the changed watermark is laid out by the next run";
}

}  // namespace
}  // namespace qvl
