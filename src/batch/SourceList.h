// SourceList: the sources of a command-line batch that reaches past one folder: every file
// matching a mask in a folder and its subfolders, or the paths a file list names, each source
// once; and one share of them, chosen by a stable hash of each source's path relative to the
// sources' folder, so that N runs with shares 0..N-1 cover every source exactly once.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl {

// Share `Index` of `Count` shares (Index < Count); the default takes every source.
struct TShard {
  std::uint32_t Index = 0;
  std::uint32_t Count = 1;

  bool operator==(const TShard&) const = default;
};

// "K/N" with decimal K and N, 0 <= K < N; none for anything else (text, N = 0, K >= N, signs,
// spaces, numbers beyond 32 bits).
std::optional<TShard> ParseShard(std::string_view text);

// The share (0..count-1) of the source whose path relative to the sources' folder is
// `relativePath`: a 64-bit FNV-1a hash of its bytes, mixed, modulo `count`. It depends on
// nothing else, so it is the same on every machine, in every list and in every order.
std::uint32_t ShareOf(std::string_view relativePath, std::uint32_t count);

// `path` relative to `folder` when it lies below it, else `path` itself; both taken as written
// (no links resolved) after NormalPath.
std::string RelativeSourcePath(std::string_view path, std::string_view folder);

// Where the sources come from and which of them a run takes.
struct TSourceRequest {
  std::string Folder;  // the sources' folder; relative list entries start from it
  std::string Mask;    // a name mask with * and ?; empty (only with a list) takes every name
  bool Recurse = false;
  TShard Shard;
};

// An entry of a file list that names no regular file.
struct TListProblem {
  std::uint32_t Line = 0;  // 1-based
  std::string Path;
};

// The sources of a run: its share of them in list order, each once, and the entries of a file
// list that were left out because they name no file.
struct TSourceList {
  std::string Folder;  // the sources' folder as the paths spell it: ends with "/", or is empty
  std::vector<std::string> Files;
  std::vector<TListProblem> Problems;
  std::size_t Listed = 0;  // entries found before the share was taken
};

// Every file matching the request's mask in its folder (and, with Recurse, in its subfolders:
// ListFolderFiles), then its share.
TSourceList ListSources(const TSourceRequest& request);

// The sources a file list names, one path a line (a CR before the line break is dropped, empty
// lines are skipped), as absolute paths: a relative path starts from the request's folder (made
// absolute against the working folder); every path is spelt without "." and ".." steps (NormalPath
// below) and the result is the same whether an entry is written relative or absolute. A path whose
// name does not match a non-empty mask, or that is one of this program's temporary files, is left
// out; a path named twice is taken once (where it is first named); then the share is taken, and
// only the paths of the share are looked up: one that is not a regular file becomes a problem and
// is left out. Work and memory grow linearly with the list.
TSourceList ReadSourceList(std::istream& list, const TSourceRequest& request);

}  // namespace qvl
