// ResultMark: the small mark a batch result carries so that a later run knows it: an APP9
// segment right after the start of the file (and after a JFIF header) holding the program's
// signature and a digest of what shaped the result (the profile and the settings; the batch
// makes it). It never holds a path, a name or a time, so one run gives the same bytes on every
// machine. A source's mark never travels into a result, which gets its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl {

inline constexpr int kResultMarkCode = 0xE9;          // APP9
inline constexpr std::size_t kResultDigestSize = 16;  // bytes of the digest in the mark

// SHA-256 of `profileBytes`, a zero byte and `settingsText`, cut to kResultDigestSize bytes.
std::string ResultMarkDigest(std::string_view profileBytes, std::string_view settingsText);

// True for the data of an APPn segment that is a mark of this program.
bool IsResultMarkSegment(int code, std::string_view data);

// Puts the mark with `digest` (kResultDigestSize bytes) into the JPEG `bytes`, after the start
// of image and a JFIF header that follows it. Bytes that do not begin as a JPEG stay as they are.
void AddResultMark(std::vector<std::uint8_t>& bytes, std::string_view digest);

// The digest of the mark among the segments at the start of the JPEG `data`: those before the
// first frame or scan that lie whole within `size` bytes. None when there is no mark there.
std::optional<std::string> FindResultMark(const std::uint8_t* data, std::size_t size);

// Whether the file at `path` begins as a JPEG whose first segments carry the mark with `digest`.
// Reads only the start of the file, where this program puts its mark.
bool FileCarriesResultMark(const std::filesystem::path& path, std::string_view digest);

}  // namespace qvl
