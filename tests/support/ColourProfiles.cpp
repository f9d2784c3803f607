/*
 * Builds ICC profiles in memory with lcms2 and returns them to tests as byte strings. It also
 * makes the JPEG APP2 segments that carry a profile, and lcms2's own conversion of one colour to
 * sRGB as a reference. Every profile maker builds an lcms2 profile handle and passes it to Saved,
 * which serialises and closes it. The CMYK maker first fills a 16-entry Lab grid through LabOf.
 * lcms2 failures show up as non-fatal test failures with empty or zero results, not as exceptions.
 */
#include "support/ColourProfiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>

namespace qvl::test {

namespace {

// The profile's bytes; closes it.
std::string Saved(cmsHPROFILE profile) {
  // Two calls: the first, with no buffer, only reports the size, and the second fills the string.
  // A null profile or a failed save leaves the string empty, which also fails the test.
  cmsUInt32Number size = 0;
  std::string bytes;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  EXPECT_FALSE(bytes.empty()) << "lcms2 could not make a test profile";
  return bytes;
}

// The Lab colour of an sRGB colour (components 0..1).
cmsCIELab LabOf(double r, double g, double b) {
  // The colour goes through lcms2's Lab v4 profile made with its default white, so the result is
  // relative to D50.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM transform =
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  const double rgb[3] = {r, g, b};
  cmsCIELab result{};
  cmsDoTransform(transform, rgb, &result, 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return result;
}

}  // namespace

std::string SRGBProfile() { return Saved(cmsCreate_sRGBProfile()); }

std::string WideRGBProfile() {
  cmsCIExyY white{};
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return Saved(profile);
}

std::string LinearGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return Saved(profile);
}

std::string SwappedInkCMYKProfile() {
  // A 2 x 2 x 2 x 2 table from CMYK (first input slowest) to Lab in 16-bit ICC encoding.
  std::vector<cmsUInt16Number> table;
  const auto encode = [](double fraction) {
    return static_cast<cmsUInt16Number>(std::clamp(fraction, 0.0, 1.0) * 65535 + 0.5);
  };
  // The loop order matches the grid: c slowest, k fastest, 16 entries of three values each. Red
  // comes from magenta and green from cyan. paper is 0 when k is 1, so every such entry is black
  // whatever the other inks are.
  for (int c = 0; c < 2; ++c)
    for (int m = 0; m < 2; ++m)
      for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 2; ++k) {
          const double paper = 1.0 - k;
          const cmsCIELab lab = LabOf((1 - m) * paper, (1 - c) * paper, (1 - y) * paper);
          // This is ICC 16-bit Lab: L 0..100 maps to 0..65535, and a and b are offset by 128 and
          // divided by 255. For example, a = 0 gives 128 / 255 * 65535 + 0.5, stored as 32896.
          table.push_back(encode(lab.L / 100));
          table.push_back(encode((lab.a + 128) / 255));
          table.push_back(encode((lab.b + 128) / 255));
        }
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  // An A-to-B table is written as input curves, the grid and output curves; identity curves here.
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table.data()));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  return Saved(profile);
}

std::vector<TMarkerSegment> ICCSegments(const std::string& profile, std::size_t chunkBytes) {
  // The count rounds up: a 130000-byte profile in 60000-byte chunks gives 3 segments, the last
  // holding 10000 bytes. An empty profile gives none.
  const std::size_t count = (profile.size() + chunkBytes - 1) / chunkBytes;
  std::vector<TMarkerSegment> segments;
  for (std::size_t i = 0; i < count; ++i) {
    // Each payload is the 12-byte identifier with its terminating zero, then the 1-based segment
    // number, then the segment count, then the chunk. 0xE2 is the APP2 marker.
    std::string data("ICC_PROFILE\0", 12);
    data += static_cast<char>(i + 1);
    data += static_cast<char>(count);
    data += profile.substr(i * chunkBytes, chunkBytes);
    segments.push_back({0xE2, data});
  }
  return segments;
}

std::array<int, 3> ReferenceSRGB(const std::string& profile, std::array<std::uint8_t, 3> rgb) {
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), profile.size());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // A grey source reads only the first byte of `rgb`; any other space is read as three 8-bit RGB
  // values. If lcms2 cannot open the profile or build the transform, the result stays 0, 0, 0 and
  // the test fails.
  const bool grey = source != nullptr && cmsGetColorSpace(source) == cmsSigGrayData;
  cmsHTRANSFORM transform = source != nullptr
                                ? cmsCreateTransform(source, grey ? TYPE_GRAY_8 : TYPE_RGB_8, srgb,
                                                     TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
                                : nullptr;
  std::array<std::uint8_t, 3> out{};
  if (transform != nullptr) cmsDoTransform(transform, rgb.data(), out.data(), 1);
  EXPECT_NE(transform, nullptr) << "lcms2 refused a test profile";
  if (transform != nullptr) cmsDeleteTransform(transform);
  if (source != nullptr) cmsCloseProfile(source);
  cmsCloseProfile(srgb);
  return {out[0], out[1], out[2]};
}

}  // namespace qvl::test
