// The readers of our own through the shared picture loader, on real files: Photoshop documents
// written by ImageMagick's convert (RGB, grey, indexed and CMYK; 8 and 16 bits; with and
// without transparency; raw and PackBits), Paint Shop Pro and Autodesk Animator files written
// from their documented layouts. Pixels are compared with the source's own; misnamed files load
// by content; sizes beyond the format's limits or the budget are refused before allocating;
// truncated and bit-flipped copies fail with a message and never crash.
#include "engine/PictureReaders.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <random>

#include "engine/ColourMatch.h"
#include "engine/PictureLimits.h"
#include "engine/PictureLoader.h"
#include "support/ColourProfiles.h"
#include "support/LoadMessage.h"
#include "support/OwnReaderFiles.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;
using test::LoadMessage;

constexpr int kWidth = 35, kHeight = 39;

// GraphicsMagick must be set up once before any test thread uses the loader, as main() does.
class TReadersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializePictureReaders(nullptr); }
};
// The pointer is kept only so that the registration runs during static initialisation, before
// main(); Google Test owns the environment and calls its SetUp before the first test.
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new TReadersEnvironment);

// Refusal messages put the path between double quotes, so expected messages are built with this.
std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Every opacity from clear to opaque, in a pattern.
TBytes AlphaPattern(int width, int height) {
  TBytes alpha;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      alpha.push_back(static_cast<std::uint8_t>((x * 29 + y * 7) % 256));
  alpha[0] = 0;
  alpha[1] = 255;
  return alpha;
}

// The bitmap with each pixel's green in all three channels.
TBitmap GreyOf(const TBitmap& bitmap) {
  TBitmap grey = bitmap.Clone();
  for (int y = 0; y < grey.Height(); ++y) {
    std::uint8_t* row = grey.ScanLine(y);
    // Red and blue take the middle byte of each three-byte pixel, so a grey source matches what a
    // grey document reads back as.
    for (int x = 0; x < grey.Width(); ++x) row[3 * x] = row[3 * x + 2] = row[3 * x + 1];
  }
  return grey;
}

void ConvertTo(const fs::path& path, const TBitmap& bitmap, const TBytes& alpha,
               const std::vector<std::string>& options) {
  // A fatal assertion here returns only from this helper, not from the calling test. The test then
  // goes on and fails at its own check on the loaded message.
  ASSERT_TRUE(test::WriteWithConvert(path, bitmap, alpha, options))
      << "convert could not write " << path;
}

// One load's outcome: the picture and source details filled by the loader, and the error text,
// which stays empty when loading succeeds.
struct TLoaded {
  TJPEGImage Picture;
  TSourceInfo Info;
  std::string Message;
};

// Only EQvlError is turned into a message. Any other exception escapes and fails the test. The
// result is returned through a unique_ptr, so the struct is never copied or moved.
std::unique_ptr<TLoaded> Load(const fs::path& path) {
  auto loaded = std::make_unique<TLoaded>();
  try {
    LoadPicture(loaded->Picture, path, true, loaded->Info, 0, 0);
  } catch (const EQvlError& error) {
    loaded->Message = error.what();
  }
  return loaded;
}

void ExpectPixels(const TBitmap& loaded, const TBitmap& expected, int tolerance) {
  // Sizes are asserted first so that MaxDifference only ever compares bitmaps of equal dimensions.
  ASSERT_EQ(loaded.Width(), expected.Width());
  ASSERT_EQ(loaded.Height(), expected.Height());
  EXPECT_LE(test::MaxDifference(loaded, expected), tolerance);
}

// --- Photoshop ------------------------------------------------------------------------------

