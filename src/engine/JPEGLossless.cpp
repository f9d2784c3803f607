/*
 * Turns JPEG data by quarter and half turns of its coefficients through TurboJPEG's lossless
 * transform with edge trimming, and re-encodes a source's coefficients without decoding pixels.
 * TurnJPEGData always runs TransformJPEGData first and compares the result's size with the
 * source's to count trimmed rows and columns. When an exact turn is asked for and something was
 * trimmed, it falls back to ExactTurn, which decodes, rotates the bitmap and compresses in
 * Original mode. LosslessTransform reads from the image's source object, writes the turn to either
 * object, and turns EQvlError into a false return. CompressLosslessPass writes the source's
 * coefficients with the image's settings and markers.
 */
#include "engine/JPEGLossless.h"

#include <algorithm>
#include <functional>

#include <turbojpeg.h>

#include "engine/JPEGDecode.h"
#include "engine/JPEGReader.h"
#include "imaging/Geometry.h"

namespace qvl {

namespace {

// CompressLosslessPass clamps the profile's restart interval to this value.
constexpr unsigned kMaxRestartInterval = 65535;  // the DRI segment holds 16 bits

// Any code other than the three turns, kRotateNone included, maps to TJXOP_NONE, so the
// coefficients are copied without a turn.
TJXOP OperationOf(int rotation) {
  switch (rotation) {
    case kRotateClockwise:
      return TJXOP_ROT90;
    case kRotateCounterClockwise:
      return TJXOP_ROT270;
    case kRotateHalf:
      return TJXOP_ROT180;
    default:
      return TJXOP_NONE;
  }
}

// The bytes are moved into the holder before the reader is built on holder->Bytes, because the
// moved-from parameter no longer holds them.
std::shared_ptr<TJPEGData> HolderFor(std::vector<std::uint8_t> bytes) {
  auto holder = std::make_shared<TJPEGData>();
  holder->Bytes = std::move(bytes);
  TJPEGReader reader(holder->Bytes.data(), holder->Bytes.size());
  holder->Width = reader.Header().Width;
  holder->Height = reader.Header().Height;
  holder->Grayscale = reader.Header().ColorSpace == TJPEGColorSpace::Grayscale;
  return holder;
}

// A quarter turn swaps width and height, so the result's sides must be compared crosswise with the
// source's.
bool IsQuarterTurn(int rotation) {
  return rotation == kRotateClockwise || rotation == kRotateCounterClockwise;
}

// The picture of `data` decoded, turned by `rotation` and compressed again in Original mode:
// with the source's own tables (and its sampling, as that mode chooses it).
std::shared_ptr<TJPEGData> ExactTurn(const TJPEGData& data, int rotation, std::uint64_t maxBytes) {
  TJPEGImage picture;
  picture.MaxPictureBytes = maxBytes;
  // Auto-rotation is off, so only `rotation` turns the decoded bitmap.
  picture.DoAutoRotate = 0;
  // The holder gets a copy of `data`, so the caller's bytes stay untouched.
  picture.SetJPEGData(std::make_shared<TJPEGData>(data));
  if (picture.Decode() == nullptr || picture.Bitmap().Empty())
    throw EQvlError("The picture could not be decoded for its turn");
  // Any decoder message fails the turn, not only a failed decode, and the first message becomes
  // the error.
  if (!picture.DecoderMessages.empty()) throw EQvlError(picture.DecoderMessages.front());
  picture.Bitmap() = RotateBitmap(DescribeBitmap(picture.Bitmap()), rotation);
  picture.SourceIsJPEG = true;
  // Must be set before Compress: Original mode then takes its tables and sampling from this same
  // picture.
  picture.SourceImage = &picture;  // the sampling of the source
  picture.CompressionMode = kModeOriginal;
  picture.Compress();
  if (!picture.HasJPEG()) throw EQvlError(picture.LastError);
  return picture.Data();
}

}  // namespace

// A re-encoded turn always gets its own note, whatever was counted as dropped.
std::string TJPEGTurn::Note() const {
  if (ReEncoded) {
    return "Turned exactly: decoded, turned and re-encoded with its own tables to keep every "
           "pixel (not lossless)";
  }
  if (DroppedColumns == 0 && DroppedRows == 0) return {};
  // For example, n = 1 gives "1 row", and n = 14 gives "14 columns".
  const auto count = [](int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  return "The lossless turn dropped " + count(DroppedRows, "row") + " and " +
         count(DroppedColumns, "column") + " of edge pixels, which cannot be turned without loss";
}

TJPEGTurn TurnJPEGData(const TJPEGData& data, int rotation, std::uint64_t maxBytes, bool exact) {
  TJPEGTurn turn;
  turn.Data = TransformJPEGData(data, rotation, maxBytes);
  const TJPEGReader reader(data.Bytes.data(), data.Bytes.size());
  const int width = reader.Header().Width, height = reader.Header().Height;
  const bool quarter = IsQuarterTurn(rotation);
  // Example: a 1000x750 source turned clockwise that comes back 736 wide and 1000 high gives
  // DroppedColumns 1000 - 1000 = 0 and DroppedRows 750 - 736 = 14.
  turn.DroppedColumns = width - (quarter ? turn.Data->Height : turn.Data->Width);
  turn.DroppedRows = height - (quarter ? turn.Data->Width : turn.Data->Height);
  // The lossless result is kept whenever nothing was dropped, even when `exact` is set.
  if (exact && (turn.DroppedColumns != 0 || turn.DroppedRows != 0)) {
    turn.Data = ExactTurn(data, rotation, maxBytes);
    turn.DroppedColumns = turn.DroppedRows = 0;
    turn.ReEncoded = true;
  }
  return turn;
}

std::shared_ptr<TJPEGData> TransformJPEGData(const TJPEGData& data, int rotation,
                                             std::uint64_t maxBytes) {
  bool progressive = false;
  {
    // TurboJPEG reads the coefficients with no progress hook and no memory limit of ours, so
    // both limits are checked here first.
    TJPEGReader reader(data.Bytes.data(), data.Bytes.size());
    CheckPictureMemory(reader.Header().Width, reader.Header().Height, reader.CoefficientBytes(),
                       maxBytes);
    // More scans than the kMaxJPEGScans cap passed in are refused.
    if (CountJPEGScans(data.Bytes.data(), data.Bytes.size(), kMaxJPEGScans) > kMaxJPEGScans) {
      RefuseScanCount({});
    }
    // Kept so that TJXOPT_PROGRESSIVE below writes a progressive source as progressive again.
    progressive = reader.Header().Progressive;
  }
  // tjDestroy releases the handle on every exit, including the throws below.
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), tjDestroy);
  if (!handle) throw EQvlError(tjGetErrorStr2(nullptr));
  tjtransform transform{};
  transform.op = OperationOf(rotation);
  // TJXOPT_TRIM discards partial edge MCU blocks that cannot be transformed, instead of leaving
  // them in place; TurnJPEGData counts what this removed.
  transform.options = TJXOPT_TRIM | (progressive ? TJXOPT_PROGRESSIVE : 0);
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  const int failed =
      tjTransform(handle.get(), data.Bytes.data(), static_cast<unsigned long>(data.Bytes.size()), 1,
                  &output, &outputSize, &transform, 0);
  // The buffer is owned before the failure check, so tjFree runs on failure too.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> outputOwner(output, tjFree);
  if (failed != 0) throw EQvlError(tjGetErrorStr2(handle.get()));
  // The bytes are copied out before outputOwner frees TurboJPEG's buffer at scope end.
  return HolderFor(std::vector<std::uint8_t>(output, output + outputSize));
}

