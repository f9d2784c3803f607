// EXIF use: reading and rewriting EXIF blocks through Exiv2 (made by
// Exiv2 and taken from real camera files), display texts and the in-place upright mark.
#include "metadata/Exif.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include "metadata/Markers.h"
#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TestData.h"

namespace qvl {
namespace {

using test::MakeExifText;
using test::TExifFields;

// Reads a field back with Exiv2 itself, independently of the code under test.
long FieldOf(const std::string& app1, const char* key) {
  Exiv2::ExifData data;
  // The first six bytes, the "Exif\0\0" header, are skipped so Exiv2 parses the TIFF structure
  // directly.
  Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(app1.data() + 6),
                            static_cast<std::uint32_t>(app1.size() - 6));
  const auto it = data.findKey(Exiv2::ExifKey(key));
  // -1 marks a missing key; otherwise the first component is read as a long.
  return it == data.end() ? -1 : it->toLong(0);
}

TEST(Exif, ReadsResolutionUnitAndOrientation) {
  struct TCase {
    const char* Name;
    TExifFields Fields;
    bool HasResolution;
    double X, Y;
    int Unit, Orientation;
  };
  // The fields in use order: orientation, unit, X and Y resolution, pixel width and height, camera
  // model. Absent tags give unit 2 and orientation 1; a resolution without a unit still reports
  // unit 2.
  const TCase cases[] = {
      {"all tags", {6, 3, 100, 50, 0, 0, ""}, true, 100, 50, 3, 6},
      {"no tags: defaults", {0, 0, 0, 0, 0, 0, ""}, false, 0, 0, 2, 1},
      {"resolution without unit", {0, 0, 300, 300, 0, 0, ""}, true, 300, 300, 2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TExifFacts> facts = ReadExifFacts(MakeExifText(c.Fields));
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->HasResolution, c.HasResolution);
    EXPECT_DOUBLE_EQ(facts->XResolution, c.X);
    EXPECT_DOUBLE_EQ(facts->YResolution, c.Y);
    EXPECT_EQ(facts->ResolutionUnit, c.Unit);
    EXPECT_EQ(static_cast<int>(facts->Orientation), c.Orientation);
  }
}

TEST(Exif, OnlyParsableExifTextsGiveFacts) {
  std::string upper = MakeExifText({8, 0, 0, 0, 0, 0, ""});
  // The header is spelled in capitals here and in small letters below; both parse, so its case is
  // not checked, and orientation value 8 reads as QuarterCounterClockwise.
  upper.replace(0, 4, "EXIF");
  std::string lower = upper;
  lower.replace(0, 4, "exif");
  EXPECT_EQ(ReadExifFacts(upper)->Orientation, TExifOrientation::QuarterCounterClockwise);
  EXPECT_EQ(ReadExifFacts(lower)->Orientation, TExifOrientation::QuarterCounterClockwise);
  EXPECT_FALSE(ReadExifFacts(std::string("Exif\0\0M", 7)));              // shorter than 8 bytes
  EXPECT_FALSE(ReadExifFacts(std::string("Exif\0\0garbage data", 19)));  // no TIFF structure
  EXPECT_FALSE(ReadExifFacts("http://ns.adobe.com/xap/1.0/"));           // XMP, not EXIF
  // Unparsable data gives no display texts rather than an error.
  EXPECT_TRUE(ExifDisplayTexts(std::string("Exif\0\0garbage data", 19)).empty());
}

TEST(Exif, RewriteSetsResolutionSizesAndOrientationAndKeepsLaterSegments) {
  // XMP data placed after the separator must come through the rewrite byte for byte at the end of
  // the text.
  const std::string xmp =
      std::string(kMarkerSeparator) + "http://ns.adobe.com/xap/1.0/<x:xmpmeta/>";
  std::string app1 = MakeExifText({6, 2, 72, 72, 4000, 3000, "Camera X"}) + xmp;
  // The update's first value is 2 while the unit read back below is 3; the sizes 800 x 600 replace
  // 4000 x 3000 and orientation becomes 1.
  ASSERT_TRUE(RewriteExif(app1, TExifUpdate{2, 118, 59, 800, 600, TExifOrientation::Upright}));
  EXPECT_EQ(app1.substr(app1.size() - xmp.size()), xmp);
  // Only the part before the separator is EXIF, so only that part is handed to Exiv2.
  const std::string exif = app1.substr(0, app1.find(kMarkerSeparator));
  EXPECT_EQ(FieldOf(exif, "Exif.Image.ResolutionUnit"), 3);
  EXPECT_EQ(FieldOf(exif, "Exif.Image.XResolution"), 118);
  EXPECT_EQ(FieldOf(exif, "Exif.Image.YResolution"), 59);
  EXPECT_EQ(FieldOf(exif, "Exif.Photo.PixelXDimension"), 800);
  EXPECT_EQ(FieldOf(exif, "Exif.Photo.PixelYDimension"), 600);
  EXPECT_EQ(FieldOf(exif, "Exif.Image.Orientation"), 1);
  const std::vector<TExifProperty> texts = ExifDisplayTexts(app1);
  ASSERT_EQ(texts.size(), 17u);
  EXPECT_EQ(texts[15].Property, "Device/Camera Model");
  EXPECT_EQ(texts[15].Value, "Camera X");
}

TEST(Exif, RewriteOfUnparsableDataLeavesTheTextUnchanged) {
  // Fourteen bytes that ReadExifFacts-style parsing cannot turn into EXIF data.
  std::string app1("Exif\0\0II*\0\xff\xff\xff\x7f", 14);
  const std::string before = app1;
  // A failed rewrite returns false and must leave the text as it was.
  EXPECT_FALSE(RewriteExif(app1, TExifUpdate{}));
  EXPECT_EQ(app1, before);
}

TEST(Exif, DisplayTextsOfARealCameraFileComeInTheFixedOrder) {
  const test::TDecodedJPEG file = test::ReadCoefficients(
      test::ReadFileBytes(test::TestDataFile("blinds_canon_exif_256x160.jpg")));
  std::string app1;
  for (const test::TDecodedMarker& m : file.Markers) {
    // Only the first APP1 segment is taken; later ones are ignored.
    if (m.Code == 0xE1 && app1.empty()) app1 = m.Data;
  }
  const std::vector<TExifProperty> texts = ExifDisplayTexts(app1);
  ASSERT_EQ(texts.size(), 17u);
  const char* labels[] = {"Width",
                          "Height",
                          "Horizontal Resolution",
                          "Vertical Resolution",
                          "Resolution Unit",
                          "Orientation",
                          "Exposure Time",
                          "Exposure Program",
                          "Exposure Mode",
                          "Metering Mode",
                          "Light Source",
                          "Flash",
                          "Focal Length",
                          "FNumber",
                          "Date/time (device)",
                          "Device/Camera Model",
                          "Device Manufacturer"};
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].Property, labels[i]);
  EXPECT_EQ(texts[16].Value, "Canon");
  EXPECT_EQ(texts[15].Value, "Canon EOS 350D DIGITAL");
  EXPECT_EQ(texts[5].Value, "top, left");
  EXPECT_FALSE(texts[6].Value.empty());
}