TEST(PSDReader, DocumentsOfConvertGiveTheSourcePixels) {
  // Each case below is written by convert to the same path, overwriting the previous one. The
  // expected pixels are the source itself, or the source laid over white when the case has alpha.
  const TBitmap photo = test::MakePhotoLike(kWidth, kHeight, 3);
  const TBitmap grey = GreyOf(photo);
  const TBitmap fewColours = test::MakeCheckerboard(kWidth, kHeight, 4, 0x2060A0, 0xE0C040);
  const TBytes alpha = AlphaPattern(kWidth, kHeight);
  const TBytes none;
  const struct {
    const char* Name;
    const TBitmap& Source;
    const TBytes& Alpha;
    std::vector<std::string> Options;
    int BitsPerPixel;
    int Tolerance;  // convert's own rounding (CMYK: its conversion there and ours back)
  } cases[] = {
      {"RGB, 8 bits, PackBits", photo, none, {"-depth", "8"}, 24, 0},
      {"RGB, 8 bits, raw", photo, none, {"-depth", "8", "-compress", "none"}, 24, 0},
      {"RGB, 16 bits", photo, none, {"-depth", "16"}, 48, 0},
      {"RGB, 8 bits, with alpha", photo, alpha, {"-depth", "8"}, 32, 1},
      {"RGB, 16 bits, with alpha, raw", photo, alpha, {"-depth", "16", "-compress", "none"}, 64, 1},
      {"grey, 8 bits", grey, none, {"-colorspace", "gray", "-depth", "8"}, 8, 1},
      {"grey, 16 bits, with alpha", grey, alpha, {"-colorspace", "gray", "-depth", "16"}, 32, 1},
      {"indexed", fewColours, none, {"-type", "Palette", "-depth", "8"}, 8, 0},
      {"CMYK, 8 bits", photo, none, {"-colorspace", "CMYK", "-depth", "8"}, 32, 2},
      {"CMYK, 16 bits", photo, none, {"-colorspace", "CMYK", "-depth", "16"}, 64, 1},
      {"CMYK, 8 bits, with alpha", photo, alpha, {"-colorspace", "CMYK", "-depth", "8"}, 40, 2},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The file has the .psd extension, so the reader is chosen by name and ReadByContent must stay
    // false.
    const fs::path path = dir.Path() / "document.psd";
    ConvertTo(path, c.Source, c.Alpha, c.Options);
    const auto loaded = Load(path);
    ASSERT_EQ(loaded->Message, "");
    EXPECT_EQ(loaded->Info.FormatNumber, kFormatPSD);
    EXPECT_EQ(loaded->Info.FormatDescription, "Adobe Photoshop document");
    EXPECT_EQ(loaded->Info.BitsPerPixel, c.BitsPerPixel);
    EXPECT_FALSE(loaded->Info.ReadByContent);
    EXPECT_EQ(loaded->Info.Width, kWidth);
    ExpectPixels(loaded->Picture.Bitmap(),
                 c.Alpha.empty() ? c.Source.Clone() : test::OverWhite(c.Source, c.Alpha),
                 c.Tolerance);
  }
}

// Photoshop stores a transparent composite already laid over white; laying it over white again
// would lighten every part that is not opaque.
TEST(PSDReader, ACompositeAlreadyLaidOverWhiteStaysAsItIs) {
  const TBytes alpha = AlphaPattern(kWidth, kHeight);
  // The source is already matted, and the same alpha is written alongside it. Tolerance 0 then
  // shows that the reader does not lay the composite over white a second time.
  const TBitmap matted = test::OverWhite(test::MakePhotoLike(kWidth, kHeight, 5), alpha);
  test::TempDir dir;
  const fs::path path = dir.Path() / "matted.psd";
  ConvertTo(path, matted, alpha, {"-depth", "8"});
  const auto loaded = Load(path);
  ASSERT_EQ(loaded->Message, "");
  ExpectPixels(loaded->Picture.Bitmap(), matted, 0);
}

