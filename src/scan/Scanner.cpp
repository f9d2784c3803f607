#include "scan/Scanner.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "base/Error.h"
#include "imaging/BitmapFile.h"

namespace qvl {

// The scanner layer's entry points, looked up in its library at run time.
struct TSaneApi {
  decltype(&sane_init) Init;
  decltype(&sane_exit) Exit;
  decltype(&sane_get_devices) GetDevices;
  decltype(&sane_open) Open;
  decltype(&sane_close) Close;
  decltype(&sane_get_option_descriptor) GetOptionDescriptor;
  decltype(&sane_control_option) ControlOption;
  decltype(&sane_get_parameters) GetParameters;
  decltype(&sane_start) Start;
  decltype(&sane_read) Read;
  decltype(&sane_cancel) Cancel;
};

namespace {

// No real scan comes near this many bytes in one frame; a device reporting more is refused.
constexpr std::size_t kMaxFrameBytes = std::size_t{2} << 30;
constexpr int kMaxSide = 1 << 20;

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

std::optional<TSaneApi> LoadSaneApi(const char* library) {
  // The library stays loaded for the life of the process: its drivers keep state across
  // sessions, and unloading it between them gains nothing.
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  TSaneApi api{};
  const bool complete =
      Resolve(handle, "sane_init", api.Init) && Resolve(handle, "sane_exit", api.Exit) &&
      Resolve(handle, "sane_get_devices", api.GetDevices) &&
      Resolve(handle, "sane_open", api.Open) && Resolve(handle, "sane_close", api.Close) &&
      Resolve(handle, "sane_get_option_descriptor", api.GetOptionDescriptor) &&
      Resolve(handle, "sane_control_option", api.ControlOption) &&
      Resolve(handle, "sane_get_parameters", api.GetParameters) &&
      Resolve(handle, "sane_start", api.Start) && Resolve(handle, "sane_read", api.Read) &&
      Resolve(handle, "sane_cancel", api.Cancel);
  if (!complete) return std::nullopt;
  return api;
}

// One entry-point table per library, loaded on first use.
const TSaneApi* SaneApi(const char* library) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<TSaneApi>> loaded;
  const std::lock_guard lock(mutex);
  auto [entry, added] = loaded.try_emplace(library);
  if (added) entry->second = LoadSaneApi(library);
  return entry->second ? &*entry->second : nullptr;
}

[[noreturn]] void FailAcquiring() { throw EQvlError(kUnableToAcquire); }

[[noreturn]] void ThrowWriteError(const std::string& path) {
  throw EQvlError(std::string(kUnableToWriteAcquired) + "\n" + path);
}

// A status of the scanner layer: a cancel we asked for is an Abort, anything else not good fails.
void Check(SANE_Status status, const std::stop_token& stop) {
  if (status == SANE_STATUS_GOOD) return;
  if (stop.stop_requested()) throw Abort();
  FailAcquiring();
}

std::string Text(SANE_String_Const text) { return text != nullptr ? text : ""; }

// An open device, closed with the object.
class TDevice {
 public:
  TDevice(const TSaneApi& api, const std::string& name) : api_(api) {
    if (api_.Open(name.c_str(), &handle_) != SANE_STATUS_GOOD) FailAcquiring();
  }
  ~TDevice() {
    api_.Cancel(handle_);
    api_.Close(handle_);
  }
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;
  SANE_Handle Get() const { return handle_; }
  bool Parameters(SANE_Parameters& p) const {
    return api_.GetParameters(handle_, &p) == SANE_STATUS_GOOD;
  }

  // The option's number and description, or 0 and null when the device has no such option.
  std::pair<SANE_Int, const SANE_Option_Descriptor*> Option(std::string_view name) const {
    for (SANE_Int i = 1;; ++i) {
      const SANE_Option_Descriptor* option = api_.GetOptionDescriptor(handle_, i);
      if (option == nullptr) return {0, nullptr};
      if (option->name != nullptr && name == option->name) return {i, option};
    }
  }

  bool Offers(std::string_view name, std::string_view value) const {
    const auto [index, option] = Option(name);
    if (option == nullptr || !SANE_OPTION_IS_ACTIVE(option->cap) ||
        !SANE_OPTION_IS_SETTABLE(option->cap) ||
        option->constraint_type != SANE_CONSTRAINT_STRING_LIST) {
      return false;
    }
    for (SANE_String_Const const* word = option->constraint.string_list; *word != nullptr; ++word) {
      if (value == *word) return true;
    }
    return false;
  }

