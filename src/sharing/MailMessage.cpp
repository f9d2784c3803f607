/*
 * Builds what the window needs to mail a compressed picture. PrepareMail picks a method and writes
 * either a temporary JPEG copy or a whole MIME message file into the TTempFiles folder. It returns
 * a program to run with its arguments, a file or mailto link to open, or a warning. The MIME text
 * is the fixed header block holding the header-safe attachment name, then the Base64 lines of the
 * picture, then the closing boundary. The mailto and xdg-email forms point the mail program at the
 * copied file instead.
 */
#include "sharing/MailMessage.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "sharing/Base64Enc.h"
#include "sharing/SharingAnswers.h"
#include "sharing/SharingClient.h"

namespace qvl {

namespace {

// Tries of a fresh message-file name before giving up.
constexpr int kMessageNameTries = 256;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A file name fit for a header line and a quoted parameter: a line break or other control
// character (legal in file names) would start a header of the name's choosing, and a quote
// would end the parameter, so they become a space and an apostrophe.
std::string HeaderSafe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
    if (c == '"') c = '\'';
  }
  return safe;
}

std::string MimeHeaderText(std::string_view attachmentName) {
  const std::string boundary = kMimeBoundary;
  const std::string name = HeaderSafe(attachmentName);
  return "Reply-To: \r\n"
         "From: \r\n"
         "Subject: " +
         name +
         "\r\n"
         "MIME-Version: 1.0\r\n"
         "X-Priority: 3\r\n"
         "X-MSMail-Priority: Normal\r\n"
         "X-Unsent: 1\r\n"
         "Content-Type: multipart/mixed;\r\n"
         "\tboundary=\"" +
         boundary +
         "\"\r\n"
         "X-MimeOLE: Produced By Microsoft MimeOLE V4.72.3110.3\r\n"
         "\r\n"
         "This is a multi-part message in MIME format.\r\n"
         "\r\n"
         "--" +
         boundary +
         "\r\n"
         "Content-Type: text/plain\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "\r\n"
         "\r\n"
         "\r\n" +
         MailBodyText() +
         "\r\n"
         "\r\n"
         "--" +
         boundary +
         "\r\n"
         "Content-Type: image/jpeg;\r\n"
         "\tname=\"" +
         name +
         "\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment;\r\n"
         "\tfilename=\"" +
         name +
         "\"\r\n"
         "\r\n";
}

// A new message file "TLV" + four hex digits of the millisecond tick + `extension`, written
// without replacing any file (an earlier message may still be open); empty when none could be.
std::string WriteMessageFile(std::string_view text, const char* extension, TTempFiles& temp) {
  const std::string& folder = temp.Folder();
  if (folder.empty()) return {};
  // The millisecond tick only seeds the name, and only its low 16 bits appear in it. Each failed
  // exclusive write moves on to the next number, so at most 256 neighbouring names are tried.
  auto unique = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  for (int attempt = 0; attempt < kMessageNameTries; ++attempt, ++unique) {
    char name[16];
    std::snprintf(name, sizeof name, "TLV%04X", unique & 0xFFFFu);
    const std::string path = folder + "/" + name + extension;
    // An exclusive write fails when the name already exists, so an earlier message that is still
    // open is never overwritten. Only a file that was written is listed in `temp` for deletion.
    if (WriteFileBytes(path, AsBytes(text), /*exclusive=*/true)) {
      temp.Add(path);
      return path;
    }
  }
  return {};
}

TMailHandOff Warn() {
  TMailHandOff handOff;
  // On every write failure the hand-off stays at kNothing, with only this warning text set.
  handOff.Warning = kCannotCreateTempFile;
  return handOff;
}

}  // namespace

std::string AttachmentName(std::string_view sourcePath) {
  return std::filesystem::path(sourcePath).filename().replace_extension(".jpg").string();
}

std::string SafeAttachmentFileName(std::string_view attachmentName) {
  std::string name(attachmentName);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A '-' or '.' passes only after the first character, so "-a.jpg" becomes "_a.jpg" and ".jpg"
    // becomes "_jpg".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || (i > 0 && (c == '-' || c == '.'));
    if (!plain) name[i] = '_';
  }
  return name;
}

std::string MailBodyText() {
  return std::string("This e-mail created by Quenvale, ") + kMakerWebAddress;
}

std::string MimeMessageText(std::string_view attachmentName, std::span<const std::uint8_t> jpeg) {
  // The Base64 lines end without CR LF, so the blank line and the closing "--boundary--" are added
  // here.
  return MimeHeaderText(attachmentName) + Base64Lines(jpeg, 76) + "\r\n\r\n--" + kMimeBoundary +
         "--\r\n";
}

std::string MailtoLink(std::string_view attachmentName, std::string_view filePath) {
  std::string body;
  // The path is wrapped in double quotes before it is encoded, so the body reads as one quoted
  // path even when the path holds spaces.
  body.append("\"").append(filePath).append("\"");
  return "mailto:?subject=" + PercentEncode(attachmentName) + "&body=" + PercentEncode(body);
}

std::vector<std::string> XdgEmailArguments(std::string_view subject, std::string_view body,
                                           std::string_view attachment) {
  return {"xdg-email",       "--subject", std::string(subject),   "--body",
          std::string(body), "--attach",  std::string(attachment)};
}

TMailHandOff PrepareMail(int method, std::string_view sourcePath,
                         std::span<const std::uint8_t> jpeg, TTempFiles& temp) {
  TMailHandOff handOff;
  switch (method) {
    case kEmailMAPI: {
      const std::string path =
          WriteTempCopy(temp, SafeAttachmentFileName(AttachmentName(sourcePath)), jpeg);
      if (path.empty()) return Warn();
      handOff.Action = TMailHandOff::kRunProgram;
      // The copy on disk carries the sanitised name, while the subject given to xdg-email keeps
      // the attachment name unaltered.
      handOff.Arguments = XdgEmailArguments(AttachmentName(sourcePath), MailBodyText(), path);
      break;
    }
    case kEmailMimeEml:
    case kEmailMimeMsg: {
      // With no data, the hand-off stays at kNothing with no warning. The MAPI and mailto cases do
      // not check for empty data here.
      if (jpeg.empty()) break;
      const std::string path = WriteMessageFile(MimeMessageText(AttachmentName(sourcePath), jpeg),
                                                method == kEmailMimeEml ? ".eml" : ".msg", temp);
      if (path.empty()) return Warn();
      handOff.Action = TMailHandOff::kOpen;
      handOff.Target = path;
      break;
    }
    case kEmailMailto: {
      const std::string path =
          WriteTempCopy(temp, SafeAttachmentFileName(AttachmentName(sourcePath)), jpeg);
      if (path.empty()) return Warn();
      handOff.Action = TMailHandOff::kOpen;
      // Target is the mailto link, not the file; the attached path travels inside the link's body
      // text.
      handOff.Target = MailtoLink(AttachmentName(sourcePath), path);
      break;
    }
    default:
      break;
  }
  return handOff;
}

}  // namespace qvl