TEST(PSDReader, ColourProfilesOfTheDocument) {
  test::TempDir dir;
  const fs::path swapped = dir.Path() / "swapped.icc";
  const std::string swappedProfile = test::SwappedInkCMYKProfile();
  test::WriteFileBytes(swapped, TBytes(swappedProfile.begin(), swappedProfile.end()));
  const fs::path wide = dir.Path() / "wide.icc";
  const std::string wideProfile = test::WideRGBProfile();
  test::WriteFileBytes(wide, TBytes(wideProfile.begin(), wideProfile.end()));
  // Colours use the layout 0x00BBGGRR. Here blue and green are 0xFF and red is 0, which is cyan;
  // 0x00FF00FF further down is magenta.
  const TBitmap cyan = test::MakeFlat(16, 16, 0x00FFFF00);

  // Cyan ink: by formula it gives cyan; the swapped-ink profile makes it magenta.
  const fs::path plain = dir.Path() / "plain.psd";
  ConvertTo(plain, cyan, {}, {"-colorspace", "CMYK"});
  const fs::path profiled = dir.Path() / "profiled.psd";
  ConvertTo(profiled, cyan, {}, {"-colorspace", "CMYK", "-profile", swapped.string()});
  // The same document with a profile that lcms2 refuses: by formula, with a message.
  TBytes bytes = test::ReadFileBytes(profiled);
  const std::array<std::uint8_t, 6> resource = {'8', 'B', 'I', 'M', 0x04, 0x0F};  // 1039
  // The search finds the first resource block signature that is followed by this identifier, and
  // patches only that one.
  const auto at = std::search(bytes.begin(), bytes.end(), resource.begin(), resource.end());
  ASSERT_NE(at, bytes.end()) << "the profile is not in the document's resources";
  // After the identifier: an empty name (two bytes), the length, then the profile.
  std::fill(at + 12, at + 12 + static_cast<std::ptrdiff_t>(swappedProfile.size()), 'x');
  const fs::path refused = dir.Path() / "refused.psd";
  test::WriteFileBytes(refused, bytes);
  const struct {
    const char* Name;
    fs::path Path;
    std::uint32_t Colour;  // 0x00BBGGRR
    std::size_t Messages;
  } cases[] = {
      {"no profile", plain, 0x00FFFF00, 0},
      {"through the profile", profiled, 0x00FF00FF, 0},
      {"a profile lcms2 refuses", refused, 0x00FFFF00, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto loaded = Load(c.Path);
    ASSERT_EQ(loaded->Message, "");
    // A tolerance of 8 allows for rounding in the CMYK-to-RGB conversion, by formula or through
    // lcms2.
    ExpectPixels(loaded->Picture.Bitmap(), test::MakeFlat(16, 16, c.Colour), 8);
    EXPECT_EQ(loaded->Picture.ColourMessages.size(), c.Messages);
    // A CMYK profile describes no RGB pixels: it never travels with them.
    EXPECT_EQ(ICCProfileFromMarkers(loaded->Picture.MarkerTexts), "");
  }

  // An RGB document's profile travels with its pixels, as a JPEG's would.
  const fs::path rgb = dir.Path() / "rgb.psd";
  ConvertTo(rgb, test::MakePhotoLike(kWidth, kHeight, 2), {}, {"-profile", wide.string()});
  const auto loaded = Load(rgb);
  ASSERT_EQ(loaded->Message, "");
  // convert rewrites the profile's header (its date and identity); the rest is the profile.
  constexpr std::size_t kICCHeaderBytes = 128;
  const std::string travelled = ICCProfileFromMarkers(loaded->Picture.MarkerTexts);
  // The sizes must match exactly. Only the bytes after the 128-byte header are compared, because
  // convert rewrites the header.
  ASSERT_EQ(travelled.size(), wideProfile.size());
  EXPECT_EQ(travelled.substr(kICCHeaderBytes), wideProfile.substr(kICCHeaderBytes));
}

// --- Paint Shop Pro and Autodesk Animator ---------------------------------------------------

TEST(PSPReader, CompositeImagesGiveTheirPixels) {
  const TBitmap photo = test::MakePhotoLike(kWidth, kHeight, 4);
  const TBytes alpha = AlphaPattern(kWidth, kHeight);
  // The 8-bit pictures hold the photo's green channel as grey values or as palette indexes.
  TBitmap paletted = photo.Clone();
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = paletted.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const std::array<std::uint8_t, 3> entry = test::PSPPaletteEntry(row[3 * x + 1]);
      std::copy(entry.begin(), entry.end(), row + 3 * x);
    }
  }
  const TBitmap overWhite = test::OverWhite(photo, alpha);
  const TBitmap grey = GreyOf(photo);
  const struct {
    const char* Name;
    int Depth;
    std::uint16_t Compression;
    bool PaddedRows, Palette, Transparency, CompositeBitmaps;
    const TBitmap& Expected;
  } cases[] = {
      {"24 bits, uncompressed", 24, 0, false, false, false, false, photo},
      {"24 bits, uncompressed rows padded", 24, 0, true, false, false, false, photo},
      {"24 bits, run-length", 24, 1, false, false, false, false, photo},
      {"24 bits, LZ77", 24, 2, false, false, false, false, photo},
      {"24 bits, LZ77, transparency", 24, 2, false, false, true, false, overWhite},
      {"24 bits, run-length, transparency, composite channels", 24, 1, false, false, true, true,
       overWhite},
      {"8 bits, grey", 8, 1, false, false, false, false, grey},
      {"8 bits, palette", 8, 2, true, true, false, false, paletted},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = dir.Path() / "picture.pspimage";
    test::TPSPOptions options;
    options.Depth = c.Depth;
    options.Compression = c.Compression;
    options.PaddedRows = c.PaddedRows;
    options.Palette = c.Palette;
    // Alpha is passed only in the transparency cases. Those cases expect the photo laid over
    // white; all others expect exact pixels.
    if (c.Transparency) options.Alpha = alpha;
    options.CompositeBitmaps = c.CompositeBitmaps;
    test::WriteFileBytes(path, test::PSPFile(photo, options));
    const auto loaded = Load(path);
    ASSERT_EQ(loaded->Message, "");
    EXPECT_EQ(loaded->Info.FormatNumber, kFormatPSP);
    EXPECT_EQ(loaded->Info.FormatDescription, "Paint Shop Pro image");
    EXPECT_EQ(loaded->Info.BitsPerPixel, c.Depth);
    ExpectPixels(loaded->Picture.Bitmap(), c.Expected, 0);
  }
}

