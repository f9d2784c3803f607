/*
 * Splits one call's tasks over the caller and a lazily started, process-wide set of helper
 * threads. Each RunTasks call builds a shared TJob whose tasks are claimed by an atomic index,
 * offers it to the pool's queue, works on it too, then waits until every claimed index has ended.
 * Helpers serve the queue's front job and drop it once nothing is left to claim.
 */
#include "base/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvl {

namespace {

struct TJob;
// Saved and restored around each task, so a task that itself calls RunTasks gets its outer job
// back for TaskOfThisRunFailed.
thread_local const TJob* tCurrentJob = nullptr;

// One call of RunTasks: its tasks are claimed by index, by the caller and by any helper.
struct TJob {
  const std::function<void(int)>* Task = nullptr;
  int Count = 0;
  std::atomic<int> Next{0};
  std::atomic<bool> Failed{false};
  std::mutex Mutex;
  std::condition_variable AllEnded;
  int Ended = 0;
  std::exception_ptr Error;

  // Claims and runs tasks until none is left; false when there was none to claim.
  bool Work() {
    bool worked = false;
    // The index can pass Count; every claimed index below Count still counts as ended, even when
    // skipped after a failure, so Ended reaches Count.
    for (int i = Next.fetch_add(1); i < Count; i = Next.fetch_add(1)) {
      worked = true;
      std::exception_ptr error;
      if (!Failed.load()) {
        const TJob* outer = tCurrentJob;
        tCurrentJob = this;
        try {
          (*Task)(i);
        } catch (...) {
          error = std::current_exception();
          Failed = true;
        }
        tCurrentJob = outer;
      }
      std::lock_guard lock(Mutex);
      // Of several failures, the first stored under the lock is kept.
      if (error && !Error) Error = error;
      if (++Ended == Count) AllEnded.notify_all();
    }
    return worked;
  }
};

class TPool {
 public:
  static TPool& Shared() {
    static TPool pool;
    return pool;
  }

  ~TPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Offers `job` to the helpers, starting them the first time.
  void Offer(const std::shared_ptr<TJob>& job) {
    std::lock_guard lock(mutex_);
    if (threads_.empty()) Start();
    jobs_.push_back(job);
    wake_.notify_all();
  }

  void Withdraw(const std::shared_ptr<TJob>& job) {
    std::lock_guard lock(mutex_);
    std::erase(jobs_, job);
  }

 private:
  void Start() {
    // With 8 hardware threads this starts 7 helpers, the caller being the eighth; an unknown count
    // (0) still gives 1.
    const int helpers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Serve(); });
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      // This copy keeps the job alive after its caller returns; such a helper only claims indices
      // past Count, so it never calls the task.
      std::shared_ptr<TJob> job = jobs_.front();
      lock.unlock();
      const bool worked = job->Work();
      lock.lock();
      // A job with nothing left to claim leaves the queue, so the helpers wait for the next.
      if (!worked) std::erase(jobs_, job);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<TJob>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

std::atomic<int> gWorkParts{0};

}  // namespace

int WorkParts() {
  const int parts = gWorkParts.load();
  if (parts > 0) return parts;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// A negative count is taken as 0.
void SetWorkParts(int parts) { gWorkParts = std::max(parts, 0); }

void RunTasks(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  auto job = std::make_shared<TJob>();
  job->Task = &task;
  job->Count = count;
  // A single task runs here alone, without the pool.
  if (count > 1) TPool::Shared().Offer(job);
  job->Work();
  {
    std::unique_lock lock(job->Mutex);
    job->AllEnded.wait(lock, [&job] { return job->Ended == job->Count; });
  }
  if (count > 1) TPool::Shared().Withdraw(job);
  if (job->Error) std::rethrow_exception(job->Error);
}

bool TaskOfThisRunFailed() { return tCurrentJob != nullptr && tCurrentJob->Failed.load(); }

}  // namespace qvl
