#include "batch/ResultName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/AsciiText.h"
#include "base/AtomicFile.h"
#include "metadata/ResultMark.h"

namespace qvl {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNumeralWidth = 255;

constexpr char kAffixWithSeparator[] = "File name prefix or suffix holds \"/\" or NUL: ";
constexpr char kAffixWithControl[] =
    "File name prefix or suffix holds a line feed or another control character: ";
constexpr char kOutsideDestination[] = "Result image would lie outside the destination folder: ";

std::size_t FileNameStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's "." in `path`, or npos.
std::size_t ExtensionStart(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < FileNameStart(path)) return std::string_view::npos;
  return dot;
}

// The part of `srcDir` below `srcFolder` ("" when srcDir is srcFolder or lies elsewhere).
std::string_view SubFolder(std::string_view srcDir, std::string_view srcFolder) {
  if (srcFolder.empty() || !srcDir.starts_with(srcFolder)) return {};
  std::string_view rest = srcDir.substr(srcFolder.size());
  if (srcFolder.back() == '/') return rest;
  if (!rest.starts_with('/')) return {};  // "/a/b" is not the folder of "/a/bc/x"
  return rest.substr(1);
}

// Glob match with "*" and "?", ASCII case folded; iterative with one backtrack point.
bool GlobMatch(std::string_view name, std::string_view mask) {
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    // A "*" of the mask is a wildcard even where the name holds a "*" itself.
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || AsciiLower(mask[m]) == AsciiLower(name[n]))) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Case-blind name order, bytes deciding between names that differ only in case.
bool NameBefore(const std::string& a, const std::string& b) {
  const auto foldedLess = [](char x, char y) { return AsciiLower(x) < AsciiLower(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), foldedLess)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), foldedLess))
    return false;
  return a < b;
}

struct TFolderEntries {
  std::vector<std::string> Files;
  std::vector<std::string> Folders;
};

TFolderEntries ReadFolder(const std::filesystem::path& folder) {
  TFolderEntries entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code statError;
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(statError)) {
      entries.Files.push_back(name);
    } else if (!it->is_symlink(statError) && it->is_directory(statError)) {
      entries.Folders.push_back(name);
    }
  }
  std::sort(entries.Files.begin(), entries.Files.end(), NameBefore);
  std::sort(entries.Folders.begin(), entries.Folders.end(), NameBefore);
  return entries;
}

// The first text prefix or suffix that holds one of `characters`, or "" when there is none.
std::string AffixHolding(const TBatchProcOptions& options, std::string_view characters) {
  for (const auto& [kind, text] : {std::pair{options.PrefixKind, &options.PrefixText},
                                   std::pair{options.SuffixKind, &options.SuffixText}}) {
    if (kind == kAffixText && text->find_first_of(characters) != std::string::npos) return *text;
  }
  return {};
}

// A text prefix or suffix that would leave the result's folder, or "" when there is none.
std::string AffixWithSeparator(const TBatchProcOptions& options) {
  return AffixHolding(options, std::string_view("/\0", 2));
}

// A text prefix or suffix with a control character (a line feed splits the log's lines and
// every listing of the result's name), or "" when there is none.
std::string AffixWithControl(const TBatchProcOptions& options) {
  static constexpr char kControls[] =
      "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17"
      "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F";
  return AffixHolding(options, kControls);
}

// Whether the loader reads `path` as a JPEG, which then keeps its extension: it does so for
// every file beginning with the JPEG start marker, whatever its name.
bool ContentIsJPEG(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<unsigned char, 2> start{};
  const bool jpeg =
      ::read(fd, start.data(), start.size()) == 2 && start[0] == 0xFF && start[1] == 0xD8;
  ::close(fd);
  return jpeg;
}

// Where paths lie, for the checks of a run over many files: each folder is resolved once, and
// every test works on text.
class TPathPlaces {
 public:
  TPathPlaces() {
    std::error_code error;
    workingFolder_ = fs::current_path(error).string();
  }