TEST(AutodeskReader, CelAndPicPicturesGiveTheirPixels) {
  test::TempDir dir;
  // Each palette kind is tried under a lower-case .cel name and an upper-case .PIC name, so
  // extension matching is checked in both cases.
  for (const bool sixBit : {true, false}) {
    for (const char* name : {"frame.cel", "FRAME.PIC"}) {
      SCOPED_TRACE(std::string(name) + (sixBit ? ", 6-bit palette" : ", 8-bit palette"));
      const test::TAutodeskPicture picture = test::AutodeskPicture(kWidth, kHeight, sixBit);
      const fs::path path = dir.Path() / name;
      test::WriteFileBytes(path, picture.File);
      const auto loaded = Load(path);
      ASSERT_EQ(loaded->Message, "");
      EXPECT_EQ(loaded->Info.FormatNumber, kFormatAutodesk);
      EXPECT_EQ(loaded->Info.FormatDescription, "Autodesk Animator picture");
      EXPECT_EQ(loaded->Info.BitsPerPixel, 8);
      ExpectPixels(loaded->Picture.Bitmap(), picture.Expected, 0);
    }
  }
}

// --- All three --------------------------------------------------------------------------------

struct TSample {
  // Name is used in traces; Format is the FormatNumber a load must report.
  const char* Name;
  TBytes Bytes;
  std::int32_t Format;
};

