// TBatchProcess: the batch engine. One worker thread applies one profile file to a list of
// sources, one after the other: load, decode, replay the profile's modifications, compress and
// write each result under the naming rule; a failing file becomes an entry of the error log and
// the run goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/MainThreadInvoker.h"
#include "base/ProgramOptions.h"
#include "base/ThreadPriority.h"
#include "batch/BatchProcOptions.h"
#include "imaging/Bitmap.h"
#include "imaging/WorkStage.h"

namespace qvl {

class TJPEGImage;

// The progress numbers and display texts of a run, as the progress window reads them.
struct TBatchProgress {
  TWorkStage Stage = kStageLoading;
  int StagePercent = 0;     // 0..100
  double FileFraction = 0;  // 0..1, share of the current file done
  int OverallPercent = 0;   // 0..100
  int CurrentIndex = 0;     // 1-based
  int FileCount = 0;
  int ElapsedSec = 0;
  int EstimatedSec = 0;       // whole run, estimated on bytes
  double CompressWeight = 1;  // shares of a file's work; they add up to 1
  double ResampleWeight = 0;
  std::string SrcName, SrcDir, DstName, DstDir;
};

// The publish step's arithmetic: elapsed and estimated seconds (on source bytes: `doneBytes` is
// the size of files 1..CurrentIndex, 0 counting as 2147483647), the current file's fraction by
// stage and weights, and the overall percent. Rounding is half to even.
void ComputeProgressFigures(TBatchProgress& progress, std::int64_t totalBytes,
                            std::int64_t doneBytes, double elapsedSeconds);

// What became of one source, in the order of the run, for reports.
struct TBatchFileOutcome {
  std::string Source;
  std::string Result;  // the result's planned path, also for a failed file
  std::int64_t SourceBytes = 0;
  std::int64_t ResultBytes = -1;  // -1 when no result was written
  int LumLevel = -1;              // the levels of the last pass, -1 when nothing was compressed
  int ChromLevel = -1;
  int Passes = 0;  // compression passes, those of a target search included
  double Seconds = 0;
  bool SourceKept = false;  // the result was larger: the source's bytes stand in its place
  std::vector<std::string> Warnings{};  // plain text, one per entry
  std::string Error{};                  // the message of the file's error entry, "" on success

  bool Failed() const { return !Error.empty(); }
};

// The compression-mode reasons of a file (kReason… bits of TJPEGImage::ModeReasons) as the
// message of its error entry, lines joined by CR LF.
std::string CompressionModeMessage(std::uint32_t reasons);

// Runs on its own thread; applying the profile, drawing thumbnails and publishing progress run on
// the main thread through the caller's invoker, which the worker waits for; a stop request is
// honoured at the run's fixed check points, never in the middle of writing a file.
class TBatchProcess {
 public:
  using TBatchEvent = std::function<void(TBatchProcess&)>;

  // `files`: full source paths, processed in this order. `options` and `preferences` are copied;
  // the copy's numerals advance during the run. `notify` is the starter's refresh; `progress` is
  // the progress window's update, and only with it are progress figures computed and thumbnails
  // drawn. Reads every file's size now (0 for a file that cannot be read). Does not start.
  TBatchProcess(std::vector<std::string> files, const TBatchProcOptions& options,
                const ProgramOptions& preferences, TMainThreadInvoker invoker,
                TBatchEvent notify = {}, TBatchEvent progress = {});
  // Requests a stop and waits for the worker.
  ~TBatchProcess();
  TBatchProcess(const TBatchProcess&) = delete;
  TBatchProcess& operator=(const TBatchProcess&) = delete;

  // The worker's priority, a step of the compression priority setting (see ThreadPriority.h);
  // set before Start(). Without it the worker runs at its starter's priority.
  void SetPriority(int level) { priority_ = level; }
  void Start();
  // Asks the worker to leave its loop at the next check point; the file in work is then neither
  // written nor logged.
  void RequestStop();
  // Waits for the worker to end (returns at once when it was never started).
  void Wait();

  // True once the worker has left its loop, however it ended.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  int FileCount() const { return static_cast<int>(files_.size()); }
  // The error entries (prefix line, CR LF, message, CR LF), file names and outside messages in
  // them escaped (EscapedText); read them once Finished is true. A source that decodes with
  // warnings is damaged: it gets an entry although its result is written, and a result that
  // would replace it is not written.
  const std::vector<std::string>& ErrorLog() const { return errorLog_; }
  int ErrorCount() const { return static_cast<int>(errorLog_.size()); }
  // The error log as lines (split at CR LF, CR or LF): each entry gives its prefix line, its
  // message lines and an empty line.
  std::vector<std::string> ErrorLines() const;
  const TBatchProcOptions& Options() const { return options_; }
  // One outcome per source that the run reached (a stopped run lists fewer than FileCount);
  // read them once Finished is true.
  const std::vector<TBatchFileOutcome>& Outcomes() const { return outcomes_; }
  // Notes that are not failures (a source kept because its result was larger), one line each,
  // file names escaped; read them once Finished is true.
  const std::vector<std::string>& Notes() const { return notes_; }

  // A consistent copy of the progress numbers (any thread).
  TBatchProgress Progress() const;
  // Written only by the thumbnail drawing on the main thread; read there.
  const TBitmap& Thumbnail() const { return thumbnail_; }
  TRect ThumbRect() const { return thumbRect_; }

 private:
  class TRun;
  friend class TRun;

  void Execute(std::stop_token stop);
  // Runs `call` on the main thread and waits for it; its exception is raised on the caller.
  void OnMainThread(const std::function<void()>& call);
  void Publish();
  void DrawThumbnail(const TBitmap* picture);
  // Appends an entry. Both texts are logged as they stand: outside text in them (file names,
  // library messages) must already be escaped, so that only our own line breaks remain.
  void AddError(const std::string& prefix, const std::string& message);
  template <typename Change>
  void UpdateProgress(Change change) {
    std::lock_guard lock(progressMutex_);
    change(progress_);
  }

  const std::vector<std::string> files_;
  std::vector<std::int64_t> fileSizes_;
  std::int64_t totalBytes_ = 0;
  TBatchProcOptions options_;
  const ProgramOptions preferences_;
  const TMainThreadInvoker invoker_;
  const TBatchEvent notify_;
  const TBatchEvent progressEvent_;

  mutable std::mutex progressMutex_;
  TBatchProgress progress_;
  std::int64_t doneBytes_ = 0;
  std::chrono::steady_clock::time_point startTime_;
  TBitmap thumbnail_;
  TRect thumbRect_;
  std::vector<std::string> errorLog_;
  std::vector<TBatchFileOutcome> outcomes_;
  std::vector<std::string> notes_;
  std::atomic<bool> finished_{false};
  int priority_ = kNormalPriority;
  std::jthread thread_;
};

}  // namespace qvl
