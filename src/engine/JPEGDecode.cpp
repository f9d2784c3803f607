/*
 * Holds a JPEG picture's bytes in a TJPEGImage and decodes them into its bitmap. Loading reads
 * only header facts, the stored form is a four-byte little-endian length followed by the bytes,
 * and size probing is cached per byte holder and scale. Decode sets the decoder up from the
 * header, may turn the bytes upright first and then starts a fresh reader. It decodes in batches
 * of rows under a progress reporter that also carries cancels, and rows left undecoded are painted
 * white. SetScale and LoadFromBytes clear the decoded bitmap and the cached colour count.
 */
#include "engine/JPEGDecode.h"

#include <algorithm>
#include <array>
#include <functional>
#include <istream>
#include <iterator>
#include <ostream>

#include "engine/JPEGLossless.h"
#include "engine/JPEGReader.h"
#include "metadata/Exif.h"

namespace qvl {

namespace {

constexpr int kMaxScale = 3;
constexpr int kRowsPerRead = 16;
constexpr std::size_t kStoredChunk = 1 << 20;

// The converter of a CMYK or YCCK source's colours through its own profile, empty for other
// sources, those without a profile and those whose profile lcms2 refuses (the reason then goes
// to `messages`). A used profile leaves `markers`: the decoded colours are sRGB's.
TCmykRowConverter CmykConverterFor(const TJPEGHeader& header, TMarkerTexts& markers,
                                   std::vector<std::string>& messages) {
  // Other colour spaces get an empty converter, and the markers keep their profile.
  if (header.ColorSpace != TJPEGColorSpace::CMYK && header.ColorSpace != TJPEGColorSpace::YCCK)
    return {};
  const std::string profile = ICCProfileFromMarkers(CollectMarkerTexts(header.Markers));
  if (profile.empty()) return {};
  std::string refusal;
  TCmykRowConverter converter = MakeCmykConverter(profile, header.SawAdobe, refusal);
  if (converter) {
    SetICCProfileInMarkers(markers, {});
  } else {
    messages.push_back("The colour profile was not used: " + refusal);
  }
  return converter;
}

}  // namespace

void TLibraryProgressReporter::operator()(long counter, long limit, int done, int total) {
  // Example: pass 1 of 3 with counter 50 of limit 100 gives (1 + 0.5) / 3 = 0.5. The max calls
  // keep a zero limit or total from dividing by zero.
  Report((done + static_cast<double>(counter) / std::max(limit, 1L)) / std::max(total, 1));
}

void TLibraryProgressReporter::Report(double fraction) {
  if (image_.AbortRequested()) throw Abort();
  if (!throttle_.Due()) return;
  // Truncation, so 0.999 reports 99 and only a complete job reaches 100.
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  image_.ReportProgress(TProgressStage::Running, percent);
}

int ChoosePreviewScale(TJPEGImage& image, int width, int height) {
  const double w = image.Data()->Width;
  const double h = image.Data()->Height;
  int scale = 0;
  if (width > 0 && height > 0 && w > 0 && h > 0) {
    const double a = std::min(1.0, w / h);
    const double b = std::min(1.0, h / w);
    auto fits = [&](double factor) {
      return RoundHalfEven(w * factor * a) < width && RoundHalfEven(h * factor * b) < height;
    };
    // Example: a 4000 x 3000 picture in a 1000 x 800 area has a = 1 and b = 0.75. At 0.6 and 0.3
    // the width (2400, 1200) is too wide. At 0.15 it gives 600 and round(337.5) = 338, which fit,
    // so the scale is 2.
    scale = fits(0.6) ? 0 : fits(0.3) ? 1 : fits(0.15) ? 2 : 3;
  }
  image.SetScale(scale);
  return scale;
}

void TJPEGImage::LoadFromStream(std::istream& stream) {
  // Reads everything left in the stream.
  LoadFromBytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream),
                                          std::istreambuf_iterator<char>()));
}

// A new holder replaces the old one, so a ProbeSize cache keyed to the old holder no longer
// matches. ReadMarkers makes the next decoder setup take the metadata of these bytes.
void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
  auto holder = std::make_shared<TJPEGData>();
  holder->Bytes = std::move(bytes);
  data_ = holder;
  bitmap_ = TBitmap();
  colorCount_ = -1;
  ReadMarkers = true;
  // Empty bytes stop here, before a reader is built.
  if (holder->Bytes.empty()) return;
  TJPEGReader reader(holder->Bytes.data(), holder->Bytes.size());
  const TJPEGHeader& header = reader.Header();
  holder->Width = header.Width;
  holder->Height = header.Height;
  holder->Grayscale = header.ColorSpace == TJPEGColorSpace::Grayscale;
  ProgressiveEncoding = header.Progressive;
}

