#include "support/SharingServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace qvl::test {

namespace {

// Each setup failure becomes an exception, so a test fails at construction instead of running
// against a half-made server.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as both issuer and subject, matching a self-signed certificate.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1 with a new P-256 key; the certificate is also its own
// certificate authority, so a client that trusts its PEM file accepts the server.
std::pair<X509*, EVP_PKEY*> MakeCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Check(key != nullptr, "key");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  // Using the process id as the serial number gives separate runs different serials.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(getpid()));
  // Valid from an hour before now to a day after, so small clock differences do not make the
  // certificate fail.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  Check(X509_sign(cert, key, EVP_sha256()) > 0, "signature");
  return {cert, key};
}

void WritePem(X509* cert, const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "PEM file");
  PEM_write_X509(file, cert);
  std::fclose(file);
}

}  // namespace

const TReceivedPart* TReceivedRequest::Part(const std::string& name) const {
  const auto it = std::find_if(Parts.begin(), Parts.end(),
                               [&name](const TReceivedPart& part) { return part.Name == name; });
  // The first part with that name, or null when no part has it.
  return it == Parts.end() ? nullptr : &*it;
}

std::string TReceivedRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : Params) {
    if (key == name) return value;
  }
  // An empty string when the parameter is absent, the same as for a present but empty value.
  return {};
}

TSharingServer::TSharingServer(bool tls) : tls_(tls) {
  if (tls) {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/qvl-cert-XXXXXX";
    Check(mkdtemp(pattern) != nullptr, "certificate folder");
    certDir_ = pattern;
    caFile_ = certDir_ / "ca.pem";
    const auto [cert, key] = MakeCertificate();
    WritePem(cert, caFile_);
    server_ = std::make_unique<httplib::SSLServer>(cert, key);
    // The local certificate and key are released once the SSL server has been built from them.
    X509_free(cert);
    EVP_PKEY_free(key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  Check(server_->is_valid(), "server setup");
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  // Each connection serves a single request, so every request arrives on its own connection.
  server_->set_keep_alive_max_count(1);
  // Binds to a port the system picks before listening starts, so BaseURL is known as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  Check(port_ > 0, "bind");
  // listen_after_bind blocks, so it runs on thread_. The loop polls for up to five seconds until
  // the server reports that it is running, so the first request does not race startup.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Check(server_->is_running(), "start");
}

TSharingServer::~TSharingServer() {
  {
    // closing_ is set under the lock and stopping_ is notified first, so any handler inside
    // SlowDown returns at once. Only then is the server stopped and its thread joined; otherwise
    // the join would wait out those delays.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  thread_.join();
  server_.reset();
  // certDir_ is set only in the TLS case.
  if (!certDir_.empty()) std::filesystem::remove_all(certDir_);
}

void TSharingServer::SetHandler(THandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string TSharingServer::BaseURL() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<TReceivedRequest> TSharingServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TSharingServer::SlowDown(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Returns early once closing_ is true; the predicate also guards against spurious wakeups.
  stopping_.wait_for(lock, delay, [this] { return closing_; });
}

TSharingServer::THandler TSharingServer::Answer(std::string body) {
  return [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "text/html");
  };
}

void TSharingServer::Handle(const httplib::Request& request, httplib::Response& response) {
  TReceivedRequest received;
  received.Method = request.method;
  received.Path = request.path;
  received.UserAgent = request.get_header_value("User-Agent");
  received.Accept = request.get_header_value("Accept");
  received.Cookie = request.get_header_value("Cookie");
  for (const auto& [key, value] : request.params) received.Params.emplace_back(key, value);
  for (const auto& [key, file] : request.files) {
    received.Parts.push_back({file.name, file.filename, file.content_type, file.content});
  }
  // The request is recorded before the handler runs. The handler is copied under the lock and
  // called outside it, so it may call SlowDown or Requests without deadlock, and a SetHandler from
  // the test does not swap it mid-call.
  THandler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(received));
    handler = handler_;
  }
  if (handler) handler(request, response);
}

}  // namespace qvl::test