// One file of each reader, coded in each way the reader knows.
std::vector<TSample> Samples(const fs::path& folder) {
  const TBitmap photo = test::MakePhotoLike(kWidth, kHeight, 6);
  const TBytes alpha = AlphaPattern(kWidth, kHeight);
  std::vector<TSample> samples;
  const fs::path psd = folder / "sample.psd";
  // The same sample.psd is rewritten three times. Each version's bytes are read straight after it
  // is written, so later writes do not affect earlier samples.
  ConvertTo(psd, photo, alpha, {"-depth", "8"});
  samples.push_back({"PSD, PackBits, alpha", test::ReadFileBytes(psd), kFormatPSD});
  ConvertTo(psd, photo, {}, {"-depth", "16", "-compress", "none"});
  samples.push_back({"PSD, raw, 16 bits", test::ReadFileBytes(psd), kFormatPSD});
  ConvertTo(psd, photo, {}, {"-colorspace", "CMYK"});
  samples.push_back({"PSD, CMYK", test::ReadFileBytes(psd), kFormatPSD});
  samples.push_back({"PSP, run-length, transparency",
                     test::PSPFile(photo, {24, 1, false, false, alpha}), kFormatPSP});
  samples.push_back({"PSP, LZ77", test::PSPFile(photo, {24, 2, false, false, {}}), kFormatPSP});
  samples.push_back({"PSP, palette", test::PSPFile(photo, {8, 0, true, true, {}}), kFormatPSP});
  samples.push_back(
      {"Autodesk", test::AutodeskPicture(kWidth, kHeight, true).File, kFormatAutodesk});
  return samples;
}

// Any format other than PSD or PSP gets .cel.
const char* ExtensionOf(std::int32_t format) {
  return format == kFormatPSD ? ".psd" : format == kFormatPSP ? ".psp" : ".cel";
}

TEST(OwnReaders, MisnamedFilesLoadByTheirContent) {
  test::TempDir dir;
  for (const TSample& sample : Samples(dir.Path())) {
    // A copy with the right extension is loaded first. Its bitmap is the reference for every
    // misnamed copy.
    const fs::path right = dir.Path() / (std::string("right") + ExtensionOf(sample.Format));
    test::WriteFileBytes(right, sample.Bytes);
    const auto expected = Load(right);
    ASSERT_EQ(expected->Message, "");
    for (const char* name : {"picture.jpg", "picture.png", "picture.dat", "picture"}) {
      SCOPED_TRACE(std::string(sample.Name) + " named " + name);
      const fs::path path = dir.Path() / name;
      test::WriteFileBytes(path, sample.Bytes);
      const auto loaded = Load(path);
      ASSERT_EQ(loaded->Message, "");
      EXPECT_TRUE(loaded->Info.ReadByContent);
      EXPECT_EQ(loaded->Info.FormatNumber, sample.Format);
      // The misnamed copies must decode to exactly the same bitmap as the reference, not just a
      // close one.
      EXPECT_TRUE(loaded->Picture.Bitmap() == expected->Picture.Bitmap());
      // The copy is removed so that each misnamed file stands alone in the folder.
      fs::remove(path);
    }
  }
}

TEST(OwnReaders, TruncatedCopiesFailWithAMessage) {
  test::TempDir dir;
  for (const TSample& sample : Samples(dir.Path())) {
    const std::size_t size = sample.Bytes.size();
    // Cut points range from an empty file through three short header prefixes to fractions of the
    // file, and finally to the whole file less its last byte.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, std::size_t{40},
                                  size / 8, size / 4, size / 2, size * 3 / 4, size - 1}) {
      SCOPED_TRACE(std::string(sample.Name) + " cut at " + std::to_string(cut));
      const fs::path path = dir.Path() / (std::string("cut") + ExtensionOf(sample.Format));
      test::WriteFileBytes(path, test::Truncated(sample.Bytes, cut));
      TJPEGImage picture;
      const std::string message = LoadMessage(path, picture);
      // An empty file only needs some message; its wording is not checked.
      if (cut == 0) {
        EXPECT_NE(message, "");
        continue;
      }
      EXPECT_NE(message.find(Quoted(path) + " is truncated or damaged"), std::string::npos)
          << message;
      // A refused load leaves no partial picture behind.
      EXPECT_TRUE(picture.Bitmap().Empty());
    }
  }
}