bool LosslessTransform(TJPEGImage& image, const TModifyEntry& entry, bool intoSource,
                       std::string* error) {
  TJPEGImage& source = image.SourceImage != nullptr ? *image.SourceImage : image;
  try {
    if (!source.HasJPEG()) throw EQvlError("There is no JPEG data to transform");
    // Any non-rotation entry turns with kRotateNone, which only copies the coefficients.
    const int rotation = entry.ModifyType == kModRotate ? entry.Value1 : kRotateNone;
    TJPEGTurn turn =
        TurnJPEGData(*source.Data(), rotation, image.MaxPictureBytes, image.ExactRotation != 0);
    (intoSource ? source : image).SetJPEGData(std::move(turn.Data));
    // The note goes to `image` even when the bytes go into the source.
    if (const std::string note = turn.Note(); !note.empty()) image.ResultNotes.push_back(note);
    return true;
  } catch (const EQvlError& failure) {
    if (error != nullptr) *error = failure.what();
    return false;
  }
}

bool TJPEGImage::CompressLosslessPass() {
  TJPEGImage& source = SourceImage != nullptr ? *SourceImage : *this;
  if (!source.HasJPEG()) throw EQvlError("Lossless re-encoding needs the source JPEG file");
  // When there is no SourceImage, `source` is this object, and data_ is replaced below while the
  // reader still points into these bytes.
  const std::shared_ptr<TJPEGData> input = source.Data();  // kept alive while it is read
  TJPEGReader reader(input->Bytes.data(), input->Bytes.size());
  const TJPEGHeader& header = reader.Header();

  // Must run before BuildMarkerSegments, because it rewrites the EXIF text in MarkerTexts that the
  // markers are built from.
  UpdateExif(header.Width, header.Height);
  TJPEGWriteSettings settings;
  settings.OptimizeCoding = OptimizeCoding;
  settings.RestartInterval = std::min(CurrentProfile.RestartInterval, kMaxRestartInterval);
  settings.DensityUnit = DensityUnit;
  settings.XDensity = static_cast<std::uint16_t>(XDensity);
  settings.YDensity = static_cast<std::uint16_t>(YDensity);
  settings.Markers = BuildMarkerSegments(MarkerTexts, KeepJPEGDataMask, Comments);

  TLibraryProgressReporter progress(*this);
  ReportProgress(TProgressStage::Starting, 0);
  try {
    const TJPEGCoefficientSource coefficients = reader.ReadCoefficients(MaxPictureBytes);
    TJPEGWriter writer(coefficients, settings, std::ref(progress));
    auto result = std::make_shared<TJPEGData>();
    result->Bytes = writer.Finish();
    result->Width = header.Width;
    result->Height = header.Height;
    result->Grayscale = header.ColorSpace == TJPEGColorSpace::Grayscale;
    // Reader warnings come first, then the writer's.
    EncoderMessages = reader.Warnings();
    EncoderMessages.insert(EncoderMessages.end(), writer.Warnings().begin(),
                           writer.Warnings().end());
    data_ = std::move(result);
  } catch (...) {
    if (OnProgress) OnProgress(*this, TProgressStage::Ending, 0);
    throw;
  }
  ReportProgress(TProgressStage::Ending, 100);
  return true;
}

}  // namespace qvl
