// Uploads and gallery lists against a stand-in service on 127.0.0.1: the form that arrives, the
// answers of every shape, time-outs, dropped connections, redirects, TLS trust and host checks,
// missing addresses, progress and stopping.
#include "sharing/Upload.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <stop_token>

#include "support/SharingServer.h"

namespace qvl {
namespace {

using namespace std::chrono_literals;
using test::TSharingServer;

const std::string kRow0 = "Time-out or unknown error. Please check your Internet connection.";
const std::string kFailRow0 = "Error uploading photo. " + kRow0;

std::vector<std::uint8_t> TestImage(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  return bytes;
}

TSharingConnection ConnectionTo(const TSharingServer& server) {
  TSharingConnection connection;
  connection.SharingServiceURL = server.BaseURL();
  connection.HostingServiceURL = server.BaseURL() + "/";
  connection.CAFile = server.CAFile();
  connection.ConnectTimeout = 2s;
  connection.ListTimeout = 5s;
  connection.UploadTimeout = 5s;
  return connection;
}

// One upload with the given IDs; the outcome and the IDs after it.
struct TOutcome {
  bool Success = false;
  std::string Text, UserID, GalleryID;
};
TOutcome Upload(const TSharingConnection& connection, TSharingService service,
                std::string userID = "keepuser", std::string galleryID = "keepgall",
                std::size_t size = 3000) {
  TSharingClient client(connection);
  TOutcome outcome{false, "", std::move(userID), std::move(galleryID)};
  outcome.Success = UploadImage(TestImage(size), client, service, outcome.Text, outcome.GalleryID,
                                outcome.UserID);
  return outcome;
}

TEST(UploadTest, SharingUploadSendsTheFormAndTakesTheAccountFromTheAnswer) {
  TSharingServer server;
  const std::string link = server.BaseURL() + "/1/abcdefgh_ctr.htm";
  server.SetHandler(TSharingServer::Answer("OK!\r\nURL=" + link + "\r\npid=12345678\r\n"));
  const TOutcome first = Upload(ConnectionTo(server), TSharingService::kSharing, "", "");
  EXPECT_TRUE(first.Success);
  EXPECT_EQ(first.Text, link);
  EXPECT_EQ(first.UserID, "abcdefgh");
  EXPECT_EQ(first.GalleryID, "12345678");

  const TOutcome second =
      Upload(ConnectionTo(server), TSharingService::kSharing, first.UserID, first.GalleryID);
  EXPECT_TRUE(second.Success);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const test::TReceivedRequest& r = requests[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/cgi-bin/share.exe");
  EXPECT_EQ(r.UserAgent, "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(r.Accept, "text/html, */*");
  ASSERT_EQ(r.Parts.size(), 4u);
  for (const char* name : {"UPLD", "UID", "PID"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(r.Part(name), nullptr);
    EXPECT_EQ(r.Part(name)->Content, "");
    EXPECT_EQ(r.Part(name)->FileName, "");
  }
  const test::TReceivedPart* file = r.Part("upfile");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->FileName, "upload.jpg");
  EXPECT_EQ(file->ContentType, "IMAGE/JPEG");
  const std::vector<std::uint8_t> image = TestImage(3000);
  EXPECT_EQ(file->Content, std::string(image.begin(), image.end()));
  // The second upload goes to the account and gallery of the first.
  EXPECT_EQ(requests[1].Part("UID")->Content, "abcdefgh");
  EXPECT_EQ(requests[1].Part("PID")->Content, "12345678");
}

TEST(UploadTest, HostingUploadSendsNoAccountAndClearsTheUserID) {
  TSharingServer server;
  server.SetHandler(TSharingServer::Answer("OK!\r\nURL=http://img.test/u/pic42.jpg\r\n"));
  const TOutcome outcome = Upload(ConnectionTo(server), TSharingService::kHosting);
  EXPECT_TRUE(outcome.Success);
  EXPECT_EQ(outcome.Text, "http://img.test/u/pic42.jpg");
  EXPECT_EQ(outcome.UserID, "");
  EXPECT_EQ(outcome.GalleryID, "");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Path, "/cgi-bin/upload.exe");
  EXPECT_EQ(requests[0].Part("UID"), nullptr);
  EXPECT_EQ(requests[0].Part("PID"), nullptr);
  ASSERT_NE(requests[0].Part("UPLD"), nullptr);
  ASSERT_NE(requests[0].Part("upfile"), nullptr);
}

TEST(UploadTest, EveryFailingAnswerGivesItsMessageAndKeepsTheIDs) {
  struct Case {
    const char* Name;
    TSharingServer::THandler Handler;
    std::string Text;
  };
  const std::string okBody = "OK!\r\nURL=http://s.test/1/abcdefgh_ctr.htm\r\npid=12345678\r\n";
  std::vector<Case> cases = {
      {"err=1", TSharingServer::Answer("err=1\r\n"), "Error uploading photo. No file."},
      {"err=3", TSharingServer::Answer("x\r\nerr=3\r\n"),
       "Error uploading photo. Not supported file format."},
      {"err=5", TSharingServer::Answer("err=5\r\n"),
       "Error uploading photo. Cannot save uploaded file. Request support."},
      {"err=6", TSharingServer::Answer("err=6\r\n"),
       "Error uploading photo. Unknown error. Request support."},
      {"err=7", TSharingServer::Answer("err=7\r"),
       "Error uploading photo. Invalid Photo Sharing user ID. Enter a new ID or clear the "
       "entered value from Options > Preferences > Online Services."},
      {"err=12", TSharingServer::Answer("err=12\r\n"), kFailRow0},
      {"garbage", TSharingServer::Answer(std::string("\x00\xff<html>\x01", 9)), kFailRow0},
      {"empty", TSharingServer::Answer(""), kFailRow0},
      {"OK! without a link", TSharingServer::Answer("OK!\r\n"), kFailRow0},
      {"status 500",
       [okBody](const httplib::Request&, httplib::Response& response) {
         response.status = 500;
         response.set_content(okBody, "text/html");
       },
       kFailRow0},
      // Refusals of the answer say which instead of blaming the connection.
      {"answer over 4 MiB", TSharingServer::Answer(okBody + std::string(5u << 20, ' ')),
       "Error uploading photo. The service's answer is larger than 4 MB."},
      {"dropped connection",
       [okBody](const httplib::Request&, httplib::Response& response) {
         // The announced length is never reached: the connection drops after the first part.
         response.set_content_provider(okBody.size() + 100, "text/html",
                                       [okBody](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write(okBody.data(), okBody.size());
                                         return false;
                                       });
       },
       kFailRow0},
  };
  TSharingServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    server.SetHandler(c.Handler);
    const TOutcome outcome = Upload(ConnectionTo(server), TSharingService::kSharing);
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Text, c.Text);
    EXPECT_EQ(outcome.UserID, "keepuser");
    EXPECT_EQ(outcome.GalleryID, "keepgall");
  }
}

TEST(UploadTest, SlowAnswerEndsAtTheTimeOut) {
  TSharingServer server;
  server.SetHandler([&server](const httplib::Request&, httplib::Response& response) {
    server.SlowDown(10s);
    response.set_content("OK!\r\nURL=http://s/1/abcdefgh_ctr.htm\r\n", "text/html");
  });
  TSharingConnection connection = ConnectionTo(server);
  connection.UploadTimeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const TOutcome outcome = Upload(connection, TSharingService::kSharing);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Text, kFailRow0);
}

TEST(UploadTest, NoServiceListeningFailsWithTheTransportMessage) {
  int port = 0;
  {
    TSharingServer gone;
    port = gone.Port();
  }
  TSharingConnection connection;
  connection.SharingServiceURL = "http://127.0.0.1:" + std::to_string(port);
  const TOutcome outcome = Upload(connection, TSharingService::kSharing);
  EXPECT_FALSE(outcome.Success);
  EXPECT_EQ(outcome.Text, kFailRow0);
}

TEST(UploadTest, RedirectsAreFollowedOnlyWithinTheService) {
  TSharingServer server;
  TSharingServer elsewhere;
  elsewhere.SetHandler(TSharingServer::Answer("OK!\r\nURL=http://x/1/zzzzzzzz_ctr.htm\r\n"));
  struct Case {
    int Status;
    std::string Location;
    bool Followed;
    const char* MethodThere;
  };
  const std::string other = "/cgi-bin/moved.exe";
  for (const Case& c : {
           Case{307, other, true, "POST"},
           Case{308, server.BaseURL() + other, true, "POST"},
           Case{303, other, true, "GET"},
           Case{302, other, true, "GET"},
           Case{302, "http://localhost:" + std::to_string(server.Port()) + other, false, ""},
           Case{307, elsewhere.BaseURL() + other, false, ""},
           Case{307, "https://127.0.0.1:" + std::to_string(server.Port()) + other, false, ""},
       }) {
    SCOPED_TRACE(std::to_string(c.Status) + " " + c.Location);
    const std::size_t before = server.Requests().size();
    server.SetHandler([&c, &other](const httplib::Request& request, httplib::Response& response) {
      if (request.path == other) {
        response.set_content("OK!\r\nURL=http://s/1/abcdefgh_ctr.htm\r\npid=1\r\n", "text/html");
      } else {
        response.status = c.Status;
        response.set_header("Location", c.Location);
      }
    });
    const TOutcome outcome = Upload(ConnectionTo(server), TSharingService::kSharing);
    EXPECT_EQ(outcome.Success, c.Followed);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size() - before, c.Followed ? 2u : 1u);
    if (c.Followed) {
      EXPECT_EQ(requests.back().Path, other);
      EXPECT_EQ(requests.back().Method, c.MethodThere);
      if (c.MethodThere == std::string("POST")) {
        EXPECT_NE(requests.back().Part("upfile"), nullptr);
      }
    } else {
      EXPECT_EQ(outcome.Text,
                "Error uploading photo. The service redirected the request away from its address.");
    }
  }
  EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST(UploadTest, HttpsNeedsATrustedCertificateForTheHost) {
  TSharingServer server(/*tls=*/true);
  server.SetHandler(TSharingServer::Answer("OK!\r\nURL=https://s/1/abcdefgh_ctr.htm\r\n"));
  const TSharingConnection trusted = ConnectionTo(server);
  EXPECT_TRUE(Upload(trusted, TSharingService::kSharing).Success);
  ASSERT_EQ(server.Requests().size(), 1u);

  // Each refusal says that the certificate was refused, not that the network failed.
  const std::string refused = "Error uploading photo. The service's certificate was refused (";
  TSharingConnection untrusted = trusted;  // the system's authorities do not know it
  untrusted.CAFile.clear();
  EXPECT_EQ(Upload(untrusted, TSharingService::kSharing).Text.rfind(refused, 0), 0u);

  TSharingConnection otherName = trusted;  // the certificate is for 127.0.0.1 only
  otherName.SharingServiceURL = "https://localhost:" + std::to_string(server.Port());
  EXPECT_EQ(Upload(otherName, TSharingService::kSharing).Text.rfind(refused, 0), 0u);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(UploadTest, MissingOrUnusableAddressNamesTheSettingAndSendsNothing) {
  struct Case {
    std::string Sharing, Hosting;
    TSharingService Service;
    std::string Text;
  };
  for (const Case& c : {
           Case{"", "http://h", TSharingService::kSharing,
                "Error uploading photo. No address is set for the photo sharing service "
                "(setting \"SharingServiceURL\")."},
           Case{"http://s", "", TSharingService::kHosting,
                "Error uploading photo. No address is set for the photo hosting service "
                "(setting \"HostingServiceURL\")."},
           Case{"ftp://s", "", TSharingService::kSharing,
                "Error uploading photo. The setting \"SharingServiceURL\" is not an http or "
                "https address."},
           Case{"share.example.org", "", TSharingService::kSharing,
                "Error uploading photo. The setting \"SharingServiceURL\" is not an http or "
                "https address."},
       }) {
    SCOPED_TRACE(c.Text);
    TSharingConnection connection;
    connection.SharingServiceURL = c.Sharing;
    connection.HostingServiceURL = c.Hosting;
    const TOutcome outcome = Upload(connection, c.Service);
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Text, c.Text);
  }
}

TEST(UploadTest, ProgressReachesTheBodySizeAndAStopEndsTheRequest) {
  TSharingServer server;
  server.SetHandler(TSharingServer::Answer("OK!\r\nURL=http://s/h/a.jpg\r\n"));
  constexpr std::size_t kSize = 300000;
  const std::vector<std::uint8_t> image = TestImage(kSize);
  TSharingClient client(ConnectionTo(server));
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  client.OnWork = [&reports](std::int64_t sent, std::int64_t total) {
    reports.emplace_back(sent, total);
  };
  std::string text, gallery, user;
  ASSERT_TRUE(UploadImage(image, client, TSharingService::kHosting, text, gallery, user));
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(client.BodySize(), static_cast<std::int64_t>(kSize));
  EXPECT_EQ(reports.back(), std::make_pair(client.BodySize(), client.BodySize()));
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].first, reports[i - 1].first);

