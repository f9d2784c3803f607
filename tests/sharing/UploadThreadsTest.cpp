// The gallery-list thread, the queued upload thread and the upload queue of the interactive
// batch, against a stand-in service, with a test thread standing in for the main thread.
#include "sharing/UploadThreads.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "sharing/UploadQueue.h"
#include "support/SharingServer.h"

namespace qvl {
namespace {

using namespace std::chrono_literals;
using test::TSharingServer;

// The test's own thread as the "main thread": workers hand it calls and wait until it has run
// them, as a blocking queued call into a window thread does.
class TTestMainThread {
 public:
  // The returned invoker runs each call on whichever thread is inside RunUntil and keeps the
  // calling worker blocked in Post until that call has finished. It captures `this`, so this
  // object must outlive every worker that still holds the invoker.
  TMainThreadInvoker Invoker() {
    return [this](const std::function<void()>& call) { Post(call); };
  }

  // Runs the handed calls until `done` holds; false after `timeout`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    // The deadline is fixed once per RunUntil. It is checked only after the queue is drained and
    // `done` is tested, so a condition that has become true is still reported as success even past
    // the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
      while (!calls_.empty()) {
        TCall* call = calls_.front();
        calls_.pop_front();
        // The mutex is released while a call runs so that other workers can queue calls meanwhile.
        lock.unlock();
        (*call->Function)();
        lock.lock();
        // Done is set under the mutex so the Post waiting on this call sees it. Once that Post
        // returns, its stack-held TCall is gone, which is why the pointer was popped before the
        // call ran.
        call->Done = true;
        changed_.notify_all();
      }
      // `done` is tested with the mutex released so that workers can keep posting calls while it
      // runs.
      lock.unlock();
      const bool finished = done();
      lock.lock();
      if (finished) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The wait ends after at most 5 ms or when a call arrives. This keeps `done` polled even
      // when a worker ends without handing over another call.
      changed_.wait_for(lock, 5ms, [this] { return !calls_.empty(); });
    }
  }

 private:
  // Each TCall lives on the stack of the worker blocked in Post, and the queue holds only its
  // address. That address stays valid until Done is set.
  struct TCall {
    const std::function<void()>* Function;
    bool Done = false;
  };