  // ResolvedEntry(path) as text; the folders of a run's many files are resolved once each.
  const std::string& Entry(const std::string& path) {
    const std::string_view name = std::string_view(path).substr(FileNameStart(path));
    if (name.empty() || name == "." || name == "..") return entry_ = ResolvedEntry(path).string();
    const std::string folder = FolderPart(path);
    auto [at, added] = folders_.try_emplace(folder);
    // Any name stands for the folder's files: only the folder is resolved.
    if (added) at->second = ResolvedEntry(folder + "_").parent_path().string();
    entry_.assign(at->second).append("/").append(name);
    return entry_;
  }

  // `path` lies in `folder` or below it, spelt out without resolving links.
  bool LiesInside(const std::string& path, const std::string& folder) const {
    const std::string base = NormalPath(Absolute(folder.empty() ? "." : folder));
    return !PathBelowFolder(NormalPath(Absolute(path)), base).empty();
  }

 private:
  std::string Absolute(const std::string& path) const {
    return path.starts_with('/') ? path : workingFolder_ + "/" + path;
  }

  std::string workingFolder_;
  std::unordered_map<std::string, std::string> folders_;
  std::string entry_;
};

std::string ReplacesOtherSource(const std::string& source, const std::string& other) {
  return "The result of " + EscapedText(source) + " would replace another source, " +
         EscapedText(other);
}

std::string ReplacesExistingFile(const std::string& source, const std::string& result) {
  return "The result of " + EscapedText(source) + " would replace an existing file, " +
         EscapedText(result);
}

std::string SameResultName(const std::string& first, const std::string& second,
                           const std::string& result) {
  return "The results of " + EscapedText(first) + " and " + EscapedText(second) +
         " would have the same name " + EscapedText(result);
}

using TFileIdentity = std::pair<dev_t, ino_t>;

// The identity of what `path` itself names (a link is not followed); none when nothing is there.
std::optional<TFileIdentity> EntryIdentity(const fs::path& path, bool* isFolder = nullptr) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (isFolder != nullptr) *isFolder = S_ISDIR(info.st_mode);
  return TFileIdentity{info.st_dev, info.st_ino};
}

// Directory entries (ResolvedEntry paths) by the places they name: by their folder (its identity
// where it exists, else its path with ASCII case folded) and their name with ASCII case folded,
// and by identity where the entry exists, so that names that differ only in case, or two names
// of one file, meet.
class TEntrySet {
 public:
  void Add(const fs::path& entry, std::size_t index) {
    byName_[NameKey(entry)].push_back(index);
    if (const auto identity = EntryIdentity(entry)) byIdentity_[*identity].push_back(index);
  }

  // The indices added with an entry that names the same place as `entry`.
  std::vector<std::size_t> Find(const fs::path& entry) const {
    std::vector<std::size_t> found;
    if (const auto byName = byName_.find(NameKey(entry)); byName != byName_.end())
      found = byName->second;
    if (const auto identity = EntryIdentity(entry)) {
      if (const auto same = byIdentity_.find(*identity); same != byIdentity_.end())
        found.insert(found.end(), same->second.begin(), same->second.end());
    }
    return found;
  }

 private:
  // The entry's folder by its identity where it exists (each folder asked once), then its name
  // with ASCII letters folded.
  std::string NameKey(const fs::path& entry) const {
    const std::string folder = entry.parent_path().string();
    auto [key, added] = folderKeys_.try_emplace(folder);
    if (added) {
      struct stat info {};
      key->second = ::stat(folder.c_str(), &info) == 0
                        ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                        : AsciiLower(folder);
    }
    return key->second + "/" + AsciiLower(entry.filename().string());
  }

  std::unordered_map<std::string, std::vector<std::size_t>> byName_;
  mutable std::unordered_map<std::string, std::string> folderKeys_;
  std::map<TFileIdentity, std::vector<std::size_t>> byIdentity_;
};

}  // namespace

