// SharingAnswers: what the photo hosting and photo sharing services answer and how the program
// reads it: the account ID in a typed text or control-page link, the coded error messages, the
// upload answer (link, account, gallery) and the gallery list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvl {

inline constexpr std::size_t kSharingIDLength = 8;

// State of an upload or gallery-list request.
enum TUploadState : int { kUploadRunning = 1, kUploadDone = 2, kUploadFailed = 3 };

inline constexpr char kUploadErrorPrefix[] = "Error uploading photo.";
inline constexpr char kCannotCreateTempFile[] = "Cannot create a temporary file";
inline constexpr char kNoGalleryName[] = "(no name)";

// An 8-character account ID from a typed ID or a control-page link ("/1/" ID "_ctr.htm"),
// lowercased; empty when the text holds none. A text of at most 8 characters is the ID itself
// and must have exactly 8; a longer one must have "/" + 8 characters + "_ctr" (first "_ctr").
std::string ParseSharingID(std::string_view text);

// The message for the code after "err=" (up to the next CR) in a service answer; the message
// of code 0 when there is no code, it is not a decimal number, no CR ends it, or it is
// outside 0..8.
std::string SharingErrorText(std::string_view answer);

// A service's answer to an upload, read as the services write it.
struct TUploadAnswer {
  bool Success = false;
  std::string Link;       // the image (hosting) or the account's control page (sharing)
  std::string UserID;     // the account in the link; empty for a hosting link
  std::string GalleryID;  // after "pid=" up to the next CR, lowercased; may be empty
};

// Success needs "OK!" and a link: from just after the first "URL=" through the first ".jpg"
// after it, or, when there is none, the first ".htm"; the link must be an http or https
// address, since the windows open it. Anything else is a failure.
TUploadAnswer ParseUploadAnswer(std::string_view answer);

// The gallery list out of a list answer: everything up to "OK!" and the line end after it (CR
// LF, or a lone LF or CR) removed. False (and `list` untouched) when the answer has no "OK!".
bool ExtractGalleryList(std::string_view answer, std::string& list);

struct TGalleryEntry {
  std::string ID;    // the line's first 8 characters
  std::string Name;  // after the separator, "&#" decimal ";" references decoded (UTF-8);
                     // "(no name)" when empty
};

// One entry per line of a gallery list (CR LF, CR or LF); lines shorter than an ID are skipped.
std::vector<TGalleryEntry> ParseGalleryList(std::string_view list);

}  // namespace qvl
