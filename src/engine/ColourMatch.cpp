/*
 * Handles embedded ICC colour profiles. It gathers a profile from the numbered chunks in a
 * picture's marker texts, writes a profile back as such chunks, and converts pixels to sRGB with
 * lcms2. ConvertToSRGB and MakeCmykConverter both go through MakeTransform, which opens the
 * profile in a private lcms2 context and requires the expected colour space. ConvertToSRGB first
 * runs the transform over a small grid of colours and leaves the pixels alone when no colour moves
 * by more than one step.
 */
#include "engine/ColourMatch.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qvl {

namespace {

constexpr std::string_view kICCSignature{"ICC_PROFILE\0", 12};
// Each chunk starts with the signature, then its own 1-based number and the chunk count, one byte
// each: 14 header bytes in all.
constexpr std::size_t kICCHeaderBytes = kICCSignature.size() + 2;  // number and count follow
// This leaves 65519 profile bytes per chunk, and the one-byte count caps a profile at 255 chunks.
constexpr std::size_t kMaxICCChunkBytes = 65533 - kICCHeaderBytes;
constexpr std::size_t kMaxICCChunks = 255;
constexpr int kSRGBTolerance = 1;  // steps a profile may move a colour and still count as sRGB

// An empty text gives no pieces and a trailing separator adds no empty piece, but two separators
// in a row give an empty one.
std::vector<std::string_view> SplitPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  const std::string_view separator = kMarkerSeparator;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return pieces;
}

bool IsICCChunk(std::string_view piece) {
  return piece.size() >= kICCHeaderBytes && piece.starts_with(kICCSignature);
}

// An lcms2 context of its own for each use, so that its error messages reach only this use.
class TLcmsContext {
 public:
  // The context's user data is this object's address, which Log reads back. Copying is deleted
  // because two owners would delete one context twice.
  TLcmsContext() : context_(cmsCreateContext(nullptr, this)) {
    if (context_ != nullptr) cmsSetLogErrorHandlerTHR(context_, &TLcmsContext::Log);
  }
  ~TLcmsContext() {
    if (context_ != nullptr) cmsDeleteContext(context_);
  }
  TLcmsContext(const TLcmsContext&) = delete;
  TLcmsContext& operator=(const TLcmsContext&) = delete;

  cmsContext Get() const { return context_; }
  // The first error lcms2 reported, or `fallback`.
  std::string Error(const char* fallback) const { return error_.empty() ? fallback : error_; }

 private:
  // Only the first message is kept, so later errors that follow from it do not replace the cause.
  static void Log(cmsContext context, cmsUInt32Number, const char* text) {
    auto* self = static_cast<TLcmsContext*>(cmsGetContextUserData(context));
    if (self != nullptr && self->error_.empty() && text != nullptr) self->error_ = text;
  }

  cmsContext context_;
  std::string error_;
};

struct TProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

struct TTransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TTransform = std::unique_ptr<void, TTransformDeleter>;

// A transform from `profile` (pixels of `inputFormat`) to sRGB BGR bytes, with the colour space
// the profile must have; null with the reason in `refusal`.
TTransform MakeTransform(const TLcmsContext& lcms, std::string_view profile,
                         cmsColorSpaceSignature space, cmsUInt32Number inputFormat,
                         std::string& refusal) {
  if (lcms.Get() == nullptr) {
    refusal = "Out of memory";
    return nullptr;
  }
  const TProfile source(cmsOpenProfileFromMemTHR(lcms.Get(), profile.data(),
                                                 static_cast<cmsUInt32Number>(profile.size())));
  if (!source) {
    refusal = lcms.Error("The colour profile cannot be read");
    return nullptr;
  }
  // A profile for another colour space would read the pixels in the wrong layout, so it is
  // refused.
  if (cmsGetColorSpace(source.get()) != space) {
    refusal = "The colour profile is not one for the picture's colours";
    return nullptr;
  }
  const TProfile srgb(cmsCreate_sRGBProfileTHR(lcms.Get()));
  // The output is always sRGB BGR bytes with perceptual intent. Without an sRGB profile, transform
  // stays null and the refusal below is set.
  TTransform transform(srgb ? cmsCreateTransformTHR(lcms.Get(), source.get(), inputFormat,
                                                    srgb.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0)
                            : nullptr);
  if (!transform) refusal = lcms.Error("The colour profile cannot be used");
  return transform;
}

// True when `transform` moves none of a grid of colours by more than kSRGBTolerance: the
// profile's colours are sRGB's. `channels` is 3 (BGR input) or 1 (grey input).
bool KeepsColours(void* transform, int channels) {
  // Five levels per channel give 125 BGR colours for colour input, or 5 greys for grey input, each
  // grey expected back as an equal BGR triple.
  constexpr std::array<std::uint8_t, 5> kLevels{0, 64, 128, 192, 255};
  std::vector<std::uint8_t> input, expected;
  for (const std::uint8_t b : kLevels) {
    if (channels == 1) {
      input.push_back(b);
      expected.insert(expected.end(), {b, b, b});
      continue;
    }
    for (const std::uint8_t g : kLevels) {
      for (const std::uint8_t r : kLevels) {
        input.insert(input.end(), {b, g, r});
        expected.insert(expected.end(), {b, g, r});
      }
    }
  }
  std::vector<std::uint8_t> output(expected.size());
  cmsDoTransform(transform, input.data(), output.data(),
                 static_cast<cmsUInt32Number>(expected.size() / 3));
  for (std::size_t i = 0; i < output.size(); ++i) {
    // The bytes are promoted to int before subtracting. With tolerance 1, an output of 129 for 128
    // passes and 130 fails.
    if (std::abs(output[i] - expected[i]) > kSRGBTolerance) return false;
  }
  return true;
}

