/*
 * Builds the upload form and the gallery-list query, sends them through TSharingClient and turns
 * the answer into the caller's text and IDs with the answer parsers; every failure, thrown ones
 * included, becomes a message. Page links are built from the configured addresses with any
 * credentials stripped and trailing slashes trimmed.
 */
#include "sharing/Upload.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace qvl {

namespace {

constexpr char kUploadFileName[] = "upload.jpg";
constexpr char kUploadContentType[] = "IMAGE/JPEG";

std::string UploadFailure(const std::string& reason) {
  return std::string(kUploadErrorPrefix) + " " + reason;
}

// A failed request's message: the coded message of the answer; when nothing was sent because
// the address is not set, which setting is missing; when the service's certificate, answer or
// redirect was refused, which.
std::string FailureReason(const TServiceAnswer& answer) {
  const bool told = answer.Outcome == TServiceOutcome::kNotConfigured ||
                    answer.Outcome == TServiceOutcome::kRefused;
  // For kFailed and for a 2xx answer that does not parse, the message is coded from the answer
  // body, not taken from Problem.
  return told ? answer.Problem : SharingErrorText(answer.Answer);
}

// `url` without the "user:password@" part of its authority: a link shown to the user, copied
// or opened in a browser never carries the service account's credentials.
std::string WithoutCredentials(std::string url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.rfind('@', end - 1);
  if (at != std::string::npos && at >= start && at < end) url.erase(start, at + 1 - start);
  return url;
}

std::string ServicePage(const TSharingConnection& connection, TSharingService service,
                        std::string_view path) {
  std::string url = WithoutCredentials(connection.ServiceURL(service));
  if (url.empty()) return url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url.append(path);
}

}  // namespace

bool UploadImage(std::span<const std::uint8_t> jpeg, TSharingClient& client,
                 TSharingService service, std::string& text, std::string& galleryID,
                 std::string& userID) {
  try {
    std::vector<TFormField> fields;
    fields.push_back(TFormField::Text("UPLD", ""));
    if (service == TSharingService::kSharing) {
      fields.push_back(TFormField::Text("UID", userID));
      fields.push_back(TFormField::Text("PID", galleryID));
    }
    fields.push_back(TFormField::File("upfile", jpeg, kUploadFileName, kUploadContentType));
    const std::string_view script =
        service == TSharingService::kSharing ? kSharingScript : kHostingScript;
    const TServiceAnswer answer = client.PostForm(service, script, fields);
    const TUploadAnswer parsed = answer.Outcome == TServiceOutcome::kAnswered
                                     ? ParseUploadAnswer(answer.Answer)
                                     : TUploadAnswer();
    if (!parsed.Success) {
      text = UploadFailure(FailureReason(answer));
      return false;
    }
    // The IDs are written only here, so a failed upload leaves the caller's account and gallery as
    // they were.
    text = parsed.Link;
    userID = parsed.UserID;
    galleryID = parsed.GalleryID;
    return true;
  } catch (const std::exception&) {
    // The exception's own text is not used; the message is coded from an empty answer.
    text = UploadFailure(SharingErrorText({}));
    return false;
  }
}

TUploadState GetGalleryList(TSharingClient& client, std::string_view userID, std::string& text) {
  try {
    const TServiceAnswer answer =
        client.Get(TSharingService::kSharing,
                   std::string(kSharingScript) + "?cmd=gl&upld=1&uid=" + PercentEncode(userID));
    if (answer.Outcome == TServiceOutcome::kAnswered && ExtractGalleryList(answer.Answer, text)) {
      return kUploadDone;
    }
    text = FailureReason(answer);
  } catch (const std::exception&) {
    text = SharingErrorText({});
  }
  return kUploadFailed;
}

std::string ControlPageURL(const TSharingConnection& connection, std::string_view userID) {
  // The same encoding keeps the ID to one path segment: an ID "a/b" becomes "a%2Fb".
  return ServicePage(connection, TSharingService::kSharing,
                     "/1/" + PercentEncode(userID) + "_ctr.htm");
}

std::string TermsOfServiceURL(const TSharingConnection& connection) {
  return ServicePage(connection, TSharingService::kHosting, "/terms.htm");
}

std::string HomePageURL(const TSharingConnection& connection, TSharingService service) {
  return ServicePage(connection, service, "/");
}

}  // namespace qvl