TEST(OwnReaders, BitFlippedCopiesLoadOrFailWithAMessage) {
  test::TempDir dir;
  // A fixed seed makes the damaged copies the same on every run, so any failure can be reproduced.
  std::mt19937 random(32);
  for (const TSample& sample : Samples(dir.Path())) {
    int loaded = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
      // Every other copy has its flips in the first 200 bytes, where the headers are.
      const TBytes damaged =
          test::WithFlippedBits(sample.Bytes, 1 + round % 6, random, round % 2 == 0 ? 200 : 0);
      const fs::path path = dir.Path() / (std::string("flipped") + ExtensionOf(sample.Format));
      test::WriteFileBytes(path, damaged);
      TJPEGImage picture;
      const std::string message = LoadMessage(path, picture);
      if (message.empty()) {
        ++loaded;
        // A damaged copy that still loads must yield pixels, never an empty bitmap with no
        // message.
        EXPECT_FALSE(picture.Bitmap().Empty());
      } else {
        ++refused;
        // Refusal messages must stay short, which rules out dumping raw file contents into them.
        EXPECT_LT(message.size(), 300u) << message;
      }
    }
    // The counts appear in Google Test's XML output as properties, for information only.
    RecordProperty(std::string(sample.Name) + " loaded", loaded);
    RecordProperty(std::string(sample.Name) + " refused", refused);
    // At least one of the 60 damaged copies of each sample must be refused; otherwise the flips
    // are not reaching anything the reader checks.
    EXPECT_GT(refused, 0) << sample.Name;
  }
}

// --- Limits ---------------------------------------------------------------------------------

// The header and empty sections of a Photoshop document of `channels` 8-bit RGB channels, then
// a raw composite of a few bytes.
TBytes PSDClaiming(std::uint32_t width, std::uint32_t height, bool large = false) {
  // The header is the signature, a two-byte version (2 for the large format), six reserved zero
  // bytes and a channel count of 3. Height and width follow, each as four big-endian bytes.
  TBytes bytes = {'8', 'B', 'P', 'S', 0, static_cast<std::uint8_t>(large ? 2 : 1), 0, 0, 0,
                  0,   0,   0,   0,   3};
  for (const std::uint32_t side : {height, width}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<std::uint8_t>(side >> shift));
  }
  bytes.insert(bytes.end(), {0, 8, 0, 3});              // 8 bits, RGB
  // The section lengths that follow are each four bytes, except that the large format's layer
  // section length takes eight. That makes 12 or 16 zero bytes in all.
  bytes.insert(bytes.end(), large ? 16 : 12, 0);        // no palette, resources or layers
  // A compression code of 0 is followed by only six bytes of pixel data, far short of what the
  // declared size needs. A reader that allocated before checking would be caught by the memory
  // check.
  bytes.insert(bytes.end(), {0, 0, 1, 2, 3, 4, 5, 6});  // raw
  return bytes;
}

// Peak resident size, which never decreases. Its growth across the refusals bounds what they
// allocated.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes, so dividing by 1024 gives megabytes.
  return usage.ru_maxrss / 1024;
}

