#include "engine/JPEGLossless.h"

#include <algorithm>
#include <functional>

#include <turbojpeg.h>

#include "engine/JPEGDecode.h"
#include "engine/JPEGReader.h"

namespace qvl {

namespace {

constexpr unsigned kMaxRestartInterval = 65535;  // the DRI segment holds 16 bits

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

std::shared_ptr<TJPEGData> HolderFor(std::vector<std::uint8_t> bytes) {
  auto holder = std::make_shared<TJPEGData>();
  holder->Bytes = std::move(bytes);
  TJPEGReader reader(holder->Bytes.data(), holder->Bytes.size());
  holder->Width = reader.Header().Width;
  holder->Height = reader.Header().Height;
  holder->Grayscale = reader.Header().ColorSpace == TJPEGColorSpace::Grayscale;
  return holder;
}

}  // namespace

std::shared_ptr<TJPEGData> TransformJPEGData(const TJPEGData& data, int rotation,
                                             std::uint64_t maxBytes) {
  bool progressive = false;
  {
    // TurboJPEG reads the coefficients with no progress hook and no memory limit of ours, so
    // both limits are checked here first.
    TJPEGReader reader(data.Bytes.data(), data.Bytes.size());
    CheckPictureMemory(reader.Header().Width, reader.Header().Height, reader.CoefficientBytes(),
                       maxBytes);
    if (CountJPEGScans(data.Bytes.data(), data.Bytes.size(), kMaxJPEGScans) > kMaxJPEGScans) {
      RefuseScanCount({});
    }
    progressive = reader.Header().Progressive;
  }
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), tjDestroy);
  if (!handle) throw EQvlError(tjGetErrorStr2(nullptr));
  tjtransform transform{};
  transform.op = OperationOf(rotation);
  transform.options = TJXOPT_TRIM | (progressive ? TJXOPT_PROGRESSIVE : 0);
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  const int failed =
      tjTransform(handle.get(), data.Bytes.data(), static_cast<unsigned long>(data.Bytes.size()), 1,
                  &output, &outputSize, &transform, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> outputOwner(output, tjFree);
  if (failed != 0) throw EQvlError(tjGetErrorStr2(handle.get()));
  return HolderFor(std::vector<std::uint8_t>(output, output + outputSize));
}

bool LosslessTransform(TJPEGImage& image, const TModifyEntry& entry, bool intoSource,
                       std::string* error) {
  TJPEGImage& source = image.SourceImage != nullptr ? *image.SourceImage : image;
  try {
    if (!source.HasJPEG()) throw EQvlError("There is no JPEG data to transform");
    const int rotation = entry.ModifyType == kModRotate ? entry.Value1 : kRotateNone;
    std::shared_ptr<TJPEGData> result =
        TransformJPEGData(*source.Data(), rotation, image.MaxPictureBytes);
    (intoSource ? source : image).SetJPEGData(std::move(result));
    return true;
  } catch (const EQvlError& failure) {
    if (error != nullptr) *error = failure.what();
    return false;
  }
}

bool TJPEGImage::CompressLosslessPass() {
  TJPEGImage& source = SourceImage != nullptr ? *SourceImage : *this;
  if (!source.HasJPEG()) throw EQvlError("Lossless re-encoding needs the source JPEG file");
  const std::shared_ptr<TJPEGData> input = source.Data();  // kept alive while it is read
  TJPEGReader reader(input->Bytes.data(), input->Bytes.size());
  const TJPEGHeader& header = reader.Header();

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
