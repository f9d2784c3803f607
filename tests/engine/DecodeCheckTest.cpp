// The full decode a result passes before it replaces its source: whole files of every coding
// pass; files cut short, cut inside a scan or with damaged entropy data fail with the reason.
#include "engine/DecodeCheck.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "support/SourceFiles.h"

namespace qvl {
namespace {

TEST(DecodeCheckTest, WholeFilesPassAndDamagedOnesFail) {
  const std::vector<std::uint8_t> baseline = test::MakeJPEG(41, 35);
  const std::vector<std::uint8_t> progressive = test::MakeProgressiveJPEG(64, 48);
  std::vector<std::uint8_t> flipped = baseline;
  // A run of bytes in the middle of the entropy-coded data, where a decoder meets bad codes.
  for (std::size_t i = flipped.size() * 3 / 4; i < flipped.size() * 3 / 4 + 8; ++i)
    flipped[i] = 0xFF ^ 0x5A;
  struct {
    const char* Label;
    std::vector<std::uint8_t> Bytes;
    bool Passes;
  } const cases[] = {
      {"baseline", baseline, true},
      {"grey", test::MakeJPEG(35, 39, 1, 1, true), true},
      {"progressive", progressive, true},
      {"cut short", test::Truncated(baseline, baseline.size() / 2), false},
      {"progressive cut inside its second scan", test::CutMidScan(progressive, 1), false},
      {"damaged entropy data", flipped, false},
      {"only the start of image", test::Truncated(baseline, 2), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    if (c.Passes) {
      EXPECT_NO_THROW(CheckDecodesWhole(c.Bytes.data(), c.Bytes.size()));
      continue;
    }
    try {
      CheckDecodesWhole(c.Bytes.data(), c.Bytes.size());
      ADD_FAILURE() << "no failure";
    } catch (const EQvlError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("The result does not decode: "))
          << error.what();
    }
  }
}

}  // namespace
}  // namespace qvl
