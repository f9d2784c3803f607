#include "engine/PictureLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <magick/api.h>

#include "base/AsciiText.h"
#include "engine/ColourMatch.h"
#include "engine/JPEGDecode.h"
#include "engine/JPEGReader.h"
#include "engine/PictureLimits.h"
#include "engine/PictureReaders.h"
#include "imaging/Geometry.h"
#include "metadata/Exif.h"

namespace qvl {

namespace {

constexpr std::string_view kRawHandOffExtension = ".pstlv";
constexpr char kJPEGDescriptionJFIF[] = "JPEG/JFIF compliant";
constexpr char kJPEGDescriptionEXIF[] = "JPEG/EXIF compliant";
constexpr char kRawHandOffDescription[] = "Windows Bitmap";
constexpr int kPhotoCDBaseImage = 3;  // the 512 x 768 image of a Photo CD file
constexpr int kBytesPer24BitPixel = 3;

// The readers offered, by file-name extension, with GraphicsMagick's name of each. JPEG files
// never go through GraphicsMagick: libjpeg reads them, and the formats its Debian build has no
// reader for (PSD, PSP, Autodesk) are read by our own readers (kOwnReaders). Formats left out
// are not pictures (text, vector scripts, URLs) and must never be run on a user's file by its
// name alone.
struct TExtensionReader {
  const char* Extension;
  const char* Magick;
};
constexpr TExtensionReader kExtensionReaders[] = {
    {"bmp", "BMP"},   {"dib", "BMP"},   {"tif", "TIFF"}, {"tiff", "TIFF"}, {"eps", "EPS"},
    {"epsf", "EPSF"}, {"epsi", "EPSI"}, {"ps", "PS"},    {"pcx", "PCX"},   {"dcx", "DCX"},
    {"gif", "GIF"},   {"png", "PNG"},   {"pcd", "PCD"},  {"tga", "TGA"},   {"icb", "ICB"},
    {"vda", "VDA"},   {"vst", "VST"},   {"cut", "CUT"},  {"pnm", "PNM"},   {"ppm", "PPM"},
    {"pgm", "PGM"},   {"pbm", "PBM"},   {"pam", "PAM"},  {"sgi", "SGI"},   {"rgb", "SGI"},
    {"rgba", "SGI"},  {"bw", "SGI"},    {"rla", "RLA"},  {"webp", "WEBP"}, {"heic", "HEIC"},
    {"heif", "HEIF"}, {"avif", "AVIF"}, {"jxl", "JXL"},  {"dng", "DNG"},   {"ico", "ICO"},
    {"ras", "SUN"},   {"sun", "SUN"},   {"xpm", "XPM"},  {"pct", "PICT"},  {"pict", "PICT"},
};
constexpr std::string_view kJPEGExtensions[] = {"jpg", "jpeg", "jpe", "jfif", "jif"};

// The readers of our own (PictureReaders.h), each with the test of its files' first bytes.
struct TOwnReader {
  TSourceFormat Number;
  const char* Description;
  bool (*Recognises)(const std::uint8_t* data, std::size_t size);
  TReadPicture (*Read)(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                       const std::string& name);
};
constexpr TOwnReader kOwnReaders[] = {
    {kFormatPSD, "Adobe Photoshop document", LooksLikePSD, ReadPSD},
    {kFormatPSP, "Paint Shop Pro image", LooksLikePSP, ReadPSP},
    {kFormatAutodesk, "Autodesk Animator picture", LooksLikeAutodesk, ReadAutodesk},
};
struct TOwnExtension {
  const char* Extension;
  TSourceFormat Number;
};
constexpr TOwnExtension kOwnExtensions[] = {
    {"psd", kFormatPSD},      {"psb", kFormatPSD},      {"psp", kFormatPSP},
    {"pspimage", kFormatPSP}, {"cel", kFormatAutodesk}, {"pic", kFormatAutodesk},
};

// Format numbers of GraphicsMagick's format names; formats not listed have number 0.
struct TFormatNumber {
  const char* Magick;
  TSourceFormat Number;
};
constexpr TFormatNumber kFormatNumbers[] = {
    {"BMP", kFormatBMP},   {"BMP2", kFormatBMP},  {"BMP3", kFormatBMP},  {"DIB", kFormatBMP},
    {"TIFF", kFormatTIFF}, {"TIF", kFormatTIFF},  {"PTIF", kFormatTIFF}, {"BIGTIFF", kFormatTIFF},
    {"EPS", kFormatEPS},   {"EPSF", kFormatEPS},  {"EPSI", kFormatEPS},  {"EPI", kFormatEPS},
    {"EPT", kFormatEPS},   {"PS", kFormatEPS},    {"PCX", kFormatPCX},   {"DCX", kFormatPCX},
    {"GIF", kFormatGIF},   {"GIF87", kFormatGIF}, {"PNG", kFormatPNG},   {"PCD", kFormatPCD},
    {"PCDS", kFormatPCD},  {"TGA", kFormatTarga}, {"ICB", kFormatTarga}, {"VDA", kFormatTarga},
    {"VST", kFormatTarga}, {"CUT", kFormatCUT},   {"PNM", kFormatPPM},   {"PPM", kFormatPPM},
    {"PGM", kFormatPPM},   {"PBM", kFormatPPM},   {"PAM", kFormatPPM},   {"SGI", kFormatSGI},
    {"RLA", kFormatRLA},
};

// A source file's bytes and the name its refusals give.
struct TSourceBytes {
  std::vector<std::uint8_t> Bytes;
  std::string Name;
};

struct TLoadedFormat {
  TSourceFormat Number = kFormatUnknown;
  std::string Description;
  int BitsPerPixel = 0;
};

std::string ExtensionOf(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return AsciiLower(extension.empty() ? extension : extension.substr(1));
}

TSourceFormat FormatNumberOf(std::string_view magick) {
  for (const TFormatNumber& entry : kFormatNumbers) {
    if (magick == entry.Magick) return entry.Number;
  }
  return kFormatUnknown;
}

// GraphicsMagick names the format it finds in a file's content after the first of its entries
// that recognise it, which may be a variant of the reader we offer under that format's
// extension (a PNG is recognised as "PNG00"). The variants below read as that reader.
struct TMagickVariant {
  const char* Detected;
  const char* Reader;
};
constexpr TMagickVariant kMagickVariants[] = {
    {"PNG00", "PNG"}, {"PNG8", "PNG"},  {"PNG24", "PNG"}, {"PNG32", "PNG"}, {"PNG48", "PNG"},
    {"PNG64", "PNG"}, {"GIF87", "GIF"}, {"BMP2", "BMP"},  {"BMP3", "BMP"},  {"RAS", "SUN"},
};

std::string ReaderForDetected(std::string_view detected) {
  for (const TMagickVariant& variant : kMagickVariants) {
    if (detected == variant.Detected) return variant.Reader;
  }
  return std::string(detected);
}

bool OfferedMagick(std::string_view magick) {
  return std::any_of(std::begin(kExtensionReaders), std::end(kExtensionReaders),
                     [magick](const TExtensionReader& r) { return magick == r.Magick; }) ||
         FormatNumberOf(magick) != kFormatUnknown;
}

// Closes a file descriptor when it goes out of scope.
class TFileHandle {
 public:
  explicit TFileHandle(int fd) : fd_(fd) {}
  ~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The whole file, read only when it is a regular file within the budget: a FIFO or a device
// would block or never end (it is opened without waiting for a writer, then refused), and a
// huge file, perhaps sparse, would take the memory before any header could be checked.
std::vector<std::uint8_t> ReadPictureFile(const std::filesystem::path& path, std::uint64_t budget) {
  const TFileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0)
    throw EQvlError("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
  struct stat facts {};
  if (::fstat(file.Get(), &facts) != 0)
    throw EQvlError("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
  if (!S_ISREG(facts.st_mode))
    throw EPictureLimit("Cannot read \"" + path.string() + "\": it is not a regular file");
  CheckFileSize(static_cast<std::uint64_t>(facts.st_size), budget, path.string());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(facts.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw EQvlError("Cannot read file \"" + path.string() + "\": " + std::strerror(errno));
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

std::int64_t PaddedRowBytes(std::int64_t width, std::int64_t bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// --- GraphicsMagick -----------------------------------------------------------------------

class TMagickException {
 public:
  TMagickException() { GetExceptionInfo(&info_); }
  ~TMagickException() { DestroyExceptionInfo(&info_); }
  TMagickException(const TMagickException&) = delete;
  TMagickException& operator=(const TMagickException&) = delete;
  ExceptionInfo* Info() { return &info_; }
  std::string Message(const char* fallback) const {
    std::string text = info_.reason != nullptr ? info_.reason : fallback;
    if (info_.description != nullptr && *info_.description != '\0')
      text += std::string(" (") + info_.description + ")";
    return text;
  }

 private:
  ExceptionInfo info_;
};

using TImageInfoPtr = std::unique_ptr<ImageInfo, decltype(&DestroyImageInfo)>;
using TImagePtr = std::unique_ptr<Image, decltype(&DestroyImage)>;

// Reader settings that force GraphicsMagick's reader `magick`, whatever the content says.
TImageInfoPtr ForcedReader(const char* magick) {
  TImageInfoPtr info(CloneImageInfo(nullptr), DestroyImageInfo);
  if (!info) throw EQvlError("Out of memory");
  std::snprintf(info->magick, sizeof info->magick, "%s", magick);
  std::snprintf(info->filename, sizeof info->filename, "%s:", magick);
  info->affirm = MagickTrue;
  info->subimage = std::string_view(magick) == "PCD" ? kPhotoCDBaseImage : 0;
  info->subrange = 1;  // only the first frame of animations and multi-page files
  return info;
}

int MagickBitsPerPixel(const Image& image) {
  if (image.storage_class == PseudoClass) return image.colors <= 2 ? 1 : image.colors <= 16 ? 4 : 8;
  int channels = image.is_grayscale ? 1 : image.colorspace == CMYKColorspace ? 4 : 3;
  if (image.matte) ++channels;
  return channels * static_cast<int>(image.depth);
}

std::string MagickDescription(const char* magick) {
  TMagickException exception;
  const MagickInfo* info = GetMagickInfo(magick, exception.Info());
  return info != nullptr && info->description != nullptr ? info->description : magick;
}

// The picture's ICC profile as the reader gives it ("" without one).
std::string MagickColourProfile(const Image& image) {
  std::size_t length = 0;
  const unsigned char* profile = GetImageProfile(&image, "ICM", &length);
  return profile != nullptr ? std::string(reinterpret_cast<const char*>(profile), length)
                            : std::string();
}

// A CMYK picture's rows through its profile (the reader's CMYK bytes are ink amounts); nullopt
// when the picture is no CMYK one or has no profile that lcms2 takes (the reason, if any, in
// `messages`).
std::optional<TBitmap> CmykThroughProfile(Image& image, const std::string& profile,
                                          std::vector<std::string>& messages) {
  if (image.colorspace != CMYKColorspace || profile.empty()) return std::nullopt;
  std::string refusal;
  const TCmykRowConverter converter = MakeCmykConverter(profile, false, refusal);
  if (!converter) {
    messages.push_back("The colour profile was not used: " + refusal);
    return std::nullopt;
  }
  TBitmap bitmap(static_cast<int>(image.columns), static_cast<int>(image.rows));
  TMagickException exception;
  std::vector<std::uint8_t> cmyk(4 * static_cast<std::size_t>(image.columns));
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (!DispatchImage(&image, 0, y, image.columns, 1, "CMYK", CharPixel, cmyk.data(),
                       exception.Info())) {
      throw EQvlError(exception.Message("Cannot read the picture's pixels"));
    }
    converter(cmyk.data(), bitmap.ScanLine(y), bitmap.Width());
  }
  return bitmap;
}

// A WebP's pixels turned upright by the orientation of its EXIF data (mirrored orientations by
// their nearest plain turn), as the HEIF reader turns its pictures by the file's own rotation.
TBitmap UprightByExif(const Image& image, TBitmap bitmap) {
  std::size_t length = 0;
  const unsigned char* exif = GetImageProfile(&image, "EXIF", &length);
  if (exif == nullptr || length == 0) return bitmap;
  // The chunk may hold the TIFF structure alone, without the header an APP1 segment has.
  std::string text(reinterpret_cast<const char*>(exif), length);
  if (!text.starts_with("Exif")) text.insert(0, std::string("Exif\0\0", 6));
  const std::optional<TExifFacts> facts = ReadExifFacts(text);
  const int code = facts ? UprightRotation(facts->Orientation) : kRotateNone;
  if (code == kRotateNone) return bitmap;
  return RotateBitmap(DescribeBitmap(bitmap), code);
}

// Copies the pixels into a 24-bit bitmap; transparent pixels are laid over white. A CMYK
// picture with a profile is converted through it into sRGB.
TBitmap MagickToBitmap(Image& image, const std::string& profile,
                       std::vector<std::string>& messages) {
  if (std::optional<TBitmap> converted = CmykThroughProfile(image, profile, messages))
    return std::move(*converted);
  TMagickException exception;
  if (image.colorspace == CMYKColorspace && !TransformColorspace(&image, RGBColorspace)) {
    throw EQvlError("Cannot convert the picture's colours to RGB");
  }
  const int width = static_cast<int>(image.columns);
  const int height = static_cast<int>(image.rows);
  TBitmap bitmap(width, height);
  std::vector<std::uint8_t> withAlpha(image.matte ? 4 * static_cast<std::size_t>(width) : 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    void* target = image.matte ? static_cast<void*>(withAlpha.data()) : static_cast<void*>(row);
    if (!DispatchImage(&image, 0, y, image.columns, 1, image.matte ? "BGRA" : "BGR", CharPixel,
                       target, exception.Info())) {
      throw EQvlError(exception.Message("Cannot read the picture's pixels"));
    }
    if (!image.matte) continue;
    const std::uint8_t* p = withAlpha.data();
    for (int x = 0; x < width; ++x, p += 4, row += 3) {
      const int alpha = p[3];
      for (int c = 0; c < 3; ++c)
        row[c] = static_cast<std::uint8_t>((p[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
  return bitmap;
}

// Hands a bitmap read from another format than JPEG to `picture`, with the colour profile that
// travels with its pixels in the APP2 text ("" for none) and the messages of its colour
// conversion.
void AssignBitmap(TJPEGImage& picture, TBitmap bitmap, std::vector<std::string> messages,
                  std::string_view profile) {
  picture.Assign(std::move(bitmap));
  picture.MarkerTexts = {};
  picture.ColourMessages = std::move(messages);
  SetICCProfileInMarkers(picture.MarkerTexts, profile);
}

// GraphicsMagick's own limits, for whatever its readers allocate beyond the size their header
// claims: the pixel cache stays in memory within the budget and never spills to a disk file.
// The limits are process-wide; every load sets them from its picture's budget.
void ApplyMagickLimits(std::uint64_t budget) {
  if (budget == 0) return;
  const auto bytes = static_cast<magick_int64_t>(
      std::min<std::uint64_t>(budget, std::numeric_limits<magick_int64_t>::max()));
  SetMagickResourceLimit(MemoryResource, bytes);
  SetMagickResourceLimit(MapResource, 0);
  SetMagickResourceLimit(DiskResource, 0);
}

// Bytes GraphicsMagick holds for a picture of width x height while reading it.
std::uint64_t MagickPixelBytes(unsigned long width, unsigned long height) {
  return PixelBytes(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height),
                    static_cast<int>(sizeof(PixelPacket)));
}

// The failure of a reader that found no picture: for the HEIF family (HEIC, AVIF), whose files
// may be whole containers without any image item, a message that says so.
[[noreturn]] void RefuseUnread(const TSourceBytes& source, std::string_view magick,
                               const TMagickException& exception) {
  const bool heif = magick == "HEIC" || magick == "HEIF" || magick == "AVIF";
  if (!heif) throw EQvlError(exception.Message("Unknown picture format"));
  throw EQvlError("The HEIF file \"" + source.Name +
                  "\" holds no picture that can be read: " + exception.Message("no image"));
}

TLoadedFormat LoadWithMagick(TJPEGImage& picture, const TSourceBytes& source, const char* magick) {
  const TImageInfoPtr info = ForcedReader(magick);
  ApplyMagickLimits(picture.MaxPictureBytes);
  {
    // The claimed size is checked from the header before any pixel is read.
    TMagickException exception;
    TImagePtr header(
        PingBlob(info.get(), source.Bytes.data(), source.Bytes.size(), exception.Info()),
        DestroyImage);
    if (!header) RefuseUnread(source, magick, exception);
    CheckPictureMemory(
        static_cast<std::int64_t>(header->columns), static_cast<std::int64_t>(header->rows),
        MagickPixelBytes(header->columns, header->rows), picture.MaxPictureBytes, source.Name);
  }
  TMagickException exception;
  TImagePtr image(
      BlobToImage(info.get(), source.Bytes.data(), source.Bytes.size(), exception.Info()),
      DestroyImage);
  if (!image) RefuseUnread(source, magick, exception);
  CheckPictureMemory(
      static_cast<std::int64_t>(image->columns), static_cast<std::int64_t>(image->rows),
      MagickPixelBytes(image->columns, image->rows), picture.MaxPictureBytes, source.Name);
  TLoadedFormat format;
  format.Number = FormatNumberOf(image->magick);
  format.Description = MagickDescription(image->magick);
  format.BitsPerPixel = MagickBitsPerPixel(*image);
  // The reader's profile travels like a JPEG's, in the APP2 text, unless CMYK colours were
  // converted through it into sRGB.
  const std::string profile = MagickColourProfile(*image);
  const bool cmyk = image->colorspace == CMYKColorspace;
  std::vector<std::string> messages;
  TBitmap bitmap = MagickToBitmap(*image, profile, messages);
  if (std::string_view(magick) == "WEBP") bitmap = UprightByExif(*image, std::move(bitmap));
  AssignBitmap(picture, std::move(bitmap), std::move(messages), cmyk ? "" : profile);
  return format;
}

// --- Our own readers ----------------------------------------------------------------------

TLoadedFormat LoadWithOwnReader(TJPEGImage& picture, const TSourceBytes& source,
                                const TOwnReader& reader) {
  TReadPicture read =
      reader.Read(source.Bytes.data(), source.Bytes.size(), picture.MaxPictureBytes, source.Name);
  AssignBitmap(picture, std::move(read.Bitmap), std::move(read.ColourMessages), read.Profile);
  return {reader.Number, reader.Description, read.BitsPerPixel};
}

const TOwnReader& OwnReaderOf(TSourceFormat number) {
  return *std::find_if(std::begin(kOwnReaders), std::end(kOwnReaders),
                       [number](const TOwnReader& reader) { return reader.Number == number; });
}

// --- JPEG and the raw hand-off file ------------------------------------------------------

// Refuses, by its header, a JPEG that the decoder could not take within the limits: its 24-bit
// picture beyond the budget, a progressive file's coefficients beyond it, too many scans.
void CheckJPEGLimits(TJPEGReader& reader, const TSourceBytes& source, std::uint64_t budget) {
  const TJPEGHeader& header = reader.Header();
  CheckPictureMemory(header.Width, header.Height,
                     PixelBytes(header.Width, header.Height, kBytesPer24BitPixel), budget,
                     source.Name);
  if (header.Progressive) {
    CheckPictureMemory(header.Width, header.Height, reader.CoefficientBytes(), budget, source.Name);
  }
  if (CountJPEGScans(source.Bytes.data(), source.Bytes.size(), kMaxJPEGScans) > kMaxJPEGScans) {
    RefuseScanCount(source.Name);
  }
}

TLoadedFormat LoadJPEG(TJPEGImage& picture, const TSourceBytes& source) {
  const std::vector<std::uint8_t>& bytes = source.Bytes;
  TLoadedFormat format;
  format.Number = kFormatJPEG;
  {
    TJPEGReader reader(bytes.data(), bytes.size());
    const TJPEGHeader& header = reader.Header();
    CheckJPEGLimits(reader, source, picture.MaxPictureBytes);
    format.BitsPerPixel = header.ColorSpace == TJPEGColorSpace::Grayscale ? 8 : 24;
    format.Description = HasExifData(CollectMarkerTexts(header.Markers)) ? kJPEGDescriptionEXIF
                                                                         : kJPEGDescriptionJFIF;
  }
  picture.LoadFromBytes(bytes);
  return format;
}

std::int32_t ReadInt32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

void LoadRawHandOff(TJPEGImage& picture, const std::filesystem::path& path, TSourceInfo& info) {
  constexpr std::size_t kHeaderBytes = 8, kBytesPerPixel = 4;
  const std::vector<std::uint8_t> bytes = ReadPictureFile(path, picture.MaxPictureBytes);
  const std::int32_t width = bytes.size() >= kHeaderBytes ? ReadInt32(bytes.data()) : 0;
  const std::int32_t height = bytes.size() >= kHeaderBytes ? ReadInt32(bytes.data() + 4) : 0;
  if (width <= 0 || height <= 0) throw EQvlError("The raw picture file is damaged");
  CheckPictureMemory(width, height, PixelBytes(width, height, kBytesPer24BitPixel),
                     picture.MaxPictureBytes, path.string());
  const std::size_t rowBytes = kBytesPerPixel * static_cast<std::size_t>(width);
  if (bytes.size() < kHeaderBytes + rowBytes * static_cast<std::size_t>(height)) {
    throw EQvlError("The raw picture file is damaged");
  }
  TBitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source =
        bytes.data() + kHeaderBytes + rowBytes * static_cast<std::size_t>(y);
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, source += 4, row += 3) {
      row[0] = source[2];
      row[1] = source[1];
      row[2] = source[0];
    }
  }
  picture.Assign(std::move(bitmap));

  info.Path.clear();
  info.Width = width;
  info.Height = height;
  info.FileSize = static_cast<std::int64_t>(width) * height * 3;
  info.BitsPerPixel = 24;
  info.CreationTime = info.LastWriteTime = std::chrono::system_clock::now();
  info.DatesRead = true;
  info.FormatNumber = kFormatBMP;
  info.FormatDescription = kRawHandOffDescription;
}

// --- Reader choice ----------------------------------------------------------------------

TLoadedFormat LoadByExtension(TJPEGImage& picture, const TSourceBytes& source,
                              const std::string& extension) {
  if (std::find(std::begin(kJPEGExtensions), std::end(kJPEGExtensions), extension) !=
      std::end(kJPEGExtensions)) {
    return LoadJPEG(picture, source);
  }
  for (const TExtensionReader& reader : kExtensionReaders) {
    if (extension == reader.Extension) return LoadWithMagick(picture, source, reader.Magick);
  }
  for (const TOwnExtension& own : kOwnExtensions) {
    if (extension == own.Extension)
      return LoadWithOwnReader(picture, source, OwnReaderOf(own.Number));
  }
  throw EQvlError("Unknown picture file extension (." + extension + ")");
}

bool StartsWith(const std::vector<std::uint8_t>& bytes,
                std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The content fallback: each reader the content points to, in turn; nullopt when none loads it.
std::optional<TLoadedFormat> LoadByContent(TJPEGImage& picture, const TSourceBytes& source) {
  const std::vector<std::uint8_t>& bytes = source.Bytes;
  std::vector<std::function<TLoadedFormat()>> candidates;
  if (StartsWith(bytes, {'B', 'M'}))
    candidates.emplace_back([&] { return LoadWithMagick(picture, source, "BMP"); });
  if (StartsWith(bytes, {0xFF, 0xD8}))
    candidates.emplace_back([&] { return LoadJPEG(picture, source); });
  for (const TOwnReader& reader : kOwnReaders) {
    if (reader.Recognises(bytes.data(), bytes.size()))
      candidates.emplace_back([&] { return LoadWithOwnReader(picture, source, reader); });
  }
  // GraphicsMagick asserts (aborting the program) when asked about no bytes at all.
  const char* detected = bytes.empty() ? nullptr : GetImageMagick(bytes.data(), bytes.size());
  const std::string magick = detected != nullptr ? ReaderForDetected(detected) : std::string();
  if (!magick.empty() && OfferedMagick(magick)) {
    candidates.emplace_back(
        [&picture, &source, magick] { return LoadWithMagick(picture, source, magick.c_str()); });
  }
  for (const auto& load : candidates) {
    try {
      return load();
    } catch (const EPictureLimit&) {
      throw;
    } catch (const EQvlError&) {
      // The next reader may still take it; the caller reports the first error.
    }
  }
  return std::nullopt;
}

void ReadFileFacts(const std::filesystem::path& path, TSourceInfo& info) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return;
  TFileTimes times;
  if (!ReadFileTimes(path, times)) return;
  info.FileSize = static_cast<std::int64_t>(size);
  info.CreationTime = times.Creation;
  info.LastWriteTime = times.LastWrite;
  info.DatesRead = true;
}

// Size facts of a loaded picture. Every loaded picture gets them, also one whose format has no
// number of its own (WebP, HEIC, ...), so the information window never shows a 0 x 0 picture.
void FillSizeFacts(TSourceInfo& info) {
  info.KnownFormat = info.FormatNumber != kFormatUnknown;
  if (info.FormatDescription.size() > kMaxFormatDescription)
    info.FormatDescription.resize(kMaxFormatDescription);
  info.RawSize = PaddedRowBytes(info.Width, info.BitsPerPixel) * info.Height;
  info.Size24 = static_cast<std::int64_t>(RowBytes24(info.Width)) * info.Height;
  if (info.FileSize > 0) {
    info.RawRatio = static_cast<float>(info.RawSize) / static_cast<float>(info.FileSize);
    info.Ratio24 = static_cast<float>(info.Size24) / static_cast<float>(info.FileSize);
  }
  const std::int64_t pixels = static_cast<std::int64_t>(info.Width) * info.Height;
  if (pixels > 0)
    info.FileBitsPerPixel = static_cast<float>(info.FileSize) * 8 / static_cast<float>(pixels);
}

}  // namespace

std::vector<std::string> PictureFileExtensions() {
  std::vector<std::string> extensions(std::begin(kJPEGExtensions), std::end(kJPEGExtensions));
  for (const TExtensionReader& reader : kExtensionReaders)
    extensions.emplace_back(reader.Extension);
  for (const TOwnExtension& own : kOwnExtensions) extensions.emplace_back(own.Extension);
  extensions.emplace_back(kRawHandOffExtension.substr(1));
  return extensions;
}

namespace {

// The frame facts of JPEG bytes whose header has been read once already.
TJPEGFrameFacts ReadFrameFacts(const std::vector<std::uint8_t>& bytes) {
  const TJPEGReader reader(bytes.data(), bytes.size());
  const TJPEGHeader& header = reader.Header();
  return {header.Components, header.Progressive, header.Sampling, reader.QuantTables()};
}

}  // namespace

void InitializePictureReaders(const char* programPath) {
  static std::once_flag once;
  std::call_once(once, [programPath] {
    InitializeMagick(programPath);
    // GraphicsMagick registers a reader when its format is first named; until then reading by
    // content cannot recognise that format. Every reader is registered here, before any load.
    TMagickException exception;
    (void)GetMagickInfo("*", exception.Info());
  });
}

void LoadPicture(TJPEGImage& picture, const std::filesystem::path& path, bool decode,
                 TSourceInfo& info, int previewWidth, int previewHeight) {
  InitializePictureReaders(nullptr);
  info = TSourceInfo{};
  info.Path = path.string();
  ReadFileFacts(path, info);
  if (IsRawHandOffFile(path)) {
    LoadRawHandOff(picture, path, info);
    FillSizeFacts(info);
    return;
  }

  const TSourceBytes source{ReadPictureFile(path, picture.MaxPictureBytes), path.string()};
  TLoadedFormat format;
  try {
    format = LoadByExtension(picture, source, ExtensionOf(path));
  } catch (const EPictureLimit&) {
    throw;
  } catch (const EQvlError&) {
    std::optional<TLoadedFormat> byContent = LoadByContent(picture, source);
    if (!byContent) throw;
    format = std::move(*byContent);
    info.ReadByContent = true;
  }
  info.FormatNumber = format.Number;
  info.FormatDescription = format.Description;
  info.BitsPerPixel = format.BitsPerPixel;
  const bool jpeg = format.Number == kFormatJPEG;
  info.Width = jpeg ? picture.Data()->Width : picture.Bitmap().Width();
  info.Height = jpeg ? picture.Data()->Height : picture.Bitmap().Height();
  FillSizeFacts(info);
  if (jpeg) info.JPEGFrame = ReadFrameFacts(picture.Data()->Bytes);

  if (decode && jpeg) {
    if (previewWidth > 0 && previewHeight > 0) {
      info.PreviewScale = ChoosePreviewScale(picture, previewWidth, previewHeight) > 0;
    }
    picture.Decode();
  }
}

bool IsRawHandOffFile(const std::filesystem::path& path) {
  return AsciiLower(path.string()).ends_with(kRawHandOffExtension);
}

}  // namespace qvl
