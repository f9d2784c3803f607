// The resize window's rules without its widgets: units, kept proportions, loading a recent
// request, what OK builds, and the quick resize's sizes and request.
#include "imaging/ResizeFormRules.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl {
namespace {

// Each case turns a side text in one unit into pixels for a picture side and DPI: "50" percent of
// 640 gives 320, and 2.5 inches at 72 DPI gives 180. Text that is not one number gives 0. A
// percentage of 3 on 50 pixels is 1.5, which rounds to 2.
TEST(ResizeFormRules, SidesInEveryUnit) {
  const struct {
    const char* text;
    int unit, size, dpi;
    int pixels;
  } cases[] = {
      {"320", kUnitPixels, 640, 96, 320}, {"50", kUnitPercent, 640, 96, 320},
      {"50", kUnitPercent, 480, 96, 240}, {"2.00", kUnitInches, 640, 300, 600},
      {"2.5", kUnitInches, 640, 72, 180}, {"abc", kUnitInches, 640, 300, 0},
      {"", kUnitPixels, 640, 300, 0},     {"1.2.3", kUnitInches, 640, 300, 0},
      {"3", kUnitPercent, 50, 96, 2},  // 1.5 rounds to even
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " unit " + std::to_string(c.unit));
    EXPECT_EQ(SideToPixels(c.text, c.unit, c.size, c.dpi), c.pixels);
  }
  // The expected texts show inches rounded to four significant digits and written with two
  // decimals. 100 pixels at 300 DPI is 0.333, written "0.33". 10000 pixels at 72 DPI is 138.888…,
  // kept as 138.9 and written "138.90".
  EXPECT_EQ(SideFromPixels(240, kUnitPercent, 480, 96), "50");
  EXPECT_EQ(SideFromPixels(600, kUnitInches, 640, 300), "2.00");
  EXPECT_EQ(SideFromPixels(100, kUnitInches, 640, 300), "0.33");
  EXPECT_EQ(SideFromPixels(1, kUnitInches, 640, 300), "0.00");  // 0.003333
  EXPECT_EQ(SideFromPixels(320, kUnitPixels, 640, 300), "320");
  EXPECT_EQ(SideFromPixels(10000, kUnitInches, 640, 72), "138.90");  // four digits
  // A value with more than four digits before the point gives an empty text, and so does a DPI of
  // 0.
  EXPECT_EQ(SideFromPixels(1000000, kUnitInches, 640, 72), "");      // 13889 inches
  EXPECT_EQ(SideFromPixels(320, kUnitInches, 640, 0), "");           // cannot be shown
}

// Cleaning keeps only what the unit allows. Pixels drop the dot ("1.5" becomes "15"), percent is
// capped at 10000, and inches keep the first dot only ("1.2.5x" becomes "1.25").
TEST(ResizeFormRules, TypingAndStepping) {
  const struct {
    const char* text;
    int unit;
    const char* clean;
  } typed[] = {
      {"12a3", kUnitPixels, "123"},    {"99999", kUnitPercent, "10000"}, {"1.5", kUnitPixels, "15"},
      {"1.2.5x", kUnitInches, "1.25"}, {"a.b.7", kUnitInches, ".7"},     {"", kUnitPixels, ""},
  };
  for (const auto& c : typed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CleanSideText(c.text, c.unit), c.clean);
  }
  // Inches step to the next multiple of 0.2 in the chosen direction: 2.37 goes up to 2.40 or down
  // to 2.20, and nothing goes below 0.00. Pixels and percent step by 1, held between 0 and 10000.
  const struct {
    const char* text;
    int unit, direction;
    const char* stepped;
  } steps[] = {
      {"2.37", kUnitInches, 1, "2.40"}, {"2.37", kUnitInches, -1, "2.20"},
      {"2.3", kUnitInches, 1, "2.40"},  {"0.05", kUnitInches, -1, "0.00"},
      {"0", kUnitPixels, -1, "0"},      {"10000", kUnitPercent, 1, "10000"},
      {"41", kUnitPixels, 1, "42"},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(std::string(c.text) + (c.direction > 0 ? " up" : " down"));
    EXPECT_EQ(StepSideText(c.text, c.unit, c.direction), c.stepped);
  }
}