  // A stop asked for while the service is slow ends the request long before its answer.
  server.SetHandler([&server](const httplib::Request&, httplib::Response& response) {
    server.SlowDown(10s);
    response.set_content("OK!\r\nURL=http://s/h/a.jpg\r\n", "text/html");
  });
  std::stop_source stop;
  client.SetStopToken(stop.get_token());
  client.OnWork = nullptr;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(UploadImage(image, client, TSharingService::kHosting, text, gallery, user));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(text, kFailRow0);
}

TEST(UploadTest, ClientKeepsTheServiceCookies) {
  TSharingServer server;
  server.SetHandler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "session=s1; Path=/");
    response.set_content("OK!\r\n", "text/html");
  });
  TSharingClient client(ConnectionTo(server));
  std::string text;
  EXPECT_EQ(GetGalleryList(client, "abcdefgh", text), kUploadDone);
  EXPECT_EQ(GetGalleryList(client, "abcdefgh", text), kUploadDone);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Cookie, "");
  EXPECT_EQ(requests[1].Cookie, "session=s1");
}

TEST(UploadTest, GalleryListAsksForTheAccountAndReadsTheAnswer) {
  TSharingServer server;
  server.SetHandler(TSharingServer::Answer("OK!\r\n12345678 name&#233;\r\n"));
  TSharingClient client(ConnectionTo(server));
  std::string text;
  // The account text reaches the service as one value, whatever characters it holds.
  EXPECT_EQ(GetGalleryList(client, "ab&x=1#d", text), kUploadDone);
  EXPECT_EQ(text, "12345678 name&#233;\r\n");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Path, "/cgi-bin/share.exe");
  EXPECT_EQ(requests[0].Params, (std::vector<std::pair<std::string, std::string>>{
                                    {"cmd", "gl"}, {"uid", "ab&x=1#d"}, {"upld", "1"}}));

  server.SetHandler(TSharingServer::Answer("err=7\r\n"));
  EXPECT_EQ(GetGalleryList(client, "abcdefgh", text), kUploadFailed);
  EXPECT_EQ(text, SharingErrorText("err=7\r"));

  TSharingConnection none;
  TSharingClient unconfigured(none);
  EXPECT_EQ(GetGalleryList(unconfigured, "abcdefgh", text), kUploadFailed);
  EXPECT_EQ(text,
            "No address is set for the photo sharing service (setting \"SharingServiceURL\").");
}

