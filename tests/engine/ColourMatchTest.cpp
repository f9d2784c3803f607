// Colour profiles: ICC chunks gathered from and put into the APP2 text, pixels converted to sRGB
// through lcms2 (RGB and grey profiles, sRGB left as it is, refused profiles leaving the pixels
// alone), and CMYK JPEGs decoded through their own profile.
#include "engine/ColourMatch.h"
#include "engine/ColourMatchedSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/JPEGImage.h"
#include "support/ColourProfiles.h"
#include "support/SourceFiles.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// Builds one ICC chunk as stored in APP2: the signature with its closing NUL (12 bytes), then the
// 1-based chunk number and the chunk count as single bytes, then the data. Each chunk therefore
// carries 14 bytes of header.
std::string Chunk(int number, int count, const std::string& data) {
  std::string chunk("ICC_PROFILE\0", 12);
  chunk += static_cast<char>(number);
  chunk += static_cast<char>(count);
  return chunk + data;
}

// Puts kMarkerSeparator between pieces but not before the first, the way several APP2 segments
// share one marker text.
std::string Joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += (text.empty() ? "" : kMarkerSeparator) + piece;
  return text;
}

// Red, green and blue of a pixel.
std::array<int, 3> RGBAt(const TBitmap& bitmap, int x, int y) {
  // Pixels are 3 bytes in blue, green, red order, so the bytes are read backwards to give red,
  // green, blue.
  const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// Each of the three channels is compared on its own; a tolerance of 0 demands the exact value.
void ExpectNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected,
                int tolerance) {
  for (int c = 0; c < 3; ++c)
    EXPECT_LE(std::abs(actual[c] - expected[c]), tolerance) << "channel " << c;
}

