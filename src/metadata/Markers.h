// Markers: the APPn and comment segments a result carries. A source's segments are kept as
// 17 texts (APP0..APP15 and the comment); the keep mask decides which are written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/KeepMask.h"

namespace qvl {

inline constexpr int kMarkerTextCount = 17;  // APP0..APP15 and the comment
// Joins several segments of one APPn kind inside its marker text.
inline constexpr const char* kMarkerSeparator = "@@@QVL@@@";

using TMarkerTexts = std::array<std::string, kMarkerTextCount>;

struct TMarkerSegment {
  int Code = 0;  // 0xE0 + n for APPn, 0xFE for the comment
  std::string Data;
  bool operator==(const TMarkerSegment&) const = default;
};

// True when the APP1 text holds EXIF data: at least 8 bytes starting "EXIF" in any case.
bool HasExifData(const TMarkerTexts& texts);

// The 17 texts of a source's segments (APPn and COM, in file order): each APPn segment's data
// is appended to text n after a separator when the text is not empty, each comment to text 16
// after CR LF when it is not empty. Segments of other kinds are ignored.
TMarkerTexts CollectMarkerTexts(const std::vector<TMarkerSegment>& segments);

// True for a segment that describes how the data of its file is coded: a JFIF header (APP0
// beginning "JFIF" and a zero byte) or an Adobe segment (APP14 beginning "Adobe", which gives
// the colour transform). Such a segment of a source never describes a result.
bool DescribesCoding(int code, std::string_view data);

// The segments to write, in file order: for each kept, non-empty APPn text its pieces between
// separators (a trailing separator adds no empty segment), then the comment. Pieces that
// describe the source's coding (DescribesCoding) are left out: the encoder writes the JFIF and
// Adobe segments that describe the result as written; so is a batch mark (ResultMark.h). The
// comment segment holds the own comment followed by CR LF and the source's comments when those are
// kept and present, the own comment alone when only it is present, and the kept source
// comments alone when there is no own comment. A comment longer than one segment's 65,533
// bytes continues in further COM segments.
std::vector<TMarkerSegment> BuildMarkerSegments(const TMarkerTexts& texts, std::int32_t keepMask,
                                                const std::string& ownComment);

}  // namespace qvl
