// The mark of a batch result: where it goes in a JPEG (after SOI and a JFIF header), that a file
// with it decodes to the same pixels and tables, that it is found only where this program puts
// it, that its digest tells profiles apart, and that a source's mark never travels into a
// result's kept segments.
#include "metadata/ResultMark.h"

#include <gtest/gtest.h>

#include "metadata/Markers.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

const std::string kDigest = ResultMarkDigest("[ Quenvale ]\r\nVersion=7\r\n", "TargetQuality=0\n");

std::string MarkData(const std::string& digest) {
  return std::string("Quenvale\0\x01", 10) + digest;
}

TEST(ResultMarkTest, DigestsTellProfilesAndSettingsApart) {
  EXPECT_EQ(kDigest.size(), kResultDigestSize);
  EXPECT_EQ(ResultMarkDigest("[ Quenvale ]\r\nVersion=7\r\n", "TargetQuality=0\n"), kDigest);
  EXPECT_NE(ResultMarkDigest("[ Quenvale ]\r\nVersion=7\r\n", "TargetQuality=80\n"), kDigest);
  EXPECT_NE(ResultMarkDigest("[ Quenvale ]\r\nVersion=7\n", "TargetQuality=0\n"), kDigest);
  // The two parts cannot be shifted into each other.
  EXPECT_NE(ResultMarkDigest("ab", "c"), ResultMarkDigest("a", "bc"));
}

TEST(ResultMarkTest, MarkGoesAfterTheJFIFHeaderAndChangesNoPixelOrTable) {
  const std::vector<std::uint8_t> plain = test::MakeJPEG(41, 35);
  ASSERT_EQ(plain[2], 0xFF);
  ASSERT_EQ(plain[3], 0xE0);  // libjpeg writes a JFIF header first
  std::vector<std::uint8_t> marked = plain;
  AddResultMark(marked, kDigest);
  ASSERT_EQ(marked.size(), plain.size() + 4 + 10 + kResultDigestSize);

  const test::TDecodedJPEG before = test::ReadCoefficients(plain);
  const test::TDecodedJPEG after = test::ReadCoefficients(marked);
  ASSERT_EQ(after.Markers.size(), before.Markers.size() + 1);
  EXPECT_EQ(after.Markers[0].Code, before.Markers[0].Code);  // JFIF stays first
  EXPECT_EQ(after.Markers[1].Code, kResultMarkCode);
  EXPECT_EQ(after.Markers[1].Data, MarkData(kDigest));
  EXPECT_EQ(after.Tables, before.Tables);
  ASSERT_EQ(after.Components.size(), before.Components.size());
  for (std::size_t c = 0; c < before.Components.size(); ++c)
    EXPECT_EQ(after.Components[c].Coefficients, before.Components[c].Coefficients);

  EXPECT_EQ(FindResultMark(marked.data(), marked.size()), kDigest);
  EXPECT_EQ(FindResultMark(plain.data(), plain.size()), std::nullopt);

  // Without a JFIF header the mark follows the start of image.
  std::vector<std::uint8_t> bare =
      test::WithSegments(plain, {{0xE1, "Exif\0\0"}}, /*dropExisting=*/true);
  AddResultMark(bare, kDigest);
  EXPECT_EQ(bare[3], kResultMarkCode);
  EXPECT_EQ(FindResultMark(bare.data(), bare.size()), kDigest);

  // What is no JPEG stays as it is.
  std::vector<std::uint8_t> text{'G', 'I', 'F', '8'};
  AddResultMark(text, kDigest);
  EXPECT_EQ(text, (std::vector<std::uint8_t>{'G', 'I', 'F', '8'}));
}

TEST(ResultMarkTest, OnlyAWholeMarkBeforeTheFrameCounts) {
  const std::vector<std::uint8_t> plain = test::MakeJPEG(16, 16);
  std::vector<std::uint8_t> marked = plain;
  AddResultMark(marked, kDigest);
  struct {
    const char* Label;
    std::vector<std::uint8_t> Bytes;
    bool Found;
  } const cases[] = {
      {"whole", marked, true},
      {"cut inside the mark", test::Truncated(marked, 20 + 20), false},
      {"another program's APP9",
       test::WithSegments(plain, {{kResultMarkCode, "Other\0" + kDigest}}, false), false},
      {"a mark with another layout",
       test::WithSegments(plain, {{kResultMarkCode, std::string("Quenvale\0\x02", 10) + kDigest}},
                          false),
       false},
      {"a mark in APP10", test::WithSegments(plain, {{0xEA, MarkData(kDigest)}}, false), false},
      {"behind an EXIF segment",
       test::WithSegments(
           plain,
           {{0xE1, "Exif\0\0" + std::string(300, 'x')}, {kResultMarkCode, MarkData(kDigest)}},
           false),
       true},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(FindResultMark(c.Bytes.data(), c.Bytes.size()).has_value(), c.Found);
  }

  test::TempDir tmp;
  test::WriteFileBytes(tmp.Path() / "marked.jpg", marked);
  EXPECT_TRUE(FileCarriesResultMark(tmp.Path() / "marked.jpg", kDigest));
  EXPECT_FALSE(FileCarriesResultMark(tmp.Path() / "marked.jpg", ResultMarkDigest("x", "")));
  EXPECT_FALSE(FileCarriesResultMark(tmp.Path() / "missing.jpg", kDigest));
}

TEST(ResultMarkTest, ASourcesMarkIsNeverKept) {
  TMarkerTexts texts;
  texts[9] = MarkData(kDigest) + kMarkerSeparator + "other APP9 data";
  const std::vector<TMarkerSegment> kept = BuildMarkerSegments(texts, -1, "");
  EXPECT_EQ(kept, (std::vector<TMarkerSegment>{{0xE9, "other APP9 data"}}));
}

}  // namespace
}  // namespace qvl
