// Scanner: pictures from scanners and cameras through the SANE scanner layer: whether the layer
// is installed, the devices it offers (the "Select Source..." list) and the acquisition of one
// picture from a device as a 24-bit bitmap ("Acquire..."), with the temporary BMP file the
// windows open it from. The layer is loaded when a TScanner is made, so the program runs without
// it.
#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

inline constexpr char kScannerNotInstalled[] =
    "No scanner support is installed. Install the SANE scanner drivers (package \"libsane1\") to "
    "acquire pictures from a scanner or a camera.";
inline constexpr char kUnableToAcquire[] = "Unable to acquire image";
inline constexpr char kUnableToWriteAcquired[] =
    "Unable to write a temporary file for acquired image storing.";

// The shared library of the scanner layer.
inline constexpr char kSaneLibrary[] = "libsane.so.1";

// A device as the scanner layer names it; Name is what Acquire takes.
struct TScanDevice {
  std::string Name;
  std::string Vendor;
  std::string Model;
  std::string Type;

  bool operator==(const TScanDevice&) const = default;
};

// The text a source list shows: "Vendor Model (type)", and the device's name after a dash.
std::string DeviceLabel(const TScanDevice& device);

// A device option to set before acquiring: the option's name and its value as text (decimal
// numbers, "1"/"0" or "true"/"false" for switches, a word of the option's list for texts).
struct TScanSetting {
  std::string Name;
  std::string Value;
};

struct TSaneApi;

// One session of the scanner layer. The layer is process-wide and not thread-safe: one TScanner
// at a time, used from one thread at a time; only a stop request may come from another thread.
class TScanner {
 public:
  // Loads the scanner layer from `library` and starts it; Available() tells whether that worked.
  explicit TScanner(const char* library = kSaneLibrary);
  ~TScanner();
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;

  bool Available() const { return api_ != nullptr; }

  // The devices of every driver the layer is configured for (this may take seconds while the
  // drivers look for their hardware). Throws EQvlError with kScannerNotInstalled when the layer
  // is not available, or kUnableToAcquire when it cannot list its devices.
  std::vector<TScanDevice> Devices();

  // Scans one picture from the device named `device`: colour when the device offers it, then
  // `settings` in their order. Grey, line-art, 16-bit and three-pass pictures become 24-bit
  // bitmaps; 1-bit colour, which has no agreed layout, fails. Throws EQvlError with
  // kScannerNotInstalled when the layer is not available, and with kUnableToAcquire when the device
  // cannot be opened, refuses a setting or fails while scanning; throws Abort when `stop` is
  // requested, which also cancels a scan in progress.
  TBitmap Acquire(const std::string& device, const std::vector<TScanSetting>& settings,
                  std::stop_token stop);

 private:
  const TSaneApi* api_ = nullptr;
};

// Writes an acquired picture as a BMP file in the temporary folder ("TLV", a unique part and
// ".BMP"), which the caller opens and then deletes. Throws EQvlError with kUnableToWriteAcquired,
// a line break and the file name when it cannot be written; no partial file is left.
std::filesystem::path SaveAcquiredPicture(const TBitmap& picture);

}  // namespace qvl
