// The rows on their way to the encoder: which prefilter passes run, that each pixel is
// filtered once by the filter of its area, and that overlays are stamped on the filtered rows
// in list order while untouched rows come straight from the picture.
#include "engine/EncoderRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/JPEGImage.h"
#include "engine/SelectiveMaps.h"
#include "imaging/PrefilterReference.h"
#include "support/AreaUnits.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

constexpr std::uint8_t kRed[3] = {0, 0, 255};  // blue, green, red

TSelUnit Ellipse() { return test::AreaUnit(150000, 200000, 800000, 900000, kSelEllipse); }

// Runs the pass's preparation (selection, overlays) and pulls every row.
TBitmap PullRows(TJPEGImage& image, const TBitmap& picture) {
  image.LoadCurrentProfile();
  PrepareSelection(image,
                   ComputeFrameGeometry(picture.Width(), picture.Height(), false, image.Sampling));
  for (const std::unique_ptr<TOverlay>& o : image.OverlayList)
    PrepareOverlay(*o, picture.Width(), picture.Height(), nullptr);
  TEncoderRows rows(image, picture);
  TBitmap out(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y) {
    std::memcpy(out.ScanLine(y), rows.Row(y), 3 * static_cast<std::size_t>(picture.Width()));
  }
  return out;
}

TBitmap Reference(const TBitmap& picture, int filterNo, int radius, int level) {
  TBitmap out(picture.Width(), picture.Height());
  test::ReferencePrefilter(picture, 0, picture.Height(), filterNo, radius, level, nullptr, 0, true,
                           out);
  return out;
}

TEST(EncoderRows, PlanFollowsFilterNumbersStrengthsAndSelectiveCompression) {
  struct TCase {
    std::int32_t Active;
    std::uint8_t Value;
    std::uint8_t Selective;
    std::int32_t SelActive;
    std::uint8_t SelValue;
    bool Main, Selected;
  };
  const TCase cases[] = {
      {0, 50, 1, 0, 50, false, false},  {3, 50, 0, 5, 50, true, false},
      {3, 0, 1, 5, 50, false, true},    {3, 50, 1, 5, 0, true, false},
      {6, 50, 1, -1, 50, false, false}, {5, 1, 1, 1, 100, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Active) + "/" + std::to_string(c.Value) + " sel " +
                 std::to_string(c.Selective) + " " + std::to_string(c.SelActive) + "/" +
                 std::to_string(c.SelValue));
    TJPEGProfile p;
    p.Base.ActiveFilter = c.Active;
    p.Base.FilterValue = c.Value;
    p.SelectiveCompression = c.Selective;
    p.Selected.ActiveFilter = c.SelActive;
    p.Selected.FilterValue = c.SelValue;
    const TPrefilterPlan plan = PlanPrefilters(p);
    EXPECT_EQ(plan.Main, c.Main);
    EXPECT_EQ(plan.Selected, c.Selected);
  }
}

TEST(EncoderRows, WithoutWorkTheRowsAreThePicturesOwn) {
  const TBitmap picture = test::MakePhotoLike(20, 9, 1, TBitmap::RowOrder::BottomUp);
  TJPEGImage image;
  image.Base.ActiveFilter = kFilterSmoothing;
  image.Base.FilterValues[4] = 0;  // level 0: the filter does not run
  image.LoadCurrentProfile();
  TEncoderRows rows(image, picture);
  for (int y = 0; y < picture.Height(); ++y) EXPECT_EQ(rows.Row(y), picture.ScanLine(y));
}