std::string FileNamePart(std::string_view path) {
  return std::string(path.substr(FileNameStart(path)));
}

std::string FolderPart(std::string_view path) {
  return std::string(path.substr(0, FileNameStart(path)));
}

std::string ExtensionOf(std::string_view path) {
  const std::size_t dot = ExtensionStart(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string WithoutExtension(std::string_view path) {
  return std::string(path.substr(0, std::min(ExtensionStart(path), path.size())));
}

std::string BaseNameOf(std::string_view path) { return WithoutExtension(FileNamePart(path)); }

std::string ChangeExtension(std::string_view path, std::string_view extension) {
  return WithoutExtension(path).append(extension);
}

std::string CompleteFolder(std::string_view folder) {
  std::string result(folder);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

std::string NormalPath(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> steps;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    const std::string_view step = path.substr(from, slash - from);
    from = slash + 1;
    if (step.empty() || step == ".") continue;
    if (step == ".." && !steps.empty() && steps.back() != "..") {
      steps.pop_back();
    } else if (step != ".." || !absolute) {
      steps.push_back(step);  // ".." above the root stays at the root
    }
  }
  std::string normal = absolute ? "/" : "";
  for (std::size_t i = 0; i < steps.size(); ++i) normal.append(i == 0 ? "" : "/").append(steps[i]);
  return normal;
}

std::string_view PathBelowFolder(std::string_view normalPath, std::string_view normalFolder) {
  if (normalFolder.empty()) return normalPath.starts_with('/') ? std::string_view() : normalPath;
  if (normalFolder == "/") return normalPath.starts_with('/') ? normalPath.substr(1) : "";
  if (normalPath.size() <= normalFolder.size() || !normalPath.starts_with(normalFolder) ||
      normalPath[normalFolder.size()] != '/')
    return {};
  return normalPath.substr(normalFolder.size() + 1);
}

std::string EscapedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped.append("\\x").push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 15]);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

fs::path ResolvedEntry(std::string_view path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  const fs::path folder = absolute.parent_path();
  const fs::path resolved = fs::weakly_canonical(folder, error);
  return (error ? folder.lexically_normal() : resolved) / absolute.filename();
}

std::string Numeral(std::int32_t number, bool leadingZeros, std::int32_t digits) {
  std::string text = std::to_string(number);
  if (leadingZeros && digits > 0) {
    const std::size_t width = std::min(static_cast<std::size_t>(digits), kMaxNumeralWidth);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
  }
  return text;
}

std::string BuildResultName(std::string_view source, const TBatchProcOptions& options) {
  std::string extension = ExtensionOf(source);
  if (extension.empty()) extension = ".jpg";
  const std::string srcDir = FolderPart(source);

  std::string name = options.KeepOrigName ? BaseNameOf(source) : std::string();
  if (options.PrefixKind == kAffixText) {
    name.insert(0, options.PrefixText);
  } else if (options.PrefixKind == kAffixNumber) {
    name.insert(0, Numeral(options.PrefixNumber, options.LeadingZeros, options.NumDigits));
  }
  if (options.SuffixKind == kAffixText) {
    name.append(options.SuffixText);
  } else if (options.SuffixKind == kAffixNumber) {
    name.append(Numeral(options.SuffixNumber, options.LeadingZeros, options.NumDigits));
  }

  std::string result = options.DestFolder.empty()
                           ? srcDir
                           : options.DestFolder + std::string(SubFolder(srcDir, options.SrcFolder));
  result.append(name).append(extension);
  if (options.ForceJpgExt) result = ChangeExtension(result, ".jpg");
  return result;
}

std::string WrittenResultName(const std::string& source, TBatchProcOptions options) {
  options.ForceJpgExt = !ContentIsJPEG(source);
  return BuildResultName(source, options);
}

