// Markers and EXIF from a source through decoding and a compression pass into the result file:
// which APPn and COM segments are written under the keep mask, in which order, with which JFIF
// header, and which EXIF size and orientation fields, in every compression mode.
#include <gtest/gtest.h>

#include "engine/JPEGDecode.h"
#include "metadata/Exif.h"
#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TestData.h"

namespace qvl {
namespace {

// Standard JPEG marker codes: APP1 (EXIF), APP2 and COM; APPn carries code 0xE0 + n.
constexpr int kApp1 = 0xE1, kApp2 = 0xE2, kComment = 0xFE;

// A source decoded from `bytes` and a result image made from it, as an image window pairs them.
struct TPair {
  // The picture as decoded from the test's bytes; its MarkerTexts hold the segments it collected.
  TJPEGImage Source;
  // The picture that is compressed and written; it is assigned from Source and linked to it.
  TJPEGImage Result;

  // The flags are set before Decode is called. Result is then assigned from the decoded source and
  // linked to it, so the source's collected segments are what Result's keep mask chooses from.
  TPair(const std::vector<std::uint8_t>& bytes, bool autoRotate = true) {
    Source.LoadFromBytes(bytes);
    Source.DoAutoRotate = autoRotate;
    Source.SourceIsJPEG = true;
    Source.Decode();
    Result.Assign(Source);
    Result.LinkSource(Source);
  }