// Typing one side with the proportions kept, in each unit, and what OK stores.
TEST(ResizeFormRules, KeptProportionsInEachUnit) {
  // The picture is 640 x 480 at 300 DPI. Typing a width of 320 pixels makes the height 480 * 320 /
  // 640 = 240. Only the typed side is stored, and the other side is stored as 0. Inches are stored
  // in thousandths: "2.00" is stored as 2000, which is 600 pixels and gives a height of 450
  // pixels, or 1.50 inches. A percentage stores both sides.
  const struct {
    const char* name;
    int unit;
    bool editWidth;
    const char* typed;
    const char* other;  // the side that follows
    int width, height;  // stored
    int pixelsW, pixelsH;
  } cases[] = {
      {"pixels width", kUnitPixels, true, "320", "240", 320, 0, 320, 240},
      {"pixels height", kUnitPixels, false, "120", "160", 0, 120, 160, 120},
      {"percent", kUnitPercent, true, "50", "50", 50, 50, 320, 240},
      {"inches width", kUnitInches, true, "2.00", "1.50", 2000, 0, 600, 450},
      {"inches height", kUnitInches, false, "1.50", "2.00", 0, 1500, 600, 450},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TResizeFormModel model(640, 480, 300, 300);
    model.SetUnit(c.unit);
    if (c.editWidth) {
      model.SetWidthText(c.typed);
      EXPECT_EQ(model.HeightText(), c.other);
    } else {
      model.SetHeightText(c.typed);
      EXPECT_EQ(model.WidthText(), c.other);
    }
    EXPECT_EQ(model.WidthPixels(), c.pixelsW);
    EXPECT_EQ(model.HeightPixels(), c.pixelsH);
    TResizeRecord request;
    ASSERT_EQ(model.Finish(request), TResizeOutcome::Request);
    EXPECT_EQ(request.Width, c.width);
    EXPECT_EQ(request.Height, c.height);
    EXPECT_EQ(request.WUnits, c.unit);
    EXPECT_EQ(request.HUnits, c.unit);
    EXPECT_EQ(request.HorzDPI, 300);
    // The stored request alone gives back the model's pixels, so a side stored as 0 is worked out
    // from the other side and the picture's proportions.
    EXPECT_EQ(ComputeTargetSize(request, 640, 480), (TSize{c.pixelsW, c.pixelsH}));
  }
}

// The master side is the one the request keeps. It is neither until a side is typed. It is both in
// percent, and both when proportions are not kept, because then no side follows the other.
TEST(ResizeFormRules, MasterSideAndFreeSides) {
  TResizeFormModel model(640, 480, 96, 96);
  EXPECT_EQ(model.MasterSide(), kMasterNeither);
  model.SetHeightText("240");
  EXPECT_EQ(model.MasterSide(), kMasterHeight);
  model.SetUnit(kUnitPercent);
  EXPECT_EQ(model.MasterSide(), kMasterBoth);
  model.SetUnit(kUnitPixels);
  model.SetKeepAspect(false);
  EXPECT_EQ(model.MasterSide(), kMasterBoth);
  model.SetWidthText("100");  // the height no longer follows
  EXPECT_EQ(model.HeightText(), "240");
  TResizeRecord request;
  ASSERT_EQ(model.Finish(request), TResizeOutcome::Request);
  EXPECT_EQ(request.Width, 100);
  EXPECT_EQ(request.Height, 240);
  EXPECT_EQ(request.Aspect, 0);
}

// A thumbnail purpose switches to pixels, turns kept proportions on and puts the width back to the
// picture's 640. Later changes to the unit or the kept proportions are ignored while it lasts.
TEST(ResizeFormRules, ThumbnailForcesPixelsAndTheAspect) {
  TResizeFormModel model(640, 480, 300, 300);
  model.SetUnit(kUnitPercent);
  model.SetKeepAspect(false);
  model.SetPurpose(kPurposeThumbnail);
  EXPECT_EQ(model.Unit(), kUnitPixels);
  EXPECT_TRUE(model.KeepAspect());
  EXPECT_EQ(model.WidthText(), "640");
  EXPECT_FALSE(model.UnitsFree());
  model.SetKeepAspect(false);  // locked
  model.SetUnit(kUnitInches);
  EXPECT_TRUE(model.KeepAspect());
  EXPECT_EQ(model.Unit(), kUnitPixels);
  model.SetWidthText("800");
  model.SetHeightText("800");  // a box: nothing follows
  TResizeRecord request;
  ASSERT_EQ(model.Finish(request), TResizeOutcome::Request);
  EXPECT_EQ(request.Purpose, kPurposeThumbnail);
  EXPECT_EQ(request.Width, 800);
  EXPECT_EQ(request.Height, 800);
  // The window starts the resample without the identity test: this enlarges to 800 x 600.
  EXPECT_EQ(ComputeTargetSize(request, 640, 480), (TSize{800, 600}));
}