  // The function is kept by pointer, not copied. This works because Post does not return until the
  // test thread has run the function and set Done.
  void Post(const std::function<void()>& function) {
    TCall call{&function};
    std::unique_lock lock(mutex_);
    calls_.push_back(&call);
    changed_.notify_all();
    changed_.wait(lock, [&call] { return call.Done; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TCall*> calls_;
};

TSharingConnection ConnectionTo(const TSharingServer& server) {
  TSharingConnection connection;
  connection.SharingServiceURL = server.BaseURL();
  connection.ConnectTimeout = 2s;
  connection.ListTimeout = 5s;
  connection.UploadTimeout = 5s;
  return connection;
}

// The 500 bytes all equal `seed`, so the seed sets the image's first byte, which TAccountService
// checks.
std::vector<std::uint8_t> Image(std::uint8_t seed) { return std::vector<std::uint8_t>(500, seed); }

TEST(UploadThreadsTest, GalleryListEndsOnTheOwnersThreadWithStateAndText) {
  TSharingServer server;
  TTestMainThread main;
  struct Case {
    std::string Answer;
    TUploadState State;
    std::string Text;
  };
  // On success, Text is the answer without its first "OK!\r\n" line. On an error answer, Text is
  // SharingErrorText of the first line with its "\n" removed but its "\r" kept.
  for (const Case& c : {Case{"OK!\r\n12345678 First\r\n", kUploadDone, "12345678 First\r\n"},
                        Case{"err=7\r\n", kUploadFailed, SharingErrorText("err=7\r")}}) {
    SCOPED_TRACE(c.Answer);
    server.SetHandler(TSharingServer::Answer(c.Answer));
    std::thread::id handlerThread;
    // The state starts at kUploadRunning, so a handler that never ran shows up as a mismatch with
    // the expected state.
    TUploadState stateSeen = kUploadRunning;
    std::string textSeen;
    TGetGalListProcess list("abcdefgh", ConnectionTo(server), main.Invoker(),
                            [&](TGetGalListProcess& process) {
                              handlerThread = std::this_thread::get_id();
                              stateSeen = process.State();
                              textSeen = process.Text();
                            });
    // The handler can only run inside RunUntil through the invoker, which is why its thread id
    // must equal this test thread's id.
    ASSERT_TRUE(main.RunUntil([&list] { return list.Finished(); }));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_EQ(stateSeen, c.State);
    EXPECT_EQ(textSeen, c.Text);
    EXPECT_EQ(list.UserID(), "abcdefgh");
  }
  // Only the last request is checked, since both cases send the same user ID as the "uid"
  // parameter.
  EXPECT_EQ(server.Requests().back().Param("uid"), "abcdefgh");
}

TEST(UploadThreadsTest, RemovedHandlerIsNotCalled) {
  TSharingServer server;
  server.SetHandler(TSharingServer::Answer("OK!\r\n"));
  TTestMainThread main;
  bool called = false;
  TGetGalListProcess list("abcdefgh", ConnectionTo(server), main.Invoker(),
                          [&called](TGetGalListProcess&) { called = true; });
  // RemoveHandler is called right after construction, while the worker may already be running. The
  // process still ends in kUploadDone, but it must not call the removed handler.
  list.RemoveHandler();
  ASSERT_TRUE(main.RunUntil([&list] { return list.Finished(); }));
  EXPECT_FALSE(called);
  EXPECT_EQ(list.State(), kUploadDone);
}

TEST(UploadThreadsTest, SuspendedUploadSendsNothingUntilResumedWithTheIDs) {
  TSharingServer server;
  server.SetHandler(
      TSharingServer::Answer("OK!\r\nURL=http://s/1/abcdefgh_ctr.htm\r\npid=87654321\r\n"));
  TTestMainThread main;
  int ended = 0;
  // With startNow false the upload is built suspended, and the 50 ms sleep gives it time to send a
  // request if it wrongly were to.
  TUploadProcess upload(Image(1), "/pics/a.bmp", "", "", /*startNow=*/false, ConnectionTo(server),
                        main.Invoker(), [&ended](TUploadProcess&) { ++ended; });
  EXPECT_TRUE(upload.Suspended());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.Requests().empty());
  // Resume supplies the user and gallery IDs, which go out as the multipart parts "UID" and "PID".
  upload.Resume("abcdefgh", "12345678");
  ASSERT_TRUE(main.RunUntil([&upload] { return upload.Finished(); }));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(upload.State(), kUploadDone);
  // Text takes the "URL=" value of the answer and GalleryID takes the "pid=" value.
  EXPECT_EQ(upload.Text(), "http://s/1/abcdefgh_ctr.htm");
  EXPECT_EQ(upload.GalleryID(), "87654321");
  EXPECT_EQ(upload.SourceFileName(), "/pics/a.bmp");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Part("UID")->Content, "abcdefgh");
  EXPECT_EQ(requests[0].Part("PID")->Content, "12345678");

  // Terminated while waiting: it never runs.
  TUploadProcess dropped(Image(2), "/pics/b.bmp", "", "", /*startNow=*/false, ConnectionTo(server),
                         main.Invoker(), [&ended](TUploadProcess&) { ++ended; });
  dropped.Terminate();
  // A Resume after Terminate has no effect: the upload stays suspended and its end handler is
  // never called.
  dropped.Resume("abcdefgh", "12345678");
  EXPECT_TRUE(dropped.Suspended());
  EXPECT_EQ(ended, 1);
}

// A service that makes an account and a gallery for an upload without them, fails the
// image whose first byte is 0xEE, and counts how many uploads it serves at once.
class TAccountService {
 public:
  TAccountService() {
    // Each request is counted while it is served, and the 30 ms sleep widens the overlap, so two
    // uploads running at once would raise maxActive_ above 1. An empty UID or PID is answered with
    // fixed IDs, as for a newly made account.
    server_.SetHandler([this](const httplib::Request& request, httplib::Response& response) {
      const int now = ++active_;
      maxActive_ = std::max(maxActive_.load(), now);
      std::this_thread::sleep_for(30ms);
      std::string user = request.get_file_value("UID").content;
      std::string gallery = request.get_file_value("PID").content;
      if (user.empty()) user = "newuser1";
      if (gallery.empty()) gallery = "gallery1";
      if (request.get_file_value("upfile").content.front() == '\xEE') {
        response.set_content("err=8\r\n", "text/html");
      } else {
        response.set_content(
            "OK!\r\nURL=http://s/1/" + user + "_ctr.htm\r\npid=" + gallery + "\r\n", "text/html");
      }
      --active_;
    });
  }
  TSharingServer& Server() { return server_; }
  int MaxActive() const { return maxActive_; }

