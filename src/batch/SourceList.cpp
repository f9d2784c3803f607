/*
 * Builds a run's list of sources, either by listing a folder or by reading a text list of paths,
 * and narrows it to one share. ListSources and ReadSourceList both hash each path relative to the
 * sources' folder with ShareOf, so a file lands in the same share whichever way it was named.
 * ReadSourceList filters, shares and deduplicates entries as text, and only then asks the file
 * system about the entries that remain.
 */
#include "batch/SourceList.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "base/AtomicFile.h"
#include "batch/ResultName.h"

namespace qvl {

namespace {

// A decimal number of at most 32 bits, digits only.
std::optional<std::uint32_t> Decimal(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The text must be non-empty, must be all digits and must fit in 32 bits; any trailing text,
  // such as the "/3" of "2/3", is refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  if (text.front() < '0' || text.front() > '9') return {};
  return value;
}

// Each byte is taken as unsigned, so a byte above 127 hashes the same whether char is signed or
// not.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The finaliser of MurmurHash3: spreads FNV-1a's bits, whose low ones alone vary little.
std::uint64_t Mixed(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  return hash ^ (hash >> 33);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts as one, while a folder or a
  // broken link does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An entry of a file list, until the list has been read.
struct TListEntry {
  std::string Path;  // NormalPath of the entry, started from the request's folder
  // The 1-based list line, kept so that a problem can point back to it.
  std::uint32_t Line = 0;
};

// Keeps the first entry of each path, in list order: sorting indices costs memory for one
// number per entry rather than a second copy of every path.
void KeepFirstOfEach(std::vector<TListEntry>& entries) {
  std::vector<std::uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  // stable_sort keeps equal paths in list order, so only the later copies get marked. For example,
  // paths b, a, b give the order 1, 0, 2, and only index 2 is marked.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return entries[a].Path < entries[b].Path;
  });
  std::vector<bool> repeated(entries.size(), false);
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (entries[order[i]].Path == entries[order[i - 1]].Path) repeated[order[i]] = true;
  }
  std::size_t kept = 0;
  // Compacts in place, moving each kept entry forward, so the survivors stay in list order.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (repeated[i]) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
}

}  // namespace

std::optional<TShard> ParseShard(std::string_view text) {
  // Splits at the first "/". "3/4" gives share 3 of 4, while "4/4", "0/0" and "1/2/3" (whose count
  // "2/3" is not all digits) give none.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {};
  const std::optional<std::uint32_t> index = Decimal(text.substr(0, slash));
  const std::optional<std::uint32_t> count = Decimal(text.substr(slash + 1));
  if (!index || !count || *count == 0 || *index >= *count) return {};
  return TShard{*index, *count};
}

std::uint32_t ShareOf(std::string_view relativePath, std::uint32_t count) {
  // With zero or one share, every source is share 0; this also keeps the modulo below from
  // dividing by zero.
  if (count <= 1) return 0;
  return static_cast<std::uint32_t>(Mixed(Fnv1a(relativePath)) % count);
}

std::string RelativeSourcePath(std::string_view path, std::string_view folder) {
  const std::string normal = NormalPath(path);
  const std::string_view below = PathBelowFolder(normal, NormalPath(folder));
  return below.empty() ? normal : std::string(below);
}

TSourceList ListSources(const TSourceRequest& request) {
  TSourceList sources;
  // CompleteFolder leaves an empty folder empty, so for the current folder the paths carry no
  // prefix and `below` is 0.
  sources.Folder = CompleteFolder(request.Folder);
  ListFolderFiles(sources.Files, request.Folder, request.Mask, request.Recurse);
  sources.Listed = sources.Files.size();
  if (request.Shard.Count <= 1) return sources;
  // A listed path is the completed folder followed by the path below it.
  const std::size_t below = sources.Folder.size();
  const auto otherShare = [&](const std::string& path) {
    return ShareOf(std::string_view(path).substr(below), request.Shard.Count) !=
           request.Shard.Index;
  };
  // Hashing the part below the folder keeps the share independent of how the folder was spelt, and
  // it matches what ReadSourceList hashes.
  std::erase_if(sources.Files, otherShare);
  return sources;
}

TSourceList ReadSourceList(std::istream& list, const TSourceRequest& request) {
  TSourceList sources;
  std::error_code error;
  // An empty folder means the working folder. If absolute fails, it returns an empty path, the
  // folder becomes "" and relative entries stay relative.
  const std::string folder = NormalPath(
      std::filesystem::absolute(request.Folder.empty() ? "." : request.Folder, error).string());
  sources.Folder = CompleteFolder(folder);
  std::vector<TListEntry> entries;
  std::string line;
  // `number` counts every line read, empty ones included, so problem lines match the file's own
  // numbering.
  for (std::uint32_t number = 1; std::getline(list, line); ++number) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty()) continue;
    ++sources.Listed;
    // With folder "/data/", both "x/../a.jpg" and "/data/a.jpg" become "/data/a.jpg", and
    // KeepFirstOfEach later takes them as one.
    std::string path = NormalPath(line.starts_with('/') ? line : sources.Folder + line);
    const std::string name = FileNamePart(path);
    if (IsTemporaryFileName(name)) continue;
    if (!request.Mask.empty() && !MatchesMask(name, request.Mask)) continue;
    // Repeats of a path hash alike, so taking the share before deduplication changes nothing.
    // Files of other shares are never looked up.
    if (request.Shard.Count > 1) {
      const std::string_view below = PathBelowFolder(path, folder);
      if (ShareOf(below.empty() ? path : below, request.Shard.Count) != request.Shard.Index)
        continue;
    }
    entries.push_back({std::move(path), number});
  }
  KeepFirstOfEach(entries);
  sources.Files.reserve(entries.size());
  for (TListEntry& entry : entries) {
    // A missing path, a folder or a broken link becomes a problem, carrying the line where the
    // path was first named.
    if (IsRegularFile(entry.Path)) {
      sources.Files.push_back(std::move(entry.Path));
    } else {
      sources.Problems.push_back({entry.Line, std::move(entry.Path)});
    }
  }
  return sources;
}

}  // namespace qvl
