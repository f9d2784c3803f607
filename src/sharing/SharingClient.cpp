/*
 * Talks to the sharing services over HTTP, using one libcurl easy handle per client. Get and
 * PostForm each build a TRequest with their own time budget. Run joins the configured service
 * address and the path, sends the request, and follows redirects itself, one hop at a time, only
 * within the same scheme, host and port. Answers are collected in memory up to a size cap, and
 * upload progress and stop requests pass through the transfer callback. Problems come back in a
 * TServiceAnswer with an outcome and a problem text.
 */
#include "sharing/SharingClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "base/AsciiText.h"

namespace qvl {

namespace {

// The cap is 4 MiB; the write callback refuses anything more, and Run reports the overflow in
// whole megabytes.
constexpr std::size_t kMaxAnswerBytes = 4u << 20;
constexpr int kMaxRedirects = 5;
constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

void InitCurlOnce() {
  // libcurl's global setup runs once per process, however many clients are made, and before the
  // first easy handle is created.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* ServiceTitle(TSharingService service) {
  return service == TSharingService::kSharing ? "photo sharing" : "photo hosting";
}

// Scheme, host and port of an absolute address; the parts redirects must keep.
struct TOrigin {
  std::string Scheme, Host, Port;
  bool operator==(const TOrigin&) const = default;
};

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

bool ParseOrigin(const std::string& address, TOrigin& origin) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  origin.Scheme = AsciiLower(UrlPart(url.get(), CURLUPART_SCHEME, 0));
  origin.Host = AsciiLower(UrlPart(url.get(), CURLUPART_HOST, 0));
  origin.Port = UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return (origin.Scheme == "http" || origin.Scheme == "https") && !origin.Host.empty();
}

bool IsLoopbackHost(const std::string& host) {
  // The host is compared as text, so only these spellings count as this machine.
  return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

}  // namespace

const char* ServiceSettingName(TSharingService service) {
  return service == TSharingService::kSharing ? "SharingServiceURL" : "HostingServiceURL";
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Owns the easy handle and the header list. Both cleanup calls accept null, so the destructor also
// runs correctly after the constructor throws before Easy is set.
struct TSharingClient::THandle {
  CURL* Easy = nullptr;
  curl_slist* Headers = nullptr;
  ~THandle() {
    curl_easy_cleanup(Easy);
    curl_slist_free_all(Headers);
  }
};

// One request with its redirects: the body buffer, the progress and stop check, the deadline.
class TSharingClient::TRequest {
 public:
  // The deadline is fixed here, so one timeout covers every hop of the request rather than each
  // hop.
  TRequest(TSharingClient& client, std::chrono::milliseconds timeout)
      : client_(client),
        easy_(client.handle_->Easy),
        deadline_(std::chrono::steady_clock::now() + timeout) {}

  TServiceAnswer Run(TSharingService service, std::string_view path, curl_mime* form) {
    TServiceAnswer result;
    const std::string& base = client_.connection_.ServiceURL(service);
    TOrigin origin;
    if (base.empty()) {
      result.Outcome = TServiceOutcome::kNotConfigured;
      result.Problem = std::string("No address is set for the ") + ServiceTitle(service) +
                       " service (setting \"" + ServiceSettingName(service) + "\").";
      return result;
    }
    if (!ParseOrigin(base, origin)) {
      result.Outcome = TServiceOutcome::kNotConfigured;
      result.Problem = std::string("The setting \"") + ServiceSettingName(service) +
                       "\" is not an http or https address.";
      return result;
    }
    std::string url(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    url.append(path);
    // Prepare runs once per request; only the URL and the remaining time are set again on each
    // hop.
    Prepare(origin, form);

    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      // Each hop gets only what is left of the deadline: a 30 s budget with 12 s already spent
      // leaves 18 s for the next hop.
      if (left.count() <= 0) return Failed(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
      curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
      body_.clear();
      const CURLcode code = curl_easy_perform(easy_);
      // This is checked before the result code, because a refused write makes curl fail, but the
      // cause to report is the size cap.
      if (overflow_) {
        return Refused("The service's answer is larger than " +
                       std::to_string(kMaxAnswerBytes >> 20) + " MB.");
      }
      if (IsCertificateRefusal(code)) {
        return Refused(std::string("The service's certificate was refused (") +
                       curl_easy_strerror(code) + ").");
      }
      if (code != CURLE_OK) return Failed(curl_easy_strerror(code));
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200 && status < 300) {
        result.Outcome = TServiceOutcome::kAnswered;
        result.Answer = std::move(body_);
        return result;
      }
      // Only 3xx statuses continue; 1xx, 4xx and 5xx end the request as a failure.
      if (status < 300 || status >= 400) return Failed("HTTP status " + std::to_string(status));
      char* location = nullptr;
      curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
      TOrigin target;
      // A redirect to another scheme, host or port is refused, so the request never leaves the
      // configured origin.
      if (location == nullptr || !ParseOrigin(location, target) || !(target == origin)) {
        return Refused("The service redirected the request away from its address.");
      }
      url = location;
      // As browsers do: 303 always, and 301/302 after a POST, continue with a GET.
      if (status == 303 || (form != nullptr && (status == 301 || status == 302))) {
        // Only a 303, or a 301 or 302 after a form, switches to GET; a 307 or 308 keeps the POST
        // and its form for the next hop.
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        form = nullptr;
      }
    }
    // Reached when the sixth request in a row is also redirected.
    return Refused("The service redirected the request too many times.");
  }

 private:
  void Prepare(const TOrigin& origin, curl_mime* form) {
    const TSharingConnection& c = client_.connection_;
    if (form != nullptr) {
      curl_easy_setopt(easy_, CURLOPT_MIMEPOST, form);
    } else {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }
    // Every option here is set again on each request because the easy handle is reused; for
    // NOPROXY, a null restores the default.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.ConnectTimeout.count()));
    // Proxies of the environment stay in force except for a service on this machine.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, IsLoopbackHost(origin.Host) ? "*" : nullptr);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &TRequest::WriteBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &TRequest::TransferInfo);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  }

  TServiceAnswer Failed(std::string problem) {
    TServiceAnswer result;
    result.Problem = std::move(problem);
    return result;
  }

  TServiceAnswer Refused(std::string problem) {
    TServiceAnswer result = Failed(std::move(problem));
    result.Outcome = TServiceOutcome::kRefused;
    return result;
  }

  // The transfer ended because the service's certificate (or its chain, or its name) was not
  // trusted.
  static bool IsCertificateRefusal(CURLcode code) {
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
           code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_ISSUER_ERROR;
  }

  static std::size_t WriteBody(char* data, std::size_t, std::size_t count, void* user) {
    auto* self = static_cast<TRequest*>(user);
    // Returning fewer bytes than were given makes curl abort the transfer; overflow_ records the
    // reason.
    if (self->body_.size() + count > kMaxAnswerBytes) {
      self->overflow_ = true;
      return 0;
    }
    self->body_.append(data, count);
    return count;
  }

  static int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t upTotal,
                          curl_off_t upNow) {
    auto* self = static_cast<TRequest*>(user);
    TSharingClient& client = self->client_;
    // A non-zero return makes curl abort the transfer, and Run then reports a failure with curl's
    // message.
    if (client.stop_.stop_requested()) return 1;
    // Only upload progress is reported, and only when the sent count changes. lastSent_ starts at
    // -1, so the first count is reported even when it is 0.
    if (upTotal > 0 && upNow != self->lastSent_) {
      client.bodySize_ = upTotal;
      self->lastSent_ = upNow;
      if (client.OnWork) client.OnWork(upNow, upTotal);
    }
    return 0;
  }

  TSharingClient& client_;
  CURL* easy_;
  const std::chrono::steady_clock::time_point deadline_;
  std::string body_;
  bool overflow_ = false;
  curl_off_t lastSent_ = -1;
};

TSharingClient::TSharingClient(TSharingConnection connection)
    : connection_(std::move(connection)), handle_(std::make_unique<THandle>()) {
  InitCurlOnce();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) throw std::bad_alloc();
  handle_->Easy = easy;
  // The empty "Expect:" header stops curl from waiting for a 100-continue answer before it sends a
  // form body.
  handle_->Headers = curl_slist_append(nullptr, "Accept: text/html, */*");
  handle_->Headers = curl_slist_append(handle_->Headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle_->Headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // keep cookies in memory
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Progress must be on, or the transfer callback that carries the stop check would not run.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked one by one
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a CA file, libcurl uses its default trust store.
  if (!connection_.CAFile.empty())
    curl_easy_setopt(easy, CURLOPT_CAINFO, connection_.CAFile.c_str());
}

TSharingClient::~TSharingClient() = default;

TServiceAnswer TSharingClient::Get(TSharingService service, std::string_view pathAndQuery) {
  // A GET uses the list timeout, while the form upload below uses the upload timeout.
  return TRequest(*this, connection_.ListTimeout).Run(service, pathAndQuery, nullptr);
}

TServiceAnswer TSharingClient::PostForm(TSharingService service, std::string_view path,
                                        const std::vector<TFormField>& fields) {
  // The form is tied to this easy handle and freed when the method returns, including when a part
  // throws.
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(handle_->Easy),
                                                             curl_mime_free);
  if (!form) throw std::bad_alloc();
  for (const TFormField& field : fields) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    if (part == nullptr) throw std::bad_alloc();
    curl_mime_name(part, field.Name.c_str());
    if (field.FileName.empty()) {
      // curl_mime_data copies both text values and file bytes into the part.
      curl_mime_data(part, field.Value.data(), field.Value.size());
    } else {
      curl_mime_data(part, reinterpret_cast<const char*>(field.FileData.data()),
                     field.FileData.size());
      curl_mime_filename(part, field.FileName.c_str());
      if (!field.ContentType.empty()) curl_mime_type(part, field.ContentType.c_str());
    }
  }
  // Reset so that a size from an earlier upload does not remain when this upload reports none.
  bodySize_ = 0;
  TServiceAnswer answer = TRequest(*this, connection_.UploadTimeout).Run(service, path, form.get());
  // The handle outlives the form, so its pointer to the form is cleared before `form` frees it.
  curl_easy_setopt(handle_->Easy, CURLOPT_MIMEPOST, nullptr);  // the form goes now
  return answer;
}

}  // namespace qvl
