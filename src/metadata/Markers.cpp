/*
 * Converts between a source's APPn and COM segments and 17 texts, and back into the segments a
 * result writes. CollectMarkerTexts folds each segment into its text. BuildMarkerSegments splits
 * each kept APPn text on kMarkerSeparator, drops pieces that describe coding or are batch marks,
 * and appends the comment through AddComment. The separator must not occur inside segment data, or
 * a piece would be split in two.
 */
#include "metadata/Markers.h"

#include <cctype>
#include <string_view>

#include "metadata/ResultMark.h"

namespace qvl {

bool HasExifData(const TMarkerTexts& texts) {
  const std::string& app1 = texts[1];
  // An APP1 text shorter than 8 bytes fails even when it begins "EXIF".
  if (app1.size() < 8) return false;
  static constexpr std::string_view kExif = "EXIF";
  for (std::size_t i = 0; i < kExif.size(); ++i) {
    // Converting to unsigned char keeps toupper defined for bytes above 127, so "Exif" also
    // matches.
    if (std::toupper(static_cast<unsigned char>(app1[i])) != kExif[i]) return false;
  }
  return true;
}

namespace {

// A segment holds at most 65,533 data bytes: a longer comment (several kept source comments
// joined, or a long own comment) continues in further COM segments instead of failing the pass.
void AddComment(std::vector<TMarkerSegment>& segments, const std::string& text) {
  // 65,535, the largest length field, less the two length bytes. A 70,000-byte comment gives
  // segments of 65,533 and 4,467 bytes, and an empty text gives none.
  constexpr std::size_t kMaxSegmentData = 65533;
  for (std::size_t start = 0; start < text.size(); start += kMaxSegmentData) {
    segments.push_back({0xFE, text.substr(start, kMaxSegmentData)});
  }
}

}  // namespace

TMarkerTexts CollectMarkerTexts(const std::vector<TMarkerSegment>& segments) {
  constexpr int kApp0 = 0xE0, kComment = 0xFE;
  TMarkerTexts texts;
  for (const TMarkerSegment& segment : segments) {
    int index = -1;
    const char* joint = kMarkerSeparator;
    // Codes 0xE0 to 0xEF map to texts 0 to 15, so APP1 (0xE1) goes to text 1.
    if (segment.Code >= kApp0 && segment.Code < kApp0 + 16) {
      index = segment.Code - kApp0;
    } else if (segment.Code == kComment) {
      index = kCommentMarkerIndex;
      joint = "\r\n";
    }
    if (index < 0) continue;
    std::string& text = texts[static_cast<std::size_t>(index)];
    // A text that is still empty takes no joint, so empty data followed by another segment leaves
    // no separator before it.
    if (!text.empty()) text += joint;
    text += segment.Data;
  }
  return texts;
}

bool DescribesCoding(int code, std::string_view data) {
  constexpr int kApp0 = 0xE0, kApp14 = 0xEE;
  // The explicit length keeps the zero byte in the prefix, where a plain literal would end at it.
  return (code == kApp0 && data.starts_with(std::string_view("JFIF\0", 5))) ||
         (code == kApp14 && data.starts_with("Adobe"));
}

std::vector<TMarkerSegment> BuildMarkerSegments(const TMarkerTexts& texts, std::int32_t keepMask,
                                                const std::string& ownComment) {
  std::vector<TMarkerSegment> segments;
  const std::string_view separator = kMarkerSeparator;
  for (int j = 0; j < 16; ++j) {
    const std::string& text = texts[static_cast<std::size_t>(j)];
    if ((keepMask & KeepBit(j)) == 0 || text.empty()) continue;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(separator, start);
      if (end == std::string::npos) end = text.size();
      const std::string_view piece = std::string_view(text).substr(start, end - start);
      // A source's batch mark says how the source was made, never how its result is.
      if (!DescribesCoding(0xE0 + j, piece) && !IsResultMarkSegment(0xE0 + j, piece))
        segments.push_back({0xE0 + j, std::string(piece)});
      // When the last piece ends the text, start moves past text.size() and the loop stops. Two
      // adjacent separators still yield an empty piece.
      start = end + separator.size();
    }
  }
  const std::string& sourceComments = texts[kCommentMarkerIndex];
  const bool keepComments = (keepMask & kKeepCommentBit) != 0 && !sourceComments.empty();
  // Own and source comments are joined into one text before splitting, so a long joined comment
  // can span segment boundaries.
  if (!ownComment.empty() && keepComments) {
    AddComment(segments, ownComment + "\r\n" + sourceComments);
  } else if (!ownComment.empty()) {
    AddComment(segments, ownComment);
  } else if (keepComments) {
    AddComment(segments, sourceComments);
  }
  return segments;
}

}  // namespace qvl
