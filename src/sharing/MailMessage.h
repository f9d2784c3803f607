// MailMessage: handing a compressed result to the user's mail program — the attachment name, the
// MIME message file with the picture in Base64, the mailto link, and the xdg-email call — as one
// preparation step per method, so the window only shows, starts or opens what it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sharing/TempFiles.h"

namespace qvl {

// The values of the "EmailMethod" preference.
enum TEmailMethod : int { kEmailMAPI = 0, kEmailMimeEml = 1, kEmailMimeMsg = 2, kEmailMailto = 3 };

inline constexpr char kMimeBoundary[] = "----=_NextPart_000_0006_01C045C1.B174CB40";
inline constexpr char kUnableToSendMail[] = "Unable to send mail";
// The maker's address at the end of every message body.
inline constexpr char kMakerWebAddress[] = "https://tolvenard.example/";

// The file-name part of the image's source path with its extension replaced by ".jpg".
std::string AttachmentName(std::string_view sourcePath);

// The name of the temporary copy that a mail program attaches: `attachmentName` with every
// character other than ASCII letters, digits, '-', '_' and '.' as '_', and a leading '.' or '-'
// as '_' too, so that no mail program's command or compose text can read more into the path.
// The name as the user knows it goes in the subject.
std::string SafeAttachmentFileName(std::string_view attachmentName);

// "This e-mail created by Quenvale, " and the maker's address.
std::string MailBodyText();

// The whole MIME message file: the headers and text part with `attachmentName` put in (control
// characters as spaces, '"' as "'"), the image in Base64 lines of 76 characters, and the
// closing boundary. Every line ends in CR LF.
std::string MimeMessageText(std::string_view attachmentName, std::span<const std::uint8_t> jpeg);

// "mailto:?subject=" name "&body=" the quoted path, both percent-encoded.
std::string MailtoLink(std::string_view attachmentName, std::string_view filePath);

// The argument list of xdg-email: a compose window with the subject, body and attachment.
std::vector<std::string> XdgEmailArguments(std::string_view subject, std::string_view body,
                                           std::string_view attachment);

// What the window does to mail a result.
struct TMailHandOff {
  enum TAction { kNothing, kRunProgram, kOpen };
  TAction Action = kNothing;
  std::vector<std::string> Arguments;  // kRunProgram: the program and its arguments; when it
                                       // cannot be started or fails, "Unable to send mail"
  std::string Target;                  // kOpen: the message file or the link to open
  std::string Warning;                 // kNothing: a warning to show, or empty
};

// Prepares mailing the compressed result `jpeg` of the image from `sourcePath` by `method`:
// the temporary files are written into `temp`'s folder and listed there for deletion at the
// end of the program. A file that cannot be written gives the warning "Cannot create a
// temporary file"; methods 1 and 2 with no data, and unknown methods, do nothing.
TMailHandOff PrepareMail(int method, std::string_view sourcePath,
                         std::span<const std::uint8_t> jpeg, TTempFiles& temp);

}  // namespace qvl
