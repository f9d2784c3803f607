// A stand-in for the photo hosting and sharing services on 127.0.0.1 (cpp-httplib), plain or with
// TLS under a self-signed certificate made for the test. Each test says how it answers and reads
// back what the client sent.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace qvl::test {

// What one request carried.
struct TReceivedPart {
  std::string Name, FileName, ContentType, Content;
};
struct TReceivedRequest {
  std::string Method, Path, UserAgent, Accept, Cookie;
  std::vector<std::pair<std::string, std::string>> Params;  // of the query, sorted by name
  std::vector<TReceivedPart> Parts;                         // of a multipart form, sorted by name
  const TReceivedPart* Part(const std::string& name) const;
  std::string Param(const std::string& name) const;
};

class TSharingServer {
 public:
  using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Listens on 127.0.0.1 at a free port; with `tls`, HTTPS under a new self-signed certificate
  // for the address 127.0.0.1 (not for "localhost"), whose PEM file is CAFile().
  explicit TSharingServer(bool tls = false);
  ~TSharingServer();
  TSharingServer(const TSharingServer&) = delete;
  TSharingServer& operator=(const TSharingServer&) = delete;

  // Every request, whatever its path and method, is recorded and then given to `handler`.
  void SetHandler(THandler handler);
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string BaseURL() const;
  int Port() const { return port_; }
  const std::filesystem::path& CAFile() const { return caFile_; }
  std::vector<TReceivedRequest> Requests() const;

  // Waits up to `delay` or until the server shuts down; for slow answers.
  void SlowDown(std::chrono::milliseconds delay);

  // A handler that answers every request with `body` (status 200, text/html).
  static THandler Answer(std::string body);

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);

  bool tls_;
  std::filesystem::path certDir_;
  std::filesystem::path caFile_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool closing_ = false;
  THandler handler_;
  std::vector<TReceivedRequest> requests_;
};

}  // namespace qvl::test