 private:
  TSharingServer server_;
  std::atomic<int> active_{0};
  std::atomic<int> maxActive_{0};
};

TEST(UploadThreadsTest, QueueRunsOneAtATimeAndTheFirstUploadMakesTheAccount) {
  TAccountService service;
  TTestMainThread main;
  TUploadQueue queue(ConnectionTo(service.Server()), main.Invoker());
  std::vector<std::string> failures;
  std::vector<std::string> storedIDs;
  queue.OnFailure = [&failures](const std::string& line) { failures.push_back(line); };
  queue.OnUserID = [&storedIDs](const std::string& id) { storedIDs.push_back(id); };
  // With empty IDs, the first upload goes out without an account, and the service invents one for
  // it.
  queue.SetAccount("", "");
  queue.Add(Image(1), "/pics/a.bmp");
  queue.Add(Image(0xEE), "/pics/b.bmp");
  queue.Add(Image(3), "/pics/c.bmp");
  EXPECT_EQ(queue.Count(), 3u);
  // The wait ends only when nothing is queued and the queue also reports Idle.
  ASSERT_TRUE(main.RunUntil([&queue] { return queue.Count() == 0 && queue.Idle(); }));

  // A peak of one concurrent request shows the queue ran its three uploads strictly one after
  // another.
  EXPECT_EQ(service.MaxActive(), 1);
  const auto requests = service.Server().Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Only the first request has an empty UID. The next two carry the IDs from the first answer, so
  // the queue takes on the account that the first upload returned.
  EXPECT_EQ(requests[0].Part("UID")->Content, "");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(requests[i].Part("UID")->Content, "newuser1");
    EXPECT_EQ(requests[i].Part("PID")->Content, "gallery1");
  }
  // Two of the three uploads succeed, because b.bmp starts with 0xEE and gets "err=8".
  EXPECT_EQ(queue.SuccessCount(), 2);
  EXPECT_EQ(queue.UserID(), "newuser1");
  EXPECT_EQ(queue.GalleryID(), "gallery1");
  // The failure line is the error text followed by "\r\nSource file name: " and the source path,
  // ending in "\r\n".
  const std::string line =
      "Error uploading photo. Invalid gallery ID. Create a new gallery, or select form existing "
      "ones.\r\nSource file name: /pics/b.bmp\r\n";
  EXPECT_EQ(failures, std::vector<std::string>{line});
  EXPECT_EQ(queue.ErrorLines(), std::vector<std::string>{line});
  // OnUserID is called once per upload, including the failed one, always with the account taken on
  // from the first answer.
  EXPECT_EQ(storedIDs, (std::vector<std::string>{"newuser1", "newuser1", "newuser1"}));

  queue.ClearResults();
  EXPECT_EQ(queue.SuccessCount(), 0);
  EXPECT_TRUE(queue.ErrorLines().empty());
}

TEST(UploadThreadsTest, ClosedQueueStopsTheRunningUploadAndDropsTheWaitingOnes) {
  TSharingServer server;
  server.SetHandler([&server](const httplib::Request&, httplib::Response& response) {
    // The answer is held back far longer than the 4 s bound checked below, so ending in time shows
    // that Close stopped the running upload rather than waiting for it.
    server.SlowDown(10s);
    response.set_content("OK!\r\nURL=http://s/1/abcdefgh_ctr.htm\r\n", "text/html");
  });
  TTestMainThread main;
  TUploadQueue queue(ConnectionTo(server), main.Invoker());
  int reports = 0;
  queue.OnFailure = [&reports](const std::string&) { ++reports; };
  queue.OnUserID = [&reports](const std::string&) { ++reports; };
  queue.Add(Image(1), "a");
  queue.Add(Image(2), "b");
  // Waiting for the first request makes Close meet one running upload and one still waiting.
  ASSERT_TRUE(main.RunUntil([&server] { return server.Requests().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  queue.Close();
  // Close empties the queue at once, before the running upload has actually ended.
  EXPECT_EQ(queue.Count(), 0u);
  ASSERT_TRUE(main.RunUntil([&queue] { return queue.Idle(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  queue.Add(Image(3), "c");  // a closed queue takes nothing
  EXPECT_EQ(queue.Count(), 0u);
  // Neither callback ran: the stopped upload and the dropped one report nothing.
  EXPECT_EQ(reports, 0);
  // Only the first upload ever reached the service; the dropped one was never sent.
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace qvl
