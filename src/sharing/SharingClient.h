// TSharingClient: the HTTP client of the photo hosting and photo sharing services (libcurl):
// where the services are, how long a request may take, whom to trust, and the two requests the
// program makes — a GET of a service script and a multipart POST of an image.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qvl {

enum class TSharingService { kSharing, kHosting };

inline constexpr char kSharingScript[] = "/cgi-bin/share.exe";
inline constexpr char kHostingScript[] = "/cgi-bin/upload.exe";

// Where the services are and how requests to them are made. Addresses are base addresses such as
// "https://host" or "http://host:8080" (a trailing "/" is ignored); an https address is always
// checked (certificate and host name).
struct TSharingConnection {
  std::string HostingServiceURL;
  std::string SharingServiceURL;
  // A PEM file of the certificate authorities to trust, such as a private service's own;
  // empty: the system's. There is no way to switch the checks off.
  std::string CAFile;
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(20)};
  std::chrono::milliseconds ListTimeout{std::chrono::seconds(60)};    // a gallery list, whole
  std::chrono::milliseconds UploadTimeout{std::chrono::minutes(10)};  // an upload, whole

  const std::string& ServiceURL(TSharingService service) const {
    return service == TSharingService::kSharing ? SharingServiceURL : HostingServiceURL;
  }
};

// The name of the setting that holds a service's address, for messages.
const char* ServiceSettingName(TSharingService service);

// Every byte but ASCII letters, digits and "-._~" as "%" and two upper-case hex digits.
std::string PercentEncode(std::string_view text);

// One field of a multipart form: a plain value, or a file part when FileName is set.
struct TFormField {
  static TFormField Text(std::string name, std::string value) {
    TFormField field;
    field.Name = std::move(name);
    field.Value = std::move(value);
    return field;
  }
  static TFormField File(std::string name, std::span<const std::uint8_t> data, std::string fileName,
                         std::string contentType) {
    TFormField field;
    field.Name = std::move(name);
    field.FileData = data;
    field.FileName = std::move(fileName);
    field.ContentType = std::move(contentType);
    return field;
  }

  std::string Name;
  std::string Value;
  std::span<const std::uint8_t> FileData;
  std::string FileName;
  std::string ContentType;
};

// The outcome of one request. kAnswered: Answer is the body of a 2xx answer. kNotConfigured:
// the service's address is missing or unusable and nothing was sent; Problem names the setting.
// kRefused: the service was reached but refused: its certificate was not trusted, its answer
// was over 4 MiB, or it redirected off the service; Problem says which, for the user.
// kFailed: transport error, time-out, stop or another status; Problem says which, without the
// request's address or fields.
enum class TServiceOutcome { kAnswered, kNotConfigured, kRefused, kFailed };
struct TServiceAnswer {
  TServiceOutcome Outcome = TServiceOutcome::kFailed;
  std::string Answer;
  std::string Problem;
};

// One client per thread. Cookies set by a service are kept for the client's later requests.
// Redirects are followed (at most 5) only within the service's own scheme, host and port.
// Proxies from the environment are honoured, except for a service on the loopback interface.
class TSharingClient {
 public:
  // Work progress of a POST: bytes of the body sent so far and the body's size. Runs on the
  // thread of the request; it must not destroy the client.
  using TWorkHandler = std::function<void(std::int64_t sent, std::int64_t total)>;

  explicit TSharingClient(TSharingConnection connection);
  ~TSharingClient();
  TSharingClient(const TSharingClient&) = delete;
  TSharingClient& operator=(const TSharingClient&) = delete;

  TWorkHandler OnWork;
  // A stop requested through this token ends a running request at its next progress report.
  void SetStopToken(std::stop_token stop) { stop_ = std::move(stop); }
  const TSharingConnection& Connection() const { return connection_; }
  // The size of the body of the running or last POST (0 before the first); the progress
  // handlers divide by it.
  std::int64_t BodySize() const { return bodySize_; }

  // GET of `pathAndQuery` (starting with "/") on the service.
  TServiceAnswer Get(TSharingService service, std::string_view pathAndQuery);
  // Multipart form POST to `path` on the service, the fields in the given order.
  TServiceAnswer PostForm(TSharingService service, std::string_view path,
                          const std::vector<TFormField>& fields);

 private:
  struct THandle;
  class TRequest;

  TSharingConnection connection_;
  std::unique_ptr<THandle> handle_;
  std::stop_token stop_;
  std::int64_t bodySize_ = 0;
};

}  // namespace qvl