  // Sets an option from its text; an unknown, inactive or fixed option, a value that does not
  // fit the option's type or one the device refuses fails the acquisition.
  void Set(const TScanSetting& setting) {
    const auto [index, option] = Option(setting.Name);
    if (option == nullptr || !SANE_OPTION_IS_ACTIVE(option->cap) ||
        !SANE_OPTION_IS_SETTABLE(option->cap)) {
      FailAcquiring();
    }
    SANE_Word word = 0;
    std::vector<char> text;
    void* value = &word;
    switch (option->type) {
      case SANE_TYPE_BOOL:
        word = ParseSwitch(setting.Value);
        break;
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED:
        if (option->size != static_cast<SANE_Int>(sizeof(SANE_Word))) FailAcquiring();
        word = option->type == SANE_TYPE_INT ? ParseInt(setting.Value) : ParseFixed(setting.Value);
        break;
      case SANE_TYPE_STRING:
        if (setting.Value.size() >= static_cast<std::size_t>(option->size)) FailAcquiring();
        text.assign(static_cast<std::size_t>(option->size), '\0');
        std::memcpy(text.data(), setting.Value.data(), setting.Value.size());
        value = text.data();
        break;
      case SANE_TYPE_BUTTON:
        value = nullptr;
        break;
      default:
        FailAcquiring();
    }
    SANE_Int info = 0;
    if (api_.ControlOption(handle_, index, SANE_ACTION_SET_VALUE, value, &info) !=
        SANE_STATUS_GOOD) {
      FailAcquiring();
    }
  }

 private:
  static SANE_Word ParseSwitch(const std::string& text) {
    if (text == "1" || text == "true" || text == "yes") return SANE_TRUE;
    if (text == "0" || text == "false" || text == "no") return SANE_FALSE;
    FailAcquiring();
  }
  static SANE_Word ParseInt(const std::string& text) {
    SANE_Word value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) FailAcquiring();
    return value;
  }
  static SANE_Word ParseFixed(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > -32768.0 && value < 32768.0)) FailAcquiring();
    return SANE_FIX(value);
  }

  const TSaneApi& api_;
  SANE_Handle handle_ = nullptr;
};

// --- Frames to bitmap ----------------------------------------------------------------------

// Sample `i` of a row at the frame's depth, as a byte: 16-bit samples (in this machine's byte
// order) keep their high byte; 1-bit samples (line art, grey frames only) are black when set.
template <int Depth>
std::uint8_t SampleAt(const std::uint8_t* row, std::size_t i) {
  if constexpr (Depth == 8) {
    return row[i];
  } else if constexpr (Depth == 16) {
    std::uint16_t sample = 0;
    std::memcpy(&sample, row + 2 * i, sizeof sample);
    return static_cast<std::uint8_t>(sample >> 8);
  } else {
    return ((row[i >> 3] >> (7 - (i & 7))) & 1) != 0 ? 0 : 255;
  }
}

// Writes `rows` rows of a frame into the bitmap: an RGB frame fills all three bytes of a pixel,
// a grey frame all three with its one sample, a red, green or blue frame only its own byte.
template <int Depth>
void PutFrameRows(TBitmap& bitmap, const std::uint8_t* data, const SANE_Parameters& p, int rows) {
  const int width = bitmap.Width();
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* src = data + static_cast<std::size_t>(y) * p.bytes_per_line;
    std::uint8_t* dst = bitmap.ScanLine(y);
    switch (p.format) {
      case SANE_FRAME_RGB:
        for (int x = 0; x < width; ++x, dst += 3) {
          dst[2] = SampleAt<Depth>(src, 3 * static_cast<std::size_t>(x));
          dst[1] = SampleAt<Depth>(src, 3 * static_cast<std::size_t>(x) + 1);
          dst[0] = SampleAt<Depth>(src, 3 * static_cast<std::size_t>(x) + 2);
        }
        break;
      case SANE_FRAME_GRAY:
        for (int x = 0; x < width; ++x, dst += 3) {
          dst[0] = dst[1] = dst[2] = SampleAt<Depth>(src, static_cast<std::size_t>(x));
        }
        break;
      default: {
        // Blue, green and red bytes lie at 0, 1 and 2: a red frame fills byte 2.
        const int channel = p.format == SANE_FRAME_RED ? 2 : p.format == SANE_FRAME_GREEN ? 1 : 0;
        for (int x = 0; x < width; ++x, dst += 3) {
          dst[channel] = SampleAt<Depth>(src, static_cast<std::size_t>(x));
        }
      }
    }
  }
}

void PutFrame(TBitmap& bitmap, const std::vector<std::uint8_t>& data, const SANE_Parameters& p,
              int rows) {
  switch (p.depth) {
    case 1:
      PutFrameRows<1>(bitmap, data.data(), p, rows);
      break;
    case 8:
      PutFrameRows<8>(bitmap, data.data(), p, rows);
      break;
    default:
      PutFrameRows<16>(bitmap, data.data(), p, rows);
      break;
  }
}

// A frame form this layer can turn into a bitmap: 8 or 16 bits, or 1 bit for line art in grey
// frames (colour at 1 bit has no agreed layout).
bool UsableFormat(const SANE_Parameters& p) {
  const bool knownFormat = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB ||
                           p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN ||
                           p.format == SANE_FRAME_BLUE;
  return knownFormat &&
         (p.depth == 8 || p.depth == 16 || (p.depth == 1 && p.format == SANE_FRAME_GRAY));
}