  // Each call overwrites the mask, own comment and mode on Result and compresses again, so one
  // pair can be written several times with different settings. The written bytes are parsed back
  // into markers and frame facts for the checks.
  test::TDecodedJPEG Written(std::int32_t mask, const std::string& comment = "",
                             std::uint8_t mode = kModeFree) {
    Result.KeepJPEGDataMask = mask;
    Result.Comments = comment;
    Result.CompressionMode = mode;
    Result.Compress();
    EXPECT_TRUE(Result.HasJPEG()) << Result.LastError;
    return test::ReadCoefficients(Result.Data()->Bytes);
  }
};

// APPn and COM segments of a file, JFIF APP0 excepted (the encoder's own header).
std::vector<TMarkerSegment> Segments(const test::TDecodedJPEG& file) {
  std::vector<TMarkerSegment> out;
  for (const test::TDecodedMarker& m : file.Markers) {
    // rfind(…, 0) == 0 is a prefix test. Only an APP0 whose data starts with "JFIF" is dropped;
    // any other APP0 stays in the list.
    if (m.Code == 0xE0 && m.Data.rfind("JFIF", 0) == 0) continue;
    // Segments keep their file order, so tests can compare whole vectors, order included.
    out.push_back({m.Code, m.Data});
  }
  return out;
}

// Reads the orientation from the first APP1 segment only. A block that ReadExifFacts cannot parse
// falls back to a default TExifFacts. A file without APP1 gives 0.
int WrittenOrientation(const test::TDecodedJPEG& file) {
  for (const test::TDecodedMarker& m : file.Markers) {
    if (m.Code == kApp1) {
      return static_cast<int>(ReadExifFacts(m.Data).value_or(TExifFacts{}).Orientation);
    }
  }
  return 0;
}

TEST(MarkerRoundTrip, TwoApp2SegmentsComeBackInTheirOrderInEveryMode) {
  const std::vector<std::uint8_t> source = test::WithSegments(
      test::MakeJPEG(48, 32), {{kApp2, "A segment"}, {kApp2, "B segment"}}, false);
  // Each of the three modes is checked from a fresh pair, so one mode's settings never carry into
  // the next.
  const std::uint8_t modes[] = {kModeFree, kModeOriginal, kModeLossless};
  for (std::uint8_t mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    TPair pair(source);
    // The source joins both APP2 texts in file order under index 2 (the APPn number), with
    // kMarkerSeparator between them.
    EXPECT_EQ(pair.Source.MarkerTexts[2],
              std::string("A segment") + kMarkerSeparator + "B segment");
    // 0x10004 sets bit 16 and bit 2. The two APP2 segments must come back as two separate
    // segments, in their original order.
    const std::vector<TMarkerSegment> kept = Segments(pair.Written(0x10004, "", mode));
    EXPECT_EQ(kept, (std::vector<TMarkerSegment>{{kApp2, "A segment"}, {kApp2, "B segment"}}));
    // With bit 16 alone, the same pair written again carries no APPn or COM segment at all,
    // because the source has no comment.
    EXPECT_TRUE(Segments(pair.Written(0x10000, "", mode)).empty());
  }
}

TEST(MarkerRoundTrip, ExifIsKeptWithoutTheEncodersJFIFHeaderOnlyUnderBit1) {
  // The first field is the orientation, and the fifth and sixth give a size. 4000 x 3000 differs
  // from the 48 x 32 picture, so the checks at the end can tell a rewritten size from a copied
  // one.
  const std::string exif = test::MakeExifText({1, 2, 72, 72, 4000, 3000, "Camera"});
  const std::vector<std::uint8_t> plain = test::MakeJPEG(48, 32);
  struct TCase {
    const char* Name;
    bool SourceHasJFIF;
    std::int32_t Mask;
    bool KeepsExif;
  };
  const TCase cases[] = {
      {"JFIF source, default mask", true, 0x10000, false},
      {"JFIF source, EXIF kept", true, 0x10002, true},
      {"EXIF-only source, default mask", false, 0x10000, false},
      {"EXIF-only source, EXIF kept", false, 0x10002, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> source =
        test::WithSegments(plain, {{kApp1, exif}}, !c.SourceHasJFIF);
    ASSERT_EQ(test::ReadCoefficients(source).HasJFIF, c.SourceHasJFIF);
    TPair pair(source);
    const test::TDecodedJPEG written = pair.Written(c.Mask);
    // In free mode a kept EXIF block replaces the encoder's JFIF header, and without it the JFIF
    // header is written. Lossless mode differs; see the next test but one.
    EXPECT_EQ(written.HasJFIF, !c.KeepsExif);
    const std::vector<TMarkerSegment> kept = Segments(written);
    // Segments drops JFIF APP0, so a kept EXIF block must be the only segment left. Without bit 1
    // nothing at all may remain.
    ASSERT_EQ(kept.size(), c.KeepsExif ? 1u : 0u);
    if (!c.KeepsExif) continue;
    // The kept block describes the result, not the camera's original picture.
    const std::vector<TExifProperty> texts = ExifDisplayTexts(kept[0].Data);
    // Entries 0 and 1 carry the written width and height (48 and 32, not 4000 x 3000). Entry 15
    // carries the maker text unchanged.
    EXPECT_EQ(texts[0].Value, "48");
    EXPECT_EQ(texts[1].Value, "32");
    EXPECT_EQ(texts[15].Value, "Camera");
  }
}

// Counts segments of one marker code whose data starts with `prefix`. The prefix may hold a NUL
// byte, since string_view compares by length.
int CountSegments(const test::TDecodedJPEG& file, int code, std::string_view prefix) {
  int count = 0;
  for (const test::TDecodedMarker& m : file.Markers) {
    if (m.Code == code && std::string_view(m.Data).starts_with(prefix)) ++count;
  }
  return count;
}

// With every APPn kept, a source's JFIF and Adobe segments, which describe how its own data is
// coded, are never copied: the result carries exactly the ones that describe it as written.
TEST(MarkerRoundTrip, SegmentsThatDescribeTheCodingDescribeTheResult) {
  constexpr int kApp0 = 0xE0, kApp14 = 0xEE;
  // The length 5 puts the trailing NUL into the prefix. string_view("JFIF\0") alone would stop at
  // the NUL and match four bytes.
  const std::string_view jfif("JFIF\0", 5);
  struct TCase {
    const char* Name;
    test::TReferenceColor Color;
    std::uint8_t Mode;
    int JFIF, Adobe;  // segments of each kind in the result
  };
  // RGB and CMYK sources written losslessly keep an Adobe header and get no JFIF header. Every
  // free-mode result, and every YCbCr result in any mode, gets JFIF instead.
  const TCase cases[] = {
      {"RGB-coded source, free", test::TReferenceColor::RGB, kModeFree, 1, 0},
      {"RGB-coded source, lossless", test::TReferenceColor::RGB, kModeLossless, 0, 1},
      {"CMYK source, free", test::TReferenceColor::CMYK, kModeFree, 1, 0},
      {"CMYK source, lossless", test::TReferenceColor::CMYK, kModeLossless, 0, 1},
      {"JFIF source, free", test::TReferenceColor::YCbCr, kModeFree, 1, 0},
      {"JFIF source, original", test::TReferenceColor::YCbCr, kModeOriginal, 1, 0},
      {"JFIF source, lossless", test::TReferenceColor::YCbCr, kModeLossless, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> bytes = test::MakeJPEG(48, 32, 1, 1, false, c.Color);
    const test::TDecodedJPEG source = test::ReadCoefficients(bytes);
    // Each source has exactly one coding header, so the counts in the result show whether it was
    // copied or written anew.
    ASSERT_EQ(CountSegments(source, kApp0, jfif) + CountSegments(source, kApp14, "Adobe"), 1);
    TPair pair(bytes);
    // 150 differs from the source's density, so a copied source header would fail the density
    // check below.
    pair.Result.XDensity = pair.Result.YDensity = 150;
    // 0x1FFFF sets every keep bit from 0 to 16, APP0 and APP14 included. Those headers must still
    // not be copied.
    const test::TDecodedJPEG written = pair.Written(0x1FFFF, "", c.Mode);
    EXPECT_EQ(CountSegments(written, kApp0, jfif), c.JFIF);
    EXPECT_EQ(CountSegments(written, kApp14, "Adobe"), c.Adobe);
    if (c.JFIF == 1) {
      EXPECT_EQ(written.XDensity, 150);  // the result's header, not the source's
    }
    // The result shows the colours of the source (libjpeg follows the segments it finds).
    TJPEGImage result;
    // The written bytes are decoded afresh in a separate image, so the result is judged only by
    // what its own segments say.
    result.LoadFromBytes(pair.Result.Data()->Bytes);
    EXPECT_LT(test::MeanDifference(pair.Source.Bitmap(), *result.Decode()), 4.0);
  }
}

TEST(MarkerRoundTrip, LosslessModeWritesJFIFBesideAKeptExifBlock) {
  const std::vector<std::uint8_t> source = test::WithSegments(
      test::MakeJPEG(48, 32), {{kApp1, test::MakeExifText({1, 2, 72, 72, 48, 32, ""})}}, true);
  TPair pair(source);
  // Lossless mode with bit 1 writes the JFIF header and the EXIF APP1 block together. Free mode
  // would drop the JFIF header.
  const test::TDecodedJPEG written = pair.Written(0x10002, "", kModeLossless);
  EXPECT_TRUE(written.HasJFIF);
  ASSERT_EQ(Segments(written).size(), 1u);
  EXPECT_EQ(Segments(written)[0].Code, kApp1);
}

TEST(MarkerRoundTrip, CommentsFollowBit16AndTheOwnCommentIsAlwaysWritten) {
  const std::vector<std::uint8_t> source =
      test::WithSegments(test::MakeJPEG(48, 32), {{kComment, "one"}, {kComment, "two"}}, false);
  struct TCase {
    const char* Name;
    std::int32_t Mask;
    const char* Own;
    std::vector<TMarkerSegment> Expected;
  };
  // Bit 16 appends the source's comments after the own comment, joined by "\r\n", in a single COM
  // segment. The own comment is written whatever the mask says. With neither, no COM segment is
  // written.
  const TCase cases[] = {
      {"own and kept", 0x10000, "mine", {{kComment, "mine\r\none\r\ntwo"}}},
      {"kept only", 0x10000, "", {{kComment, "one\r\ntwo"}}},
      {"own only, bit 16 clear", 0, "mine", {{kComment, "mine"}}},
      {"nothing", 0, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPair pair(source);
    // The source's COM texts are collected under index 16, joined by "\r\n", a separator different
    // from the APP2 one.
    EXPECT_EQ(pair.Source.MarkerTexts[16], "one\r\ntwo");
    EXPECT_EQ(Segments(pair.Written(c.Mask, c.Own)), c.Expected);
  }
}

TEST(MarkerRoundTrip, LongKeptCommentsContinueInFurtherSegments) {
  // Joined, the two comments take 40000 + 2 + 40000 = 80002 bytes. That is more than 65533, the
  // most one segment holds (a 16-bit length that counts its own 2 bytes), so two segments are
  // needed.
  const std::string first(40000, 'a'), second(40000, 'b');
  const std::vector<std::uint8_t> source =
      test::WithSegments(test::MakeJPEG(16, 16), {{kComment, first}, {kComment, second}}, false);
  TPair pair(source);
  const std::vector<TMarkerSegment> written = Segments(pair.Written(0x10000));
  std::string joined;
  for (const TMarkerSegment& s : written) {
    EXPECT_EQ(s.Code, kComment);
    EXPECT_LE(s.Data.size(), 65533u);
    joined += s.Data;
  }
  EXPECT_EQ(written.size(), 2u);
  // The continuation segments concatenate back to the exact joined text, so splitting adds or
  // loses no bytes.
  EXPECT_EQ(joined, first + "\r\n" + second);
}

TEST(MarkerRoundTrip, ABitmapSourceWithoutOwnCommentGetsNoSegments) {
  TJPEGImage image;
  // The picture is assigned from decoded pixels, so it has no source segments for any keep bit to
  // choose from.
  image.Assign(test::DecodePixels(test::MakeJPEG(35, 39)));
  image.KeepJPEGDataMask = 0x1FFFF;
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  const test::TDecodedJPEG written = test::ReadCoefficients(image.Data()->Bytes);
  EXPECT_TRUE(Segments(written).empty());
  EXPECT_TRUE(written.HasJFIF);
}

TEST(ExifRoundTrip, WrittenOrientationFollowsAutoRotationAndUserTurns) {
  struct TCase {
    const char* Name;
    int SourceOrientation;
    bool AutoRotate;
    int UserRotation;  // 0 none, 1 clockwise
    int Expected;
    int Width, Height;  // of the written picture
  };
  // With auto-rotation the pixels are turned (32 x 48) and orientation 1 is written. Left as it
  // is, the stored size and orientation 6 stay. A user turn on top also leads to orientation 1 at
  // 48 x 32.
  const TCase cases[] = {
      {"orientation 6, auto-rotated", 6, true, 0, 1, 32, 48},
      {"orientation 6, left as it is", 6, false, 0, 6, 48, 32},
      {"orientation 6, turned by the user", 6, false, 1, 1, 48, 32},
      {"upright, turned by the user", 1, true, 1, 1, 48, 32},
      {"orientation 3, left as it is", 3, false, 0, 3, 48, 32},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> source = test::WithSegments(
        test::MakeJPEG(48, 32, 1, 1),
        {{kApp1, test::MakeExifText({c.SourceOrientation, 2, 72, 72, 48, 32, ""})}}, false);
    TPair pair(source, c.AutoRotate);
    if (c.UserRotation != 0)
      pair.Result.Modifications.AddModifier(kModRotate, c.UserRotation, 0, 0, true, false);
    // Bit 1 keeps the EXIF block, so the written file has an orientation field to read back.
    const test::TDecodedJPEG written = pair.Written(0x10002);
    EXPECT_EQ(written.Width, c.Width);
    EXPECT_EQ(written.Height, c.Height);
    EXPECT_EQ(WrittenOrientation(written), c.Expected);
  }
}

// Whatever is turned on the way (auto-rotation, or none), a viewer that follows the written
// orientation shows the result as it showed the source: every orientation, with auto-rotation
// on and off, in each compression mode.
TEST(ExifRoundTrip, ResultsLookLikeTheSourceInAViewer) {
  const std::vector<std::uint8_t> plain = test::MakeJPEG(48, 32, 1, 1);  // whole MCUs
  // The stored pixels, with no orientation applied; the expected picture is built from them.
  const TBitmap stored = test::DecodePixels(plain);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::vector<std::uint8_t> source = test::WithSegments(
        plain, {{kApp1, test::MakeExifText({orientation, 2, 72, 72, 48, 32, ""})}}, false);
    // What a viewer shows of the source under its orientation, the reference for every combination
    // below.
    const TBitmap expected = test::ShownByViewer(stored, orientation);
    for (const bool autoRotate : {false, true}) {
      for (const std::uint8_t mode : {kModeFree, kModeOriginal, kModeLossless}) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", auto-rotation "
                                        << autoRotate << ", mode " << int{mode});
        TPair pair(source, autoRotate);
        // High quality keeps the coding loss small beside the 2.0 mean-difference bound.
        pair.Result.Base.LumQuality = pair.Result.Base.ChromQuality = 95;
        const test::TDecodedJPEG written = pair.Written(0x10002, "", mode);
        // The result is shown the way a viewer would show it, under the orientation it was written
        // with.
        const TBitmap shown = test::ShownByViewer(test::DecodePixels(pair.Result.Data()->Bytes),
                                                  WrittenOrientation(written));
        ASSERT_EQ(shown.Width(), expected.Width());
        ASSERT_EQ(shown.Height(), expected.Height());
        EXPECT_LT(test::MeanDifference(shown, expected), 2.0);
      }
    }
  }
}

TEST(ExifRoundTrip, RealPhotographWithOrientation6OpensUprightAndIsWrittenUpright) {
  TPair pair(test::ReadFileBytes(test::TestDataFile("kite_orient6_640x400.jpg")));
  // Auto-rotation is on by default in TPair, so the 640 x 400 stored picture opens 400 wide and
  // reports itself as upright.
  EXPECT_EQ(pair.Source.Bitmap().Width(), 400);
  EXPECT_EQ(pair.Source.ExifOrientation, TExifOrientation::Upright);
  EXPECT_EQ(pair.Source.MarkerTexts[16].empty(), false);  // its comment was collected
  const test::TDecodedJPEG written = pair.Written(0x10002);
  EXPECT_EQ(written.Width, 400);
  EXPECT_EQ(written.Height, 640);
  // The pixels are written turned, 400 x 640, and the EXIF block says upright, so no viewer turns
  // them again.
  EXPECT_EQ(WrittenOrientation(written), 1);
}

}  // namespace
}  // namespace qvl