TEST(Exif, MarkUprightChangesOnlyTheOrientationOfTheFirstExifBlock) {
  const std::vector<std::uint8_t> original =
      test::ReadFileBytes(test::TestDataFile("kite_orient6_640x400.jpg"));
  std::vector<std::uint8_t> marked = original;
  // The mark is made in place, so the file keeps its size and only one byte may change.
  ASSERT_TRUE(MarkOrientationInJPEG(marked, TExifOrientation::Upright));
  ASSERT_EQ(marked.size(), original.size());
  int changed = 0;
  for (std::size_t i = 0; i < marked.size(); ++i) changed += marked[i] != original[i];
  EXPECT_EQ(changed, 1);  // the low byte of the SHORT value 6 -> 1
  std::vector<std::uint8_t> again = marked;
  // Marking an already upright file still reports success and changes nothing.
  EXPECT_TRUE(MarkOrientationInJPEG(again, TExifOrientation::Upright));
  EXPECT_EQ(again, marked);

  std::vector<std::uint8_t> noExif =
      test::ReadFileBytes(test::TestDataFile("china_444_progressive.jpg"));
  const std::vector<std::uint8_t> before = noExif;
  // A JPEG without EXIF gives false and is left as it was.
  EXPECT_FALSE(MarkOrientationInJPEG(noExif, TExifOrientation::Upright));
  EXPECT_EQ(noExif, before);
}

}  // namespace
}  // namespace qvl
