// PictureLoader: the shared picture loader of image windows and batch runs. It opens a source
// file into a TJPEGImage (a JPEG keeps its bytes and is decoded by libjpeg; other formats
// arrive as a 24-bit bitmap through GraphicsMagick's readers, or through our own for PSD, PSP
// and Autodesk pictures, PictureReaders.h) and records the source facts
// (size, dates, format) that windows, batches and the information window show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/JPEGImage.h"
#include "metadata/FileDate.h"

namespace qvl {

// Format numbers of the source facts. The numbering is fixed: 0 is a format without a number.
enum TSourceFormat : std::int32_t {
  kFormatUnknown = 0,
  kFormatBMP = 1,
  kFormatJPEG = 2,
  kFormatTIFF = 3,
  kFormatEPS = 4,
  kFormatPCX = 5,
  kFormatPSD = 6,
  kFormatGIF = 7,
  kFormatPNG = 8,
  kFormatPCD = 9,
  kFormatTarga = 10,
  kFormatPSP = 11,
  kFormatCUT = 12,
  kFormatPPM = 13,
  kFormatSGI = 14,
  kFormatRLA = 15,
  kFormatAutodesk = 16,
};

inline constexpr std::size_t kMaxFormatDescription = 41;

// What a JPEG source's file says of its frame, read when it is loaded, so that nobody reads the
// file again to show it (decoding a result never changes these).
struct TJPEGFrameFacts {
  int Components = 0;
  bool Progressive = false;
  std::vector<TSampling> Sampling;        // per component, in component order
  std::vector<std::uint8_t> QuantTables;  // 64-byte tables, natural order, by table number
};

// The facts of a loaded source file.
struct TSourceInfo {
  std::int32_t Width = 0, Height = 0;
  std::int64_t FileSize = 0;
  std::int64_t RawSize = 0;  // unpacked at its own bits per pixel, rows padded to 4 bytes
  std::int64_t Size24 = 0;   // as 24-bit pixels, rows padded to 4 bytes
  std::int32_t BitsPerPixel = 0;
  float RawRatio = 0, Ratio24 = 0;  // RawSize and Size24 over FileSize
  float FileBitsPerPixel = 0;       // FileSize * 8 over the pixel count
  TFileTime CreationTime{}, LastWriteTime{};
  std::int32_t FormatNumber = kFormatUnknown;
  std::string FormatDescription;  // at most kMaxFormatDescription characters
  std::string Path;               // empty for a raw hand-off file
  bool ReadByContent = false;     // loaded by the content fallback
  bool KnownFormat = false;       // FormatNumber is not 0
  bool PreviewScale = false;      // a reduced decoding scale was chosen for the preview
  bool DatesRead = false;
  std::optional<TJPEGFrameFacts> JPEGFrame;  // JPEG sources only
};

// Every file-name extension (lowercase, without the dot) that the loader reads by name: the
// JPEG ones, those of the other readers, and the raw hand-off file's.
std::vector<std::string> PictureFileExtensions();

// Must run once before any thread uses the loader (main() calls it; later calls do nothing).
// Registers every reader, so that reading by content never depends on what was read before.
void InitializePictureReaders(const char* programPath);

// Loads `path` into `picture`: a JPEG through LoadFromBytes, any other format as a bitmap
// (Assign). The reader is chosen by the file name's extension; when it fails, by the content
// (a BMP reader for "BM", the JPEG reader for FF D8, else the format the content shows). A
// ".pstlv" raw hand-off file (width, height as 32-bit integers, then RGBX rows) is read and left
// in place. With `decode`, a JPEG is decoded too, at the preview scale chosen for a preview area
// of previewWidth x previewHeight (full size when the area is empty).
// Limits (PictureLimits.h), each refused with a message naming the file and the limit: only a
// regular file is read, and only when its size is within picture.MaxPictureBytes; a picture
// whose reader would hold more than that many bytes of pixels (GraphicsMagick's readers are
// held to it too) is refused before decoding, as is a JPEG with more than kMaxJPEGScans scans.
// Failures raise EQvlError with the first reader's message; `info` holds whatever was learnt
// before the failure.
void LoadPicture(TJPEGImage& picture, const std::filesystem::path& path, bool decode,
                 TSourceInfo& info, int previewWidth, int previewHeight);

// True for a ".pstlv" raw hand-off file: another program made it for one interactive open, which
// deletes it once it has read it. Batch runs and watermarks only read such a file.
bool IsRawHandOffFile(const std::filesystem::path& path);

}  // namespace qvl