TEST(OwnReaders, DeclaredSizesBeyondTheLimitsAreRefusedBeforeAllocating) {
  const TBitmap small = test::MakePhotoLike(8, 8, 1);
  TBytes psp = test::PSPFile(small, {24, 0, false, false, {}});
  // The full composite's attributes: width and height after the second attribute chunk's size.
  const std::array<std::uint8_t, 8> eightByEight = {8, 0, 0, 0, 8, 0, 0, 0};
  // The search starts 100 bytes in, so an earlier matching pair of sizes is left alone and only
  // the composite's is patched.
  const auto sizes =
      std::search(psp.begin() + 100, psp.end(), eightByEight.begin(), eightByEight.end());
  ASSERT_NE(sizes, psp.end());
  // Each side is written as four little-endian bytes: 0x0186A0 is 100000.
  const std::array<std::uint8_t, 8> huge = {0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0};  // 100000
  std::copy(huge.begin(), huge.end(), sizes);
  // The largest sides that 16-bit fields can declare, with a palette of zero bytes.
  const TBytes cel = test::AutodeskFile(65535, 65535, TBytes(768, 0), {});

  test::TempDir dir;
  const struct {
    const char* Name;
    TBytes Bytes;
    std::string Refusal;  // after the quoted path
  } cases[] = {
      {"huge.psd", PSDClaiming(30000, 30000),
       " is too large: 30000 x 30000 pixels need 5150 MB (the limit is 1024 MB)"},
      {"beyond.psd", PSDClaiming(30001, 20),
       " declares 30001 x 20 pixels (the format allows 1 to 30000)"},
      {"huge.psb", PSDClaiming(300000, 300000, true),
       " is too large: 300000 x 300000 pixels need 514985 MB (the limit is 1024 MB)"},
      {"huge psb named .dat", PSDClaiming(300000, 300000, true),
       " is too large: 300000 x 300000 pixels need 514985 MB (the limit is 1024 MB)"},
      {"huge.psp", psp,
       " is too large: 100000 x 100000 pixels need 76294 MB (the limit is 1024 MB)"},
      {"huge.cel", cel, " is too large: 65535 x 65535 pixels need 12288 MB (the limit is 1024 MB)"},
  };
  const long peakBefore = PeakMegabytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = dir.Path() / c.Name;
    test::WriteFileBytes(path, c.Bytes);
    TJPEGImage picture;
    const auto start = std::chrono::steady_clock::now();
    const std::string message = LoadMessage(path, picture);
    // Messages for exceeding the budget open with "The picture ". Messages for a size the
    // Photoshop format itself rejects open with "The Photoshop file ".
    const std::string subject =
        c.Refusal.find("too large") != std::string::npos ? "The picture " : "The Photoshop file ";
    EXPECT_EQ(message, subject + Quoted(path) + c.Refusal);
    // A refusal must come from the header alone, well within two seconds, with no pixels decoded.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(picture.Bitmap().Empty());
  }
  // Across all six refusals, peak memory may grow by less than 200 MB, far below any of the
  // declared sizes.
  EXPECT_LT(PeakMegabytes() - peakBefore, 200);

  // The budget is the picture's setting: 1 MB refuses what 8 MB takes.
  const TBitmap photo = test::MakePhotoLike(500, 400, 2);
  const fs::path psd = dir.Path() / "photo.psd";
  ConvertTo(psd, photo, {}, {});
  const fs::path pspPath = dir.Path() / "photo.psp";
  test::WriteFileBytes(pspPath, test::PSPFile(photo, {24, 2, false, false, {}}));
  for (const fs::path& path : {psd, pspPath}) {
    SCOPED_TRACE(path.filename().string());
    TJPEGImage picture;
    // MaxPictureBytes sets the budget for each picture. At 1 MB the picture is refused, and at 8
    // MB the same file loads without a message.
    picture.MaxPictureBytes = kBytesPerMegabyte;
    // Its file alone may be beyond the budget already; either refusal names the limit.
    EXPECT_NE(LoadMessage(path, picture).find(" (the limit is 1 MB)"), std::string::npos);
    TJPEGImage larger;
    larger.MaxPictureBytes = 8 * kBytesPerMegabyte;
    EXPECT_EQ(LoadMessage(path, larger), "");
  }
}

TEST(OwnReaders, TheLoaderReadsTheirExtensions) {
  // Extensions are listed without a leading dot and in lower case, as they are looked up here.
  const std::vector<std::string> extensions = PictureFileExtensions();
  for (const char* extension : {"psd", "psb", "psp", "pspimage", "cel", "pic"}) {
    SCOPED_TRACE(extension);
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), extension), extensions.end());
  }
}

}  // namespace
}  // namespace qvl