// Owns a transform and its context for as long as a converter uses them.
struct TCmykTransform {
  // Declared before Transform, so the transform is destroyed first, while its context still
  // exists.
  TLcmsContext Lcms;
  TTransform Transform;
};

}  // namespace

std::string ICCProfileFromMarkers(const TMarkerTexts& texts) {
  std::vector<std::string_view> chunks;
  std::size_t count = 0;
  // The count comes from the first chunk. Every later chunk must repeat it, carry a number from 1
  // to the count and fill an empty slot; otherwise no profile is returned.
  for (std::string_view piece : SplitPieces(texts[kICCMarkerIndex])) {
    if (!IsICCChunk(piece)) continue;
    const auto number = static_cast<std::uint8_t>(piece[kICCSignature.size()]);
    const auto total = static_cast<std::uint8_t>(piece[kICCSignature.size() + 1]);
    if (chunks.empty()) {
      count = total;
      chunks.resize(count);
    }
    // For example, "1 of 2" and "2 of 2" fill both slots, while a second "1 of 2" or a "3 of 2"
    // yields "".
    if (total != count || number == 0 || number > count || !chunks[number - 1].empty()) return {};
    chunks[number - 1] = piece.substr(kICCHeaderBytes);
  }
  std::string profile;
  for (std::string_view chunk : chunks) {
    // A missing chunk, or one with no payload, leaves a slot empty and gives no profile.
    if (chunk.empty()) return {};
    profile.append(chunk);
  }
  return profile;
}

void SetICCProfileInMarkers(TMarkerTexts& texts, std::string_view profile) {
  std::string& text = texts[kICCMarkerIndex];
  std::vector<std::string> pieces;
  for (std::string_view piece : SplitPieces(text)) {
    if (!IsICCChunk(piece)) pieces.emplace_back(piece);
  }
  // Rounds up: a 100000-byte profile gives 2 chunks, of 65519 and 34481 bytes.
  const std::size_t chunks = (profile.size() + kMaxICCChunkBytes - 1) / kMaxICCChunkBytes;
  // Past 255 chunks nothing is written, yet the old chunks are still dropped. An empty profile
  // gives 0 chunks and just removes them.
  if (chunks <= kMaxICCChunks) {
    for (std::size_t i = 0; i < chunks; ++i) {
      std::string chunk(kICCSignature);
      chunk += static_cast<char>(i + 1);
      chunk += static_cast<char>(chunks);
      chunk.append(profile.substr(i * kMaxICCChunkBytes, kMaxICCChunkBytes));
      pieces.push_back(std::move(chunk));
    }
  }
  // Rejoins with the separator only between pieces: the kept pieces first, then the new chunks.
  text.clear();
  for (const std::string& piece : pieces)
    text.append(text.empty() ? "" : kMarkerSeparator) += piece;
}

TColourMatchResult ConvertToSRGB(TBitmap& bitmap, std::string_view profile) {
  TColourMatchResult result;
  // With no profile, the result is the default one and the pixels are untouched.
  if (profile.empty()) return result;
  const TLcmsContext lcms;
  // The profile's own colour space decides how the pixels are read.
  std::string refusal;
  TTransform transform = MakeTransform(lcms, profile, cmsSigRgbData, TYPE_BGR_8, refusal);
  int channels = 3;
  // A profile that fails as RGB is tried as grey. If both fail, the reason from the RGB attempt is
  // reported.
  if (!transform) {
    std::string greyRefusal;
    transform = MakeTransform(lcms, profile, cmsSigGrayData, TYPE_GRAY_8, greyRefusal);
    channels = 1;
  }
  if (!transform) {
    result.Outcome = TColourMatch::Refused;
    result.Message = refusal;
    return result;
  }
  // A profile that keeps sRGB's colours leaves the bitmap unchanged, with the default outcome.
  if (KeepsColours(transform.get(), channels)) return result;
  const int width = bitmap.Width();
  // Grey input needs its own buffer: the row holds three bytes a pixel, so the first byte of each
  // pixel is copied out before the BGR output overwrites the row.
  std::vector<std::uint8_t> grey(channels == 1 ? static_cast<std::size_t>(width) : 0);
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    if (channels == 1) {
      for (int x = 0; x < width; ++x) grey[static_cast<std::size_t>(x)] = row[3 * x];
    }
    // RGB rows are converted in place, with input and output in the same buffer.
    cmsDoTransform(transform.get(), channels == 1 ? grey.data() : row, row,
                   static_cast<cmsUInt32Number>(width));
  }
  result.Outcome = TColourMatch::Converted;
  return result;
}

TCmykRowConverter MakeCmykConverter(std::string_view profile, bool inverted, std::string& refusal) {
  // The shared owner keeps the context at a fixed address for as long as any copy of the returned
  // function lives.
  auto owner = std::make_shared<TCmykTransform>();
  owner->Transform = MakeTransform(owner->Lcms, profile, cmsSigCmykData,
                                   inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, refusal);
  // On failure, refusal holds the reason and the returned function is empty.
  if (!owner->Transform) return {};
  return [owner](const std::uint8_t* cmyk, std::uint8_t* bgr, int width) {
    cmsDoTransform(owner->Transform.get(), cmyk, bgr, static_cast<cmsUInt32Number>(width));
  };
}

}  // namespace qvl