// The parameters of a started frame: a usable form, rows long enough for their pixels, and a
// size within bounds (lines -1: not known before the end).
bool UsableParameters(const SANE_Parameters& p) {
  if (!UsableFormat(p) || p.pixels_per_line <= 0 || p.pixels_per_line > kMaxSide || p.lines == 0 ||
      p.lines < -1 || p.lines > kMaxSide) {
    return false;
  }
  const std::size_t samples =
      static_cast<std::size_t>(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1);
  return static_cast<std::size_t>(p.bytes_per_line) >= (samples * p.depth + 7) / 8;
}

// Colour when the device offers it, then the caller's settings; a form the device already
// announces as unusable fails before anything moves.
void Prepare(TDevice& scanner, const std::vector<TScanSetting>& settings) {
  if (scanner.Offers(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_COLOR)) {
    scanner.Set({SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_COLOR});
  }
  for (const TScanSetting& setting : settings) scanner.Set(setting);
  SANE_Parameters announced{};
  if (scanner.Parameters(announced) && !UsableFormat(announced)) FailAcquiring();
}

// Reads a started frame to its end into `data`.
void ReadFrame(const TSaneApi& api, SANE_Handle handle, const std::stop_token& stop,
               std::vector<std::uint8_t>& data) {
  std::array<SANE_Byte, 65536> buffer;
  data.clear();
  for (;;) {
    if (stop.stop_requested()) throw Abort();
    SANE_Int length = 0;
    const SANE_Status status = api.Read(handle, buffer.data(), buffer.size(), &length);
    if (status == SANE_STATUS_EOF) break;
    Check(status, stop);
    data.insert(data.end(), buffer.begin(), buffer.begin() + length);
    if (data.size() > kMaxFrameBytes) FailAcquiring();
  }
  // A driver may end a cancelled frame as if it were complete.
  if (stop.stop_requested()) throw Abort();
}

}  // namespace

std::string DeviceLabel(const TScanDevice& device) {
  std::string label = device.Vendor;
  if (!device.Model.empty()) label += (label.empty() ? "" : " ") + device.Model;
  if (!device.Type.empty()) label += " (" + device.Type + ")";
  return label.empty() ? device.Name : label + " - " + device.Name;
}

TScanner::TScanner(const char* library) : api_(SaneApi(library)) {
  SANE_Int version = 0;
  if (api_ != nullptr && api_->Init(&version, nullptr) != SANE_STATUS_GOOD) api_ = nullptr;
}

TScanner::~TScanner() {
  if (api_ != nullptr) api_->Exit();
}

std::vector<TScanDevice> TScanner::Devices() {
  if (api_ == nullptr) throw EQvlError(kScannerNotInstalled);
  const SANE_Device** list = nullptr;
  if (api_->GetDevices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr) FailAcquiring();
  std::vector<TScanDevice> devices;
  for (; *list != nullptr; ++list) {
    devices.push_back(
        {Text((*list)->name), Text((*list)->vendor), Text((*list)->model), Text((*list)->type)});
  }
  return devices;
}

TBitmap TScanner::Acquire(const std::string& device, const std::vector<TScanSetting>& settings,
                          std::stop_token stop) {
  if (api_ == nullptr) throw EQvlError(kScannerNotInstalled);
  if (stop.stop_requested()) throw Abort();
  TDevice scanner(*api_, device);
  Prepare(scanner, settings);
  // A stop request cancels the scan at once, even inside a blocking read; the callback is gone
  // before the device closes.
  const std::stop_callback cancel(stop, [&] { api_->Cancel(scanner.Get()); });
  TBitmap picture;
  std::vector<std::uint8_t> data;
  for (bool lastFrame = false; !lastFrame;) {
    Check(api_->Start(scanner.Get()), stop);
    SANE_Parameters p{};
    Check(api_->GetParameters(scanner.Get(), &p), stop);
    if (!UsableParameters(p)) FailAcquiring();
    ReadFrame(*api_, scanner.Get(), stop, data);
    // The rows that arrived count: a device may only estimate its line count before the scan.
    const std::size_t rows = data.size() / static_cast<std::size_t>(p.bytes_per_line);
    if (rows == 0 || rows > static_cast<std::size_t>(kMaxSide)) FailAcquiring();
    if (picture.Empty()) {
      picture = TBitmap(p.pixels_per_line, static_cast<int>(rows));
    } else if (p.pixels_per_line != picture.Width()) {
      FailAcquiring();
    }
    PutFrame(picture, data, p, std::min(static_cast<int>(rows), picture.Height()));
    lastFrame = p.last_frame != SANE_FALSE;
  }
  return picture;
}

std::filesystem::path SaveAcquiredPicture(const TBitmap& picture) {
  const char* temporary = std::getenv("TMPDIR");
  std::string path =
      ((temporary != nullptr && *temporary != '\0') ? std::filesystem::path(temporary)
                                                    : std::filesystem::path("/tmp")) /
      "TLVXXXXXX.BMP";
  const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) ThrowWriteError(path);
  const std::vector<std::uint8_t> bytes = EncodeBMP(picture);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || written != bytes.size()) {
    ::unlink(path.c_str());
    ThrowWriteError(path);
  }
  return path;
}

}  // namespace qvl
