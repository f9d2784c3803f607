/*
 * Reads the plain-text answers of the sharing services. Lookups of "key=" values go through a
 * lowercased copy of the answer and stop at the next CR. Error codes index a fixed table of
 * messages. An upload answer is accepted only with "OK!" and an http or https link. Gallery lists
 * are split into lines, and the decimal character references in their names are turned into UTF-8.
 */
#include "sharing/SharingAnswers.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "base/AsciiText.h"

namespace qvl {

namespace {

// Indexed by the service's error code. Code 0 doubles as the message for any missing or unknown
// code, which SharingErrorText keeps within 0..8.
constexpr std::array<const char*, 9> kErrorMessages = {
    "Time-out or unknown error. Please check your Internet connection.",
    "No file.",
    "File size exceeds the allowed maximum. To learn more, read Terms of Service.",
    "Not supported file format.",
    "Time-out or unknown error. Please check your Internet connection.",
    "Cannot save uploaded file. Request support.",
    "Unknown error. Request support.",
    "Invalid Photo Sharing user ID. Enter a new ID or clear the entered value from Options > "
    "Preferences > Online Services.",
    "Invalid gallery ID. Create a new gallery, or select form existing ones.",
};

// The text after the first `key` up to the next CR; nullopt-like false when either is missing.
bool ValueBeforeCR(std::string_view text, std::string_view key, std::string_view& value) {
  const std::size_t start = text.find(key);
  if (start == std::string_view::npos) return false;
  const std::size_t from = start + key.size();
  const std::size_t cr = text.find('\r', from);
  if (cr == std::string_view::npos) return false;
  // The value is cut from whatever text is passed in, so a lowercased answer gives a lowercased
  // value.
  value = text.substr(from, cr - from);
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

// Writes the standard UTF-8 form chosen by the code's size: 0xE9 becomes C3 A9, and 0x20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsCharacterCode(std::uint32_t code) {
  // Zero, surrogates and anything above the Unicode range are rejected, so a reference to one of
  // them stays as text.
  return code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// Every "&#" decimal ";" that names a character becomes that character; other text stays.
std::string DecodeCharacterReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ref = text.find("&#", i);
    if (ref == std::string_view::npos) break;
    out.append(text.substr(i, ref - i));
    const std::size_t digits = ref + 2;
    const std::size_t semicolon = text.find(';', digits);
    std::uint32_t code = 0;
    const char* first = text.data() + digits;
    // With no ';' the range is empty, so the parse fails and the "&#" is copied as text.
    const char* last = semicolon == std::string_view::npos ? first : text.data() + semicolon;
    const auto [end, error] = std::from_chars(first, last, code);
    // For "a&#233;b" this gives "a", then U+00E9 in UTF-8, then "b". The texts "&#x41;" and "&#;"
    // fail this test and keep their "&#".
    if (semicolon != std::string_view::npos && semicolon > digits && error == std::errc() &&
        end == last && IsCharacterCode(code)) {
      AppendUtf8(out, code);
      i = semicolon + 1;
    } else {
      out.append("&#");
      // Resuming at the digits means a later "&#" in the same stretch can still be decoded.
      i = digits;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

}  // namespace

std::string ParseSharingID(std::string_view text) {
  std::string id = AsciiLower(text);
  if (id.size() > kSharingIDLength) {
    const std::size_t marker = id.find("_ctr");
    const bool framed = marker != std::string::npos && marker >= kSharingIDLength + 1 &&
                        id[marker - kSharingIDLength - 1] == '/';
    id = framed ? id.substr(marker - kSharingIDLength, kSharingIDLength) : std::string();
  }
  if (id.size() < kSharingIDLength) id.clear();
  return id;
}

std::string SharingErrorText(std::string_view answer) {
  const std::string lower = AsciiLower(answer);
  std::string_view codeText;
  int code = 0;
  if (ValueBeforeCR(lower, "err=", codeText)) {
    const char* last = codeText.data() + codeText.size();
    const auto [end, error] = std::from_chars(codeText.data(), last, code);
    if (error != std::errc() || end != last) code = 0;
  }
  // A negative or too large code falls back to message 0, so the index always stays in range.
  if (code < 0 || code >= static_cast<int>(kErrorMessages.size())) code = 0;
  return kErrorMessages[static_cast<std::size_t>(code)];
}

TUploadAnswer ParseUploadAnswer(std::string_view answer) {
  TUploadAnswer result;
  const std::size_t urlKey = answer.find("URL=");
  if (answer.find("OK!") == std::string_view::npos || urlKey == std::string_view::npos) {
    return result;
  }
  const std::size_t start = urlKey + 4;
  std::size_t end = answer.find(".jpg", start);
  if (end == std::string_view::npos) end = answer.find(".htm", start);
  if (end == std::string_view::npos) return result;
  const std::string_view link = answer.substr(start, end + 4 - start);
  if (!StartsWithNoCase(link, "http://") && !StartsWithNoCase(link, "https://")) return result;

  result.Success = true;
  result.Link = std::string(link);
  // A hosting link without "/" + ID + "_ctr" leaves UserID empty.
  result.UserID = ParseSharingID(link);
  std::string_view gallery;
  const std::string lower = AsciiLower(answer);
  // The gallery ID is taken from the lowercased answer, so it is lowercase. "OK!" and "URL=" above
  // are matched case-sensitively.
  if (ValueBeforeCR(lower, "pid=", gallery)) result.GalleryID = std::string(gallery);
  return result;
}

bool ExtractGalleryList(std::string_view answer, std::string& list) {
  const std::size_t ok = answer.find("OK!");
  if (ok == std::string_view::npos) return false;
  std::string_view rest = answer.substr(ok + 3);
  if (rest.starts_with("\r\n")) {
    rest.remove_prefix(2);
  } else if (rest.starts_with('\n') || rest.starts_with('\r')) {
    rest.remove_prefix(1);
  }
  list = std::string(rest);
  return true;
}

std::vector<TGalleryEntry> ParseGalleryList(std::string_view list) {
  std::vector<TGalleryEntry> entries;
  while (!list.empty()) {
    const std::size_t lineEnd = list.find_first_of("\r\n");
    const std::string_view line = list.substr(0, lineEnd);
    std::size_t next = lineEnd == std::string_view::npos ? list.size() : lineEnd + 1;
    // CR LF counts as one break, and a lone CR or LF also ends a line. An empty line between two
    // breaks is skipped as too short.
    if (lineEnd != std::string_view::npos && list[lineEnd] == '\r' && next < list.size() &&
        list[next] == '\n') {
      ++next;
    }
    list.remove_prefix(next);
    if (line.size() < kSharingIDLength) continue;
    TGalleryEntry entry;
    entry.ID = std::string(line.substr(0, kSharingIDLength));
    // The one separator character after the ID is skipped, whatever it is.
    if (line.size() > kSharingIDLength + 1) {
      entry.Name = DecodeCharacterReferences(line.substr(kSharingIDLength + 1));
    }
    if (entry.Name.empty()) entry.Name = kNoGalleryName;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace qvl