TEST(UploadTest, ServicePagesFollowTheAddresses) {
  TSharingConnection connection;
  EXPECT_EQ(ControlPageURL(connection, "abcdefgh"), "");
  connection.SharingServiceURL = "https://share.test/";
  connection.HostingServiceURL = "https://host.test";
  EXPECT_EQ(ControlPageURL(connection, "abcdefgh"), "https://share.test/1/abcdefgh_ctr.htm");
  EXPECT_EQ(TermsOfServiceURL(connection), "https://host.test/terms.htm");
  EXPECT_EQ(HomePageURL(connection, TSharingService::kSharing), "https://share.test/");
  // The links shown never carry an account given in the address.
  connection.SharingServiceURL = "https://me:se%40cret@share.test:8443/base";
  connection.HostingServiceURL = "http://me@host.test?x=a@b";
  EXPECT_EQ(ControlPageURL(connection, "abcdefgh"),
            "https://share.test:8443/base/1/abcdefgh_ctr.htm");
  EXPECT_EQ(HomePageURL(connection, TSharingService::kHosting), "http://host.test?x=a@b/");
  ProgramOptions options;
  options.SharingServiceURL = "http://a";
  options.HostingServiceURL = "http://b";
  const TSharingConnection fromOptions = SharingConnectionFrom(options);
  EXPECT_EQ(fromOptions.SharingServiceURL, "http://a");
  EXPECT_EQ(fromOptions.HostingServiceURL, "http://b");
}

}  // namespace
}  // namespace qvl
