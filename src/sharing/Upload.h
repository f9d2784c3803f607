// Upload: the operations of the photo hosting and photo sharing services — sending one image
// (UploadImage), fetching an account's gallery list — and the service pages the windows link to.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/ProgramOptions.h"
#include "sharing/SharingAnswers.h"
#include "sharing/SharingClient.h"

namespace qvl {

// The connection to the services as the preferences set it (addresses; the other fields keep
// their defaults).
inline TSharingConnection SharingConnectionFrom(const ProgramOptions& options) {
  TSharingConnection connection;
  connection.HostingServiceURL = options.HostingServiceURL;
  connection.SharingServiceURL = options.SharingServiceURL;
  return connection;
}

// Sends the compressed image `jpeg` to the service's script as a multipart form: "UPLD" (empty),
// for sharing "UID" = `userID` and "PID" = `galleryID`, then the file "upfile" ("upload.jpg",
// type "IMAGE/JPEG"). The client's work handler sees the progress; its stop token ends the
// request. Returns the success flag. On success `text` is the link of the answer and both IDs
// are the answer's (a hosting link has no user ID, so `userID` becomes empty); on failure
// `text` is "Error uploading photo." and the reason, and the IDs are unchanged. Never throws.
bool UploadImage(std::span<const std::uint8_t> jpeg, TSharingClient& client,
                 TSharingService service, std::string& text, std::string& galleryID,
                 std::string& userID);

// Fetches the gallery list of the account `userID` from the sharing script. kUploadDone: `text`
// is the list (see ParseGalleryList). kUploadFailed: `text` is the coded message of the answer,
// or why nothing was asked. Never throws.
TUploadState GetGalleryList(TSharingClient& client, std::string_view userID, std::string& text);

// Pages of the services, empty while the service's address is not set: the account's control
// page ("/1/" ID "_ctr.htm" on the sharing service), the terms of service ("/terms.htm" on the
// hosting service) and a service's home page (its root).
std::string ControlPageURL(const TSharingConnection& connection, std::string_view userID);
std::string TermsOfServiceURL(const TSharingConnection& connection);
std::string HomePageURL(const TSharingConnection& connection, TSharingService service);

}  // namespace qvl