// Chunks are joined by their numbers, not by the order they appear in. A set that is incomplete,
// repeated, numbered from 0, inconsistent in its count or too short to hold a count gives an empty
// profile rather than a partial one.
TEST(ColourMatchTest, ProfileIsGatheredFromItsChunksInNumberOrder) {
  struct {
    const char* Label;
    std::vector<std::string> Pieces;
    std::string Expected;
  } const cases[] = {
      {"one chunk", {Chunk(1, 1, "whole")}, "whole"},
      {"chunks out of order among other pieces",
       {"MPF\0other", Chunk(2, 3, "B"), Chunk(3, 3, "C"), Chunk(1, 3, "A")},
       "ABC"},
      {"no ICC chunk", {"MPF\0other"}, ""},
      {"a chunk missing", {Chunk(1, 3, "A"), Chunk(3, 3, "C")}, ""},
      {"a chunk twice", {Chunk(1, 2, "A"), Chunk(1, 2, "A")}, ""},
      {"number 0", {Chunk(0, 1, "A")}, ""},
      {"counts that disagree", {Chunk(1, 2, "A"), Chunk(2, 3, "B")}, ""},
      {"a header cut short", {std::string("ICC_PROFILE\0\1", 13)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // Only the ICC slot is filled, so the other marker texts stay empty.
    TMarkerTexts texts{};
    texts[kICCMarkerIndex] = Joined(c.Pieces);
    EXPECT_EQ(ICCProfileFromMarkers(texts), c.Expected);
  }
}

TEST(ColourMatchTest, ProfileStoredInChunksReadsBackAndKeepsOtherPieces) {
  // These sizes sit around one chunk's capacity. A segment holds 65533 data bytes, and the 14-byte
  // chunk header leaves 65519. So 65519 fills one chunk exactly, 65520 spills one byte into a
  // second, and 200000 needs four.
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{65519}, std::size_t{65520}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    std::string profile(size, '\0');
    // A varying byte pattern, so chunks put back in the wrong order or cut at the wrong place
    // would not read back equal.
    for (std::size_t i = 0; i < size; ++i) profile[i] = static_cast<char>(i * 7 + i / 251);
    TMarkerTexts texts{};
    // An old profile is already present; setting must replace it rather than add to it, and the
    // non-ICC piece must survive.
    texts[kICCMarkerIndex] = Joined({Chunk(1, 1, "old"), "MPF\0other"});
    SetICCProfileInMarkers(texts, profile);
    EXPECT_EQ(ICCProfileFromMarkers(texts), profile);
    // Every chunk fits one APP2 segment, and the other piece stays.
    const std::vector<TMarkerSegment> segments =
        BuildMarkerSegments(texts, kKeepICCBit, std::string());
    // One segment for the other piece plus one per chunk, rounded up: for 200000 bytes, (200000 +
    // 65518) / 65519 = 4 chunks, so 5 segments.
    ASSERT_EQ(segments.size(), 1 + (size + 65518) / 65519);
    EXPECT_EQ(segments[0].Data, "MPF\0other");
    for (const TMarkerSegment& segment : segments) EXPECT_LE(segment.Data.size(), 65533u);
    // An empty profile removes every ICC chunk and leaves the other piece as it was.
    SetICCProfileInMarkers(texts, {});
    EXPECT_EQ(texts[kICCMarkerIndex], "MPF\0other");
  }
}

TEST(ColourMatchTest, PixelsBecomeSRGBThroughTheirProfile) {
  const std::array<std::uint32_t, 3> colours = {0x0020C040, 0x00808080, 0x00FF0000};  // BGR
  const TBitmap source = [&] {
    TBitmap bitmap(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const std::uint32_t c = colours[static_cast<std::size_t>(x)];
        std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        // The colour's third byte goes first in the pixel, as its blue byte: 0x0020C040 gives blue
        // 0x20, green 0xC0, red 0x40.
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
      }
    return bitmap;
  }();
  struct {
    const char* Label;
    std::string Profile;
    TColourMatch Outcome;
    bool Grey = false;  // the grey value is a pixel's first byte
  } const cases[] = {
      {"sRGB stays", test::SRGBProfile(), TColourMatch::NoChange},
      {"a wider RGB space", test::WideRGBProfile(), TColourMatch::Converted},
      {"linear grey", test::LinearGreyProfile(), TColourMatch::Converted, true},
      {"bytes that are no profile", std::string(600, 'x'), TColourMatch::Refused},
      {"a CMYK profile for RGB pixels", test::SwappedInkCMYKProfile(), TColourMatch::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TBitmap bitmap = source.Clone();
    const TColourMatchResult result = ConvertToSRGB(bitmap, c.Profile);
    EXPECT_EQ(result.Outcome, c.Outcome);
    // A message comes only with a refusal; NoChange and Converted are both silent.
    EXPECT_EQ(result.Message.empty(), c.Outcome != TColourMatch::Refused);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const std::array<int, 3> before = RGBAt(source, x, y);
        // Unchanged and refused both mean the pixels are left exactly as they were.
        if (c.Outcome != TColourMatch::Converted) {
          ExpectNear(RGBAt(bitmap, x, y), before, 0);
          continue;
        }
        // The expected colour comes from lcms2 applied directly to the same input. For the grey
        // profile, the single grey input is the pixel's first byte, that is, its blue byte.
        const std::array<int, 3> expected = test::ReferenceSRGB(
            c.Profile,
            {static_cast<std::uint8_t>(c.Grey ? before[2] : before[0]),
             static_cast<std::uint8_t>(before[1]), static_cast<std::uint8_t>(before[2])});
        // A tolerance of 0: the conversion must give exactly the reference result.
        ExpectNear(RGBAt(bitmap, x, y), expected, 0);
      }
    if (c.Outcome == TColourMatch::Converted) {
      // The conversion changed colours (the wide space's green, the grey space's mid-grey).
      bool changed = false;
      // Both rows hold the same colours, so row 0 is enough to see a change.
      for (int x = 0; x < 3; ++x) changed = changed || RGBAt(bitmap, x, 0) != RGBAt(source, x, 0);
      EXPECT_TRUE(changed);
    }
  }
}

TEST(ColourMatchTest, CmykJPEGIsDecodedThroughItsProfile) {
  // Cyan ink: by formula it gives cyan; the swapped-ink profile makes it magenta.
  const TBitmap cyan = test::MakeFlat(16, 16, 0x00FFFF00);
  test::TReferenceOptions options;
  options.Color = test::TReferenceColor::CMYK;
  options.Tables[0].fill(1);
  options.Tables[1].fill(1);
  // A CMYK JPEG with no ICC segment; each case adds its own segments to these same bytes.
  const std::vector<std::uint8_t> plain = test::ReferenceCompress(cyan, options);
  struct {
    const char* Label;
    std::vector<TMarkerSegment> Segments;
    std::array<int, 3> Expected;
    bool Refused;
  } const cases[] = {
      {"no profile: by formula", {}, {0, 255, 255}, false},
      {"through the profile",
       test::ICCSegments(test::SwappedInkCMYKProfile(), 700),
       {255, 0, 255},
       false},
      {"a profile lcms2 refuses: by formula",
       test::ICCSegments(std::string(300, 'x')),
       {0, 255, 255},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TJPEGImage image;
    image.LoadFromBytes(test::WithSegments(plain, c.Segments, false));
    ASSERT_NE(image.Decode(), nullptr);
    // The centre pixel is checked with a tolerance of 8 to allow for the lossy coding.
    ExpectNear(RGBAt(image.Bitmap(), 8, 8), c.Expected, 8);
    // A refused profile leaves one message on the image, and the decode falls back to the formula.
    EXPECT_EQ(image.ColourMessages.size(), c.Refused ? 1u : 0u);
    // A used profile no longer describes the decoded colours; a refused one stays with them.
    EXPECT_EQ(ICCProfileFromMarkers(image.MarkerTexts).empty(), !c.Refused);
  }
}

// What an image window compresses: its source, unless the result leaves out a profile that
// describes other colours than sRGB's; then one sRGB copy, made again only for a new source.
TEST(ColourMatchTest, AWindowCompressesItsSourceOrItsSRGBCopy) {
  const TBitmap source = test::MakeFlat(16, 16, 0x0020C040);
  const std::string wide = test::WideRGBProfile();
  // A copy is expected only when four things hold: the profile is left out (mask 0), the mode is
  // not lossless, the profile is not sRGB, and the profile is present and accepted.
  const struct {
    const char* Label;
    std::string Profile;
    std::int32_t Mask;
    std::uint8_t Mode;
    bool Copy;
    bool Refused;
  } cases[] = {
      {"wide profile left out", wide, 0, kModeFree, true, false},
      {"in the Original mode too", wide, 0, kModeOriginal, true, false},
      {"profile kept", wide, kKeepICCBit, kModeFree, false, false},
      {"lossless: the coded pixels keep their profile", wide, 0, kModeLossless, false, false},
      {"sRGB profile", test::SRGBProfile(), 0, kModeFree, false, false},
      {"no profile", "", 0, kModeFree, false, false},
      {"refused profile", std::string(400, 'x'), 0, kModeFree, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TJPEGImage image;
    image.KeepJPEGDataMask = c.Mask;
    image.CompressionMode = c.Mode;
    SetICCProfileInMarkers(image.MarkerTexts, c.Profile);
    TColourMatchedSource matched;
    const TBitmap& picture = matched.Picture(source, image);
    // Without a copy the window hands back the very source object, which the test checks by
    // address.
    EXPECT_EQ(&picture == &source, !c.Copy);
    EXPECT_EQ(!matched.Refusal().empty(), c.Refused);
    if (!c.Copy) continue;
    // The copy holds the source converted from the wide profile to sRGB; red, green and blue 0x40,
    // 0xC0, 0x20 are the bytes of 0x0020C040.
    ExpectNear(RGBAt(picture, 8, 8), test::ReferenceSRGB(wide, {0x40, 0xC0, 0x20}), 1);
    EXPECT_EQ(&matched.Picture(source, image), &picture);  // the copy is kept
  }

  TJPEGImage image;
  SetICCProfileInMarkers(image.MarkerTexts, wide);
  TColourMatchedSource matched;
  matched.Picture(source, image);
  const TBitmap other = test::MakeFlat(16, 16, 0x00C04020);
  // Forget drops the kept copy before a different source is passed. The next Picture then converts
  // the new source, as the reference colour for 0x00C04020 checks.
  matched.Forget();
  ExpectNear(RGBAt(matched.Picture(other, image), 3, 3),
             test::ReferenceSRGB(wide, {0x20, 0x40, 0xC0}), 1);
}

}  // namespace
}  // namespace qvl