// Each side needs at least 8 pixels, and an empty side counts as too small. A size equal to the
// picture's own gives no request at all, while one pixel less gives a request.
TEST(ResizeFormRules, OkRefusesSmallSidesAndKeepsAnUnchangedSize) {
  const struct {
    const char* width;
    const char* height;
    TResizeOutcome outcome;
  } cases[] = {
      {"7", "480", TResizeOutcome::TooSmall},    {"640", "7", TResizeOutcome::TooSmall},
      {"", "480", TResizeOutcome::TooSmall},     {"8", "8", TResizeOutcome::Request},
      {"640", "480", TResizeOutcome::Unchanged}, {"640", "479", TResizeOutcome::Request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    TResizeFormModel model(640, 480, 96, 96);
    model.SetKeepAspect(false);
    model.SetWidthText(c.width);
    model.SetHeightText(c.height);
    TResizeRecord request;
    EXPECT_EQ(model.Finish(request), c.outcome);
  }
  // Inches that are no number count as 0 pixels.
  TResizeFormModel inches(640, 480, 300, 300);
  inches.SetUnit(kUnitInches);
  // A lone dot holds no number.
  inches.SetWidthText(".");
  TResizeRecord request;
  EXPECT_EQ(inches.Finish(request), TResizeOutcome::TooSmall);
}

// A width of 2000 thousandths of an inch at 300 DPI is 600 pixels. The height follows it: 480 *
// 600 / 640 = 450 pixels, which is 1.50 inches. Finishing again stores the same width and a height
// of 0.
TEST(ResizeFormRules, LoadingStoredRequests) {
  TResizeRecord stored;
  stored.Purpose = kPurposeResized;
  stored.Aspect = 1;
  stored.Method = kMethodLanczos3;
  stored.Fidelity = 100;
  stored.WUnits = stored.HUnits = kUnitInches;
  stored.Width = 2000;
  TResizeFormModel model(640, 480, 300, 300);
  model.LoadStored(stored);
  EXPECT_EQ(model.Unit(), kUnitInches);
  EXPECT_EQ(model.Method, kMethodLanczos3);
  EXPECT_EQ(model.Fidelity, 100);
  EXPECT_EQ(model.WidthText(), "2.00");
  EXPECT_EQ(model.HeightText(), "1.50");  // follows the width
  EXPECT_EQ(model.MasterSide(), kMasterWidth);
  TResizeRecord again;
  ASSERT_EQ(model.Finish(again), TResizeOutcome::Request);
  EXPECT_EQ(again.Width, 2000);
  EXPECT_EQ(again.Height, 0);

  // A stored thumbnail loads in pixels whatever unit it names, with both box sides kept as they
  // were.
  TResizeRecord box;
  box.Purpose = kPurposeThumbnail;
  box.WUnits = kUnitPercent;  // a thumbnail is always in pixels
  box.Width = box.Height = 100;
  model.LoadStored(box);
  EXPECT_EQ(model.Unit(), kUnitPixels);
  EXPECT_EQ(model.WidthText(), "100");
  EXPECT_EQ(model.HeightText(), "100");
  EXPECT_EQ(model.MasterSide(), kMasterBoth);

  // Loading the original puts back the default method, a fidelity of 256 and the picture's own
  // size, so OK then changes nothing.
  model.LoadOriginal();
  EXPECT_EQ(model.Method, kMethodBicubicHQ);
  EXPECT_EQ(model.Fidelity, 256);
  EXPECT_EQ(model.WidthText(), "640");
  EXPECT_EQ(model.HeightText(), "480");
  TResizeRecord none;
  EXPECT_EQ(model.Finish(none), TResizeOutcome::Unchanged);
}

// The fields in inches keep their pixels when the resolution changes. 2.00 inches at 300 DPI is
// 600 pixels, which is 4.00 inches at 150 DPI.
TEST(ResizeFormRules, NewResolutionKeepsThePixelsOfInchFields) {
  TResizeFormModel model(640, 480, 300, 300);
  model.SetUnit(kUnitInches);
  model.SetWidthText("2.00");
  model.SetResolution(150, 150);
  EXPECT_EQ(model.WidthText(), "4.00");
  EXPECT_EQ(model.WidthPixels(), 600);
  model.SetResolution(0, 99999);  // limited to the resolution window's range
  EXPECT_EQ(model.HorzDPI(), kMinDPI);
  EXPECT_EQ(model.VertDPI(), kMaxDPI);
}

// Every method in the list maps back to its own text, and a method that is not in the list gets
// the first item's text.
TEST(ResizeFormRules, MethodsOfTheList) {
  ASSERT_FALSE(ResizeMethodItems().empty());
  EXPECT_STREQ(ResizeMethodItems()[0].Text, "Bicubic HQ VF");
  for (const TResizeMethodItem& item : ResizeMethodItems()) {
    SCOPED_TRACE(item.Text);
    EXPECT_STREQ(ResizeMethodText(item.Method), item.Text);
  }
  EXPECT_STREQ(ResizeMethodText(99), "Bicubic HQ VF");
}

// List index 0 gives the same 800 as the default index. A typed size must be digits only and at
// most 9999; anything else gives 0.
TEST(QuickResize, SizesTypedSizesAndWhenItApplies) {
  EXPECT_EQ(QuickResizeListSize(1), 1600);
  EXPECT_EQ(QuickResizeListSize(kQuickResizeDefaultIndex), 800);
  EXPECT_EQ(QuickResizeListSize(11), 32);
  EXPECT_EQ(QuickResizeListSize(0), 800);
  EXPECT_STREQ(QuickResizeItems()[3], "  800   | websites, forums, e-mail |");
  const struct {
    const char* text;
    int size;
  } typed[] = {{"500", 500}, {"0", 0}, {"-5", 0}, {"12345", 0}, {"9999", 9999}, {"7x", 0}, {"", 0}};
  for (const auto& c : typed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QuickResizeTypedSize(c.text), c.size);
  }
  // A size from the list applies only when the longer picture side is above it: 320 applies to 200
  // x 1000, while 640 does not apply to 640 x 480. A typed size applies only from 8 upward.
  const struct {
    int maxSize;
    bool typed;
    int width, height;
    bool applies;
  } cases[] = {
      {800, false, 640, 480, false}, {320, false, 640, 480, true}, {640, false, 640, 480, false},
      {320, false, 200, 1000, true}, {32, false, 33, 20, true},    {7, true, 640, 480, false},
      {8, true, 640, 480, true},     {0, true, 640, 480, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxSize) + " on " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    EXPECT_EQ(QuickResizeApplies(c.maxSize, c.typed, c.width, c.height), c.applies);
  }
}

// The quick request is a thumbnail box with a fixed method, fidelity and kept proportions. It
// takes only the DPIs from the previous request, not its method.
TEST(QuickResize, RequestFitsTheBox) {
  TResizeRecord previous;
  previous.HorzDPI = 72;
  previous.VertDPI = 150;
  previous.Method = kMethodBell;
  const TResizeRecord request = QuickResizeRequest(320, previous);
  EXPECT_EQ(request.Purpose, kPurposeThumbnail);
  EXPECT_EQ(request.Method, kMethodBicubicHQ);
  EXPECT_EQ(request.Fidelity, 256);
  EXPECT_EQ(request.Aspect, 1);
  EXPECT_EQ(request.HorzDPI, 72);
  EXPECT_EQ(request.VertDPI, 150);
  EXPECT_EQ(ComputeTargetSize(request, 640, 480), (TSize{320, 240}));
  // The longer side fills the box: 1000 x 200 becomes 320 x 200 * 320 / 1000 = 64.
  EXPECT_EQ(ComputeTargetSize(request, 1000, 200), (TSize{320, 64}));
  EXPECT_EQ(ComputeTargetSize(request, 200, 1000), (TSize{64, 320}));
}

}  // namespace
}  // namespace qvl