void AdvanceNumerals(TBatchProcOptions& options) {
  const auto next = [](std::int32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
  };
  options.PrefixNumber = next(options.PrefixNumber);
  options.SuffixNumber = next(options.SuffixNumber);
}

TResultPathCheck CheckResultPaths(const std::vector<std::string>& sources,
                                  const TBatchProcOptions& options, unsigned rights,
                                  std::string_view ownMark) {
  using TCheck = TResultPathCheck;
  if (const std::string affix = AffixWithSeparator(options); !affix.empty())
    return {TCheck::kRefused, kAffixWithSeparator + EscapedText(affix)};
  if (const std::string affix = AffixWithControl(options); !affix.empty())
    return {TCheck::kRefused, kAffixWithControl + EscapedText(affix)};
  TPathPlaces places;
  TEntrySet sourceEntries, resultEntries;
  for (std::size_t i = 0; i < sources.size(); ++i) sourceEntries.Add(places.Entry(sources[i]), i);
  TBatchProcOptions naming = options;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    const std::string result = WrittenResultName(source, naming);
    AdvanceNumerals(naming);
    if (!places.LiesInside(result,
                           options.DestFolder.empty() ? FolderPart(source) : options.DestFolder))
      return {TCheck::kRefused, kOutsideDestination + EscapedText(result)};
    const fs::path entry = places.Entry(result);
    bool isFolder = false;
    if (const std::vector<std::size_t> hit = sourceEntries.Find(entry); !hit.empty()) {
      if ((rights & kReplaceOwnSources) == 0) return {TCheck::kReplacesSources, kWouldOverwrite};
      for (const std::size_t other : hit) {
        if (other != i) return {TCheck::kRefused, ReplacesOtherSource(source, sources[other])};
      }
    } else if (EntryIdentity(entry, &isFolder) && !isFolder && (rights & kReplaceOtherFiles) == 0 &&
               (ownMark.empty() || !FileCarriesResultMark(entry, ownMark))) {
      return {TCheck::kReplacesFiles, ReplacesExistingFile(source, result)};
    }
    if (const std::vector<std::size_t> earlier = resultEntries.Find(entry); !earlier.empty())
      return {TCheck::kRefused, SameResultName(sources[earlier.front()], source, result)};
    resultEntries.Add(entry, i);
  }
  return {};
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (GlobMatch(name, mask)) return true;
  return mask.ends_with(".*") && name.find('.') == std::string_view::npos &&
         GlobMatch(name, mask.substr(0, mask.size() - 2));
}

void ListFolderFiles(std::vector<std::string>& list, std::string_view folder, std::string_view mask,
                     bool withSubfolders) {
  const std::string complete = CompleteFolder(folder);
  const TFolderEntries entries =
      ReadFolder(complete.empty() ? std::filesystem::path(".") : std::filesystem::path(complete));
  for (const std::string& name : entries.Files) {
    if (MatchesMask(name, mask) && !IsTemporaryFileName(name)) list.push_back(complete + name);
  }
  if (!withSubfolders) return;
  for (const std::string& name : entries.Folders)
    ListFolderFiles(list, complete + name, mask, true);
}

std::vector<std::string> FilterMasks(std::string_view filter, int index) {
  std::vector<std::string> masks;
  if (index < 1) return masks;
  // Field 2 * index - 1 (0-based) holds the masks of filter `index`.
  std::size_t start = 0;
  for (int field = 0; field < 2 * index - 1; ++field) {
    const std::size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) return masks;
    start = bar + 1;
  }
  const std::string_view part = filter.substr(start, filter.find('|', start) - start);
  std::size_t from = 0;
  while (from <= part.size()) {
    const std::size_t semicolon = std::min(part.find(';', from), part.size());
    if (semicolon > from) masks.emplace_back(part.substr(from, semicolon - from));
    from = semicolon + 1;
  }
  return masks;
}

}  // namespace qvl