void TJPEGImage::WriteStored(std::ostream& stream) const {
  const std::size_t size = CompressedSize();
  const auto count = static_cast<std::uint32_t>(size);
  // Little-endian: a size of 0x012345 is written as 45 23 01 00.
  const char prefix[4] = {static_cast<char>(count), static_cast<char>(count >> 8),
                          static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
  stream.write(prefix, 4);
  if (size > 0)
    stream.write(reinterpret_cast<const char*>(data_->Bytes.data()),
                 static_cast<std::streamsize>(size));
}

void TJPEGImage::ReadStored(std::istream& stream) {
  unsigned char prefix[4] = {};
  if (!stream.read(reinterpret_cast<char*>(prefix), 4))
    throw EQvlError("The stored JPEG data is incomplete");
  const std::size_t count =
      prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<std::size_t>(prefix[3]) << 24;
  // Read in chunks so that a damaged count cannot allocate more than the stream holds.
  std::vector<std::uint8_t> bytes;
  // A count of 0 reads nothing and loads empty bytes, which leave no picture.
  while (bytes.size() < count) {
    const std::size_t chunk = std::min(kStoredChunk, count - bytes.size());
    const std::size_t old = bytes.size();
    bytes.resize(old + chunk);
    if (!stream.read(reinterpret_cast<char*>(bytes.data() + old),
                     static_cast<std::streamsize>(chunk))) {
      throw EQvlError("The stored JPEG data is incomplete");
    }
  }
  LoadFromBytes(std::move(bytes));
}

void TJPEGImage::ProbeSize(int& width, int& height) const {
  // The cache holds while the same holder and scale are in use; SetScale forces a new probe by
  // setting probedScale_ to -1.
  if (probedHolder_.lock() != data_ || probedScale_ != scale_) {
    probedWidth_ = probedHeight_ = 0;
    if (HasJPEG()) {
      try {
        TJPEGReader reader(data_->Bytes.data(), data_->Bytes.size());
        reader.ScaledSize(scale_, probedWidth_, probedHeight_);
      } catch (const EQvlError&) {
        probedWidth_ = probedHeight_ = 0;  // bytes that are not JPEG have no size
      }
    }
    probedHolder_ = data_;
    probedScale_ = scale_;
  }
  width = probedWidth_;
  height = probedHeight_;
}

void TJPEGImage::SetScale(int scale) {
  // Scales 0..3 stand for full, half, quarter and eighth size.
  scale_ = std::clamp(scale, 0, kMaxScale);
  bitmap_ = TBitmap();
  colorCount_ = -1;
  probedScale_ = -1;
}

void TJPEGImage::SetUpDecoder(TJPEGReader& reader) {
  const TJPEGHeader& header = reader.Header();
  // Metadata is taken once per load, so the second setup after AutoRotate leaves what the first
  // one took.
  if (ReadMarkers) {
    TakeSourceMetadata(header);
    ReadMarkers = false;
  }
  NormalizeDensity();
  // Only as many sampling factors as both arrays hold are copied.
  const std::size_t components = std::min(header.Sampling.size(), Sampling.size());
  std::copy_n(header.Sampling.begin(), components, Sampling.begin());
  // These flags are only ever set here, never cleared.
  if (header.Progressive) ProgressiveEncoding = 1;
  SourceGrayscale = header.ColorSpace == TJPEGColorSpace::Grayscale;
  if (SourceGrayscale) Grayscale = 1;
}

void TJPEGImage::NormalizeDensity() {
  constexpr int kPerInch = 1, kPerCentimetre = 2, kDefaultDensity = 96, kMaxDensity = 65535;
  if (DensityUnit == kPerCentimetre) {
    // Example: 38 per centimetre becomes RoundHalfEven(96.52) = 97 per inch.
    XDensity = RoundHalfEven(XDensity * 2.54);
    YDensity = RoundHalfEven(YDensity * 2.54);
  }
  // Any other unit, or a density of zero or below, falls back to 96 in both directions.
  if ((DensityUnit != kPerInch && DensityUnit != kPerCentimetre) || XDensity <= 0 ||
      YDensity <= 0) {
    XDensity = YDensity = kDefaultDensity;
  }
  XDensity = std::min(XDensity, kMaxDensity);
  YDensity = std::min(YDensity, kMaxDensity);
  DensityUnit = kPerInch;
}

// Turns the held bytes right side up by the pending EXIF orientation (losslessly, or exactly
// under ExactRotation), and records in their EXIF block what is left of it: nothing, or a
// left-right mirror, which a turn cannot undo. A source image that shared the bytes gets the
// turned ones as well. On failure the bytes stay unturned and the orientation stays pending,
// so a result written with EXIF still tells viewers how to turn it.
void TJPEGImage::AutoRotate() {
  // An image without a source counts as its own, so the shared-bytes test below needs no null
  // check.
  if (SourceImage == nullptr) SourceImage = this;
  try {
    const int rotation = UprightRotation(ExifOrientation);
    TJPEGTurn turn = TurnJPEGData(*data_, rotation, MaxPictureBytes, ExactRotation != 0);
    const TExifOrientation left = AfterTurn(ExifOrientation, rotation);
    MarkOrientationInJPEG(turn.Data->Bytes, left);
    // This test must run before data_ is replaced, while both may still point to the same holder.
    if (SourceImage->data_ == data_) SourceImage->data_ = turn.Data;
    data_ = std::move(turn.Data);
    ExifOrientation = left;
    if (const std::string note = turn.Note(); !note.empty()) ResultNotes.push_back(note);
  } catch (const EQvlError& error) {
    DecoderMessages.emplace_back(error.what());
  }
}

TBitmap* TJPEGImage::Decode() {
  // With KeepBitmap a decoded bitmap is returned as it is, without reading the bytes again.
  if (KeepBitmap && !bitmap_.Empty()) return &bitmap_;
  if (!HasJPEG()) return nullptr;
  DecoderMessages.clear();
  ColourMessages.clear();
  // At -1, whitenRest does nothing, since the bitmap may still have another picture's size.
  int decodedRows = -1;  // from the moment the bitmap is sized for this picture
  // Rows a cancel or an error left undecoded are white rather than what the memory held.
  auto whitenRest = [this, &decodedRows] {
    for (int y = std::max(decodedRows, 0); decodedRows >= 0 && y < bitmap_.Height(); ++y) {
      std::fill_n(bitmap_.ScanLine(y), static_cast<std::size_t>(bitmap_.Width()) * 3,
                  std::uint8_t{0xFF});
    }
  };
  try {
    TLibraryProgressReporter progress(*this);
    auto reader =
        std::make_unique<TJPEGReader>(data_->Bytes.data(), data_->Bytes.size(), std::ref(progress));
    SetUpDecoder(*reader);
    if (UprightRotation(ExifOrientation) != kRotateNone && DoAutoRotate != 0) {
      // The reader points into the held bytes, which AutoRotate may replace, so it is dropped
      // first and a new reader reads the turned bytes.
      reader.reset();
      AutoRotate();
      reader = std::make_unique<TJPEGReader>(data_->Bytes.data(), data_->Bytes.size(),
                                             std::ref(progress));
      SetUpDecoder(*reader);
    }
    TDecodeOptions options;
    options.Scale = scale_;
    options.BlockSmoothing = BlockSmoothing;
    options.MaxBytes = MaxPictureBytes;
    options.CmykRows = CmykConverterFor(reader->Header(), MarkerTexts, ColourMessages);
    reader->Start(options);
    ReportProgress(TProgressStage::Starting, 0);
    SourceQuantTables = reader->QuantTables();
    const int width = reader->OutputWidth();
    const int height = reader->OutputHeight();
    // A bitmap of the same size and row order is reused; its rows are overwritten as decoding goes
    // on.
    if (bitmap_.Width() != width || bitmap_.Height() != height ||
        bitmap_.Order() != TBitmap::RowOrder::TopDown) {
      bitmap_ = TBitmap::Unfilled(width, height);
    }
    colorCount_ = -1;
    decodedRows = 0;
    std::array<std::uint8_t*, kRowsPerRead> rows{};
    while (decodedRows < height) {
      // Example: 40 rows are read in batches of 16, 16 and 8.
      const int count = std::min(kRowsPerRead, height - decodedRows);
      for (int i = 0; i < count; ++i)
        rows[static_cast<std::size_t>(i)] = bitmap_.ScanLine(decodedRows + i);
      const int read = reader->ReadRows(rows.data(), count);
      // A reader that yields no rows ends the loop, and whitenRest then fills the rest.
      if (read <= 0) break;
      decodedRows += read;
    }
    whitenRest();
    reader->Finish();
    const std::vector<std::string>& warnings = reader->Warnings();
    DecoderMessages.insert(DecoderMessages.end(), warnings.begin(), warnings.end());
    reader.reset();
    ReportProgress(TProgressStage::Ending, 100);
  } catch (const Abort&) {
    if (WhitenCancelledRows) whitenRest();
    return &bitmap_;
  } catch (...) {
    whitenRest();
    if (OnProgress) OnProgress(*this, TProgressStage::Ending, 0);
    throw;
  }
  return &bitmap_;
}

}  // namespace qvl
