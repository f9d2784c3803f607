// A batch run whose results go to the sharing service: each result reaches the stand-in service
// on 127.0.0.1 with the run's account and gallery and nothing is written to disk; a refused
// upload is an error entry that names the source and gives the service's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/BatchProcess.h"
#include "batch/BatchTestFiles.h"
#include "engine/PictureLoader.h"
#include "support/SharingServer.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using test::TSharingServer;

// Each test gets its own temporary folder and its own local sharing server. SetUp copies two JPEG
// sources in and writes a profile with fixed levels.
class BatchUploadTest : public ::testing::Test {
 protected:
  // The picture readers are initialised once for the suite, before any source is loaded.
  static void SetUpTestSuite() { InitializePictureReaders(nullptr); }

  void SetUp() override {
    fs::create_directories(In());
    test::WriteProfileFile(Profile(), {"LumCompressionLevel=26", "ChromCompressionLevel=26"});
    for (const char* name :
         {"blinds_canon_exif_256x160.jpg", "flower_small_420_non_interleaved.jpg"})
      sources_.push_back(test::CopyTestDataFile(name, In() / name).string());
  }

  fs::path In() const { return tmp_.Path() / "in"; }
  fs::path Profile() const { return tmp_.Path() / "p.qvp"; }

  // Runs the batch to its end with Web as destination and the account and gallery given.
  std::unique_ptr<TBatchProcess> RunToWeb(const std::string& userID, const std::string& gallery) {
    // With ToWeb set, results go to the server named in the preferences rather than to a folder.
    TBatchProcOptions options;
    options.SrcFolder = In().string();
    options.ProfileFile = Profile().string();
    options.KeepOrigName = true;
    options.ToWeb = true;
    options.WebUserID = userID;
    options.WebGallery = gallery;
    ProgramOptions preferences;
    preferences.SharingServiceURL = server_.BaseURL();
    auto batch = std::make_unique<TBatchProcess>(sources_, options, preferences, InvokeDirectly);
    // Start then Wait: by the time the test reads anything, the batch has ended and every request
    // has reached the server.
    batch->Start();
    batch->Wait();
    return batch;
  }

  test::TempDir tmp_;
  TSharingServer server_;
  std::vector<std::string> sources_;
};

TEST_F(BatchUploadTest, EveryResultIsUploadedToTheChosenGalleryAndNothingIsWritten) {
  // A listing of the whole temporary tree before the run. Comparing it afterwards shows that no
  // result or temporary file was written anywhere under it.
  const std::vector<std::string> before = test::FilesBelow(tmp_.Path());
  server_.SetHandler(TSharingServer::Answer("OK!\r\nURL=" + server_.BaseURL() +
                                            "/1/abcdefgh_ctr.htm\r\npid=12345678\r\n"));
  const auto batch = RunToWeb("abcdefgh", "12345678");
  EXPECT_EQ(batch->ErrorLog(), std::vector<std::string>{});

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Every upload is a multipart request to one path carrying account, gallery and the compressed
  // result; a whole JPEG starts with SOI (FF D8) and ends with EOI (FF D9).
  for (const test::TReceivedRequest& request : requests) {
    EXPECT_EQ(request.Path, "/cgi-bin/share.exe");
    ASSERT_NE(request.Part("UID"), nullptr);
    EXPECT_EQ(request.Part("UID")->Content, "abcdefgh");
    ASSERT_NE(request.Part("PID"), nullptr);
    EXPECT_EQ(request.Part("PID")->Content, "12345678");
    ASSERT_NE(request.Part("upfile"), nullptr);
    const std::string& jpeg = request.Part("upfile")->Content;
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  }
  EXPECT_EQ(test::FilesBelow(tmp_.Path()), before);
}

TEST_F(BatchUploadTest, FirstUploadOfANewUserGivesTheAccountToTheLaterFiles) {
  server_.SetHandler(TSharingServer::Answer("OK!\r\nURL=" + server_.BaseURL() +
                                            "/1/newuser1_ctr.htm\r\npid=87654321\r\n"));
  // With no account given, the first request goes out with an empty UID. The answer names the new
  // account in its URL ahead of "_ctr.htm" and gives the gallery as pid, and the second request
  // carries both. The run's options keep the new account afterwards.
  const auto batch = RunToWeb("", "");
  EXPECT_EQ(batch->ErrorCount(), 0);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_NE(requests[0].Part("UID"), nullptr);
  EXPECT_EQ(requests[0].Part("UID")->Content, "");
  ASSERT_NE(requests[1].Part("UID"), nullptr);
  EXPECT_EQ(requests[1].Part("UID")->Content, "newuser1");
  EXPECT_EQ(requests[1].Part("PID")->Content, "87654321");
  EXPECT_EQ(batch->Options().WebUserID, "newuser1");
}

TEST_F(BatchUploadTest, RefusedUploadIsAnEntryNamingTheSource) {
  // Every upload is refused. Each source then gets three log lines: the first names it and the
  // second is the message the refusal turns into.
  server_.SetHandler(TSharingServer::Answer("err=3\r\n"));
  const auto batch = RunToWeb("abcdefgh", "12345678");
  const std::vector<std::string> lines = batch->ErrorLines();
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    SCOPED_TRACE(sources_[i]);
    EXPECT_EQ(lines[i * 3], "Cannot upload file " + sources_[i]);
    EXPECT_EQ(lines[i * 3 + 1], "Error uploading photo. Not supported file format.");
  }
  // Still one request per source, so a refusal is not retried.
  EXPECT_EQ(server_.Requests().size(), 2u);
}

}  // namespace
}  // namespace qvl