// Main "Smoothing" outside, selected "Noise Removing" inside: every pixel equals the reference
// of its own area's filter, so none is filtered twice or left out.
TEST(EncoderRows, EachPixelIsFilteredOnceByItsAreasFilter) {
  const TBitmap picture = test::MakePhotoLike(37, 31, 4, TBitmap::RowOrder::BottomUp);
  TJPEGImage image;
  image.Base.ActiveFilter = kFilterSmoothing;
  image.Base.FilterValues[4] = 80;
  image.Base.FilterRadius = 2;
  image.SelectiveCompression = 1;
  image.Selected.ActiveFilter = kFilterNoiseRemoving;
  image.Selected.FilterValues[2] = 90;
  image.Selected.FilterRadius = 3;
  image.SelUnits.Add(Ellipse());
  const TBitmap out = PullRows(image, picture);
  const TBitmap outside = Reference(picture, kFilterSmoothing, 2, 80);
  const TBitmap inside = Reference(picture, kFilterNoiseRemoving, 3, 90);
  int insideCount = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const bool selected = image.Selection.Mask.Bit(x, y) == 0;
      insideCount += selected;
      const TBitmap& expected = selected ? inside : outside;
      ASSERT_EQ(std::memcmp(out.ScanLine(y) + 3 * x, expected.ScanLine(y) + 3 * x, 3), 0)
          << x << "," << y;
    }
  }
  EXPECT_GT(insideCount, 100);
  EXPECT_LT(insideCount, picture.Width() * picture.Height() - 100);
}

// Each filter alone: its own area is filtered, the other area is the picture unchanged.
TEST(EncoderRows, OneFilterCopiesTheOtherArea) {
  const TBitmap picture = test::MakeNoise(26, 22, 6);
  for (const bool mainFilter : {true, false}) {
    SCOPED_TRACE(mainFilter ? "main filter only" : "selected-area filter only");
    TJPEGImage image;
    image.SelectiveCompression = 1;
    if (mainFilter) {
      image.Base.ActiveFilter = kFilterRangeEqualizing;
      image.Base.FilterValues[3] = 70;
      image.Base.FilterRadius = 1;
    } else {
      image.Selected.ActiveFilter = kFilterRangeEqualizing;
      image.Selected.FilterValues[3] = 70;
      image.Selected.FilterRadius = 1;
    }
    image.SelUnits.Add(Ellipse());
    const TBitmap out = PullRows(image, picture);
    const TBitmap filtered = Reference(picture, kFilterRangeEqualizing, 1, 70);
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) {
        const bool selected = image.Selection.Mask.Bit(x, y) == 0;
        const TBitmap& expected = selected != mainFilter ? filtered : picture;
        ASSERT_EQ(std::memcmp(out.ScanLine(y) + 3 * x, expected.ScanLine(y) + 3 * x, 3), 0)
            << x << "," << y;
      }
    }
  }
}

// Overlays go on top of the filtered rows, in list order; rows they miss stay as produced.
TEST(EncoderRows, OverlaysAreStampedOnTheFilteredRowsInOrder) {
  const TBitmap picture = test::MakePhotoLike(30, 20, 9);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "with a prefilter" : "without a prefilter");
    TJPEGImage image;
    if (filtered) {
      image.Base.ActiveFilter = kFilterUnsharpMasking;
      image.Base.FilterValues[0] = 50;
      image.Base.FilterRadius = 2;
    }
    for (const std::uint32_t colour : {0x0000FFu, 0xFF0000u}) {
      image.AddOverlay();
      TOverlay& o = *image.OverlayList.back();
      o.Kind = kOverlayPicture;
      o.FileName = "square";
      o.PendingPicture = std::make_shared<const TOverlayPicture>(
          TOverlayPicture{test::MakeFlat(6, 6, colour), "PPM"});
      o.Flags = kOverlayReloadPicture;
      o.HPos = colour == 0x0000FFu ? 0 : 10;  // the second (blue) overlaps the first's right part
      o.VPos = 50;
      o.Opacity = colour == 0x0000FFu ? 100 : 50;
    }
    const TBitmap base =
        filtered ? Reference(picture, kFilterUnsharpMasking, 2, 50) : picture.Clone();
    const TBitmap out = PullRows(image, picture);
    // First overlay at x 0..5, second at x 2..7 (round(24 * 0.1) = 2), rows 7..12.
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) {
        std::uint8_t expected[3];
        std::memcpy(expected, base.ScanLine(y) + 3 * x, 3);
        if (y >= 7 && y < 13 && x < 6) std::memcpy(expected, kRed, 3);
        if (y >= 7 && y < 13 && x >= 2 && x < 8) {
          for (int c = 0; c < 3; ++c) {
            const int under = expected[c], colour = c == 0 ? 255 : 0;
            expected[c] = static_cast<std::uint8_t>(std::nearbyint(under + 0.5 * (colour - under)));
          }
        }
        ASSERT_EQ(std::memcmp(out.ScanLine(y) + 3 * x, expected, 3), 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace qvl
