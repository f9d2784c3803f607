// TBatchProcess: the batch engine. Worker threads apply one profile file to a list of sources,
// one file per worker at a time: load, decode, replay the profile's modifications and compress;
// each result is then named, written, logged and reported in source order, so that a run gives
// the same files, names, log, notes and report whatever number of workers it has. A failing file
// becomes an entry of the error log and the run goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
class TSharingClient;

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

// The share of a file's work done at `stage` and `percent`: resampling and compressing by their
// weights, saving the whole file, loading and decompressing nothing.
double StageFraction(TWorkStage stage, int percent, double compressWeight, double resampleWeight);

// The publish step's arithmetic: elapsed and estimated seconds (on source bytes: `doneBytes` is
// the size of the files done plus that of each file in work by its share done, 0 counting as
// 2147483647), the current file's fraction by stage and weights, and the overall percent, in
// which `laterFraction` (the shares done of files in work after CurrentIndex) counts too.
// Rounding is half to even.
void ComputeProgressFigures(TBatchProgress& progress, std::int64_t totalBytes, double doneBytes,
                            double elapsedSeconds, double laterFraction = 0);

// The most workers a run has, whatever the setting asks.
inline constexpr int kMostBatchWorkers = 64;

// The workers of a run over `fileCount` files for the setting `setting` (0 or less: one per
// processor core): at least one, at most one per file and kMostBatchWorkers.
int BatchWorkerCount(int setting, int fileCount);

// What became of one source, in the order of the run, for reports.
struct TBatchFileOutcome {
  std::string Source;
  std::string Result;  // the absolute path of the file written as the result; "" when none was
  std::int64_t SourceBytes = 0;
  std::int64_t ResultBytes = -1;  // -1 when no result was written
  int LumLevel = -1;              // the levels of the last pass, -1 when nothing was compressed
  int ChromLevel = -1;
  int Passes = 0;                 // compression passes, those of a target search included
  std::optional<double> Score{};  // the result's score when a quality target was searched
  double Seconds = 0;
  bool SourceKept = false;  // the result was larger: the source's bytes stand in its place
  bool Skipped = false;     // an earlier run with the same profile made the result (resumed run)
  std::vector<std::string> Warnings{};  // plain text, one per entry
  // The message of the file's error entry (a damaged source's damage included), "" on success.
  std::string Error{};

  bool Failed() const { return !Error.empty(); }
};

// The digest that the results of a run with `options` and `preferences` are marked with
// (ResultMark.h): of the profile file's bytes, the quality target that replaces the profile's
// and the preferences the results depend on (the target search's limits, maximum optimisation
// and the metadata keep mask). Empty when the profile file cannot be read.
std::string RunResultMarkDigest(const TBatchProcOptions& options,
                                const ProgramOptions& preferences);

// The compression-mode reasons of a file (kReason… bits of TJPEGImage::ModeReasons) as the
// message of its error entry, lines joined by CR LF.
std::string CompressionModeMessage(std::uint32_t reasons);

// Runs on its own threads; applying the profile, drawing thumbnails and publishing progress run
// on the main thread through the caller's invoker, which the worker waits for; a stop request is
// honoured at the run's fixed check points, never in the middle of writing a file.
// The progress shown is that of the first file not yet written and logged: every file is shown
// in turn, from its loading to its saving, and the overall figures count the files in work after
// it by their share done. Workers together hold at most the memory budget of one picture
// (MaxPictureMemory), unless one picture alone is larger: each reserves everything its picture
// costs (the file, the reader's pixels, the decoded picture, the encoding pass) before the
// loader allocates it, and waits while the others hold too much.
class TBatchProcess {
 public:
  using TBatchEvent = std::function<void(TBatchProcess&)>;

  // `files`: full source paths, processed in this order. `options` and `preferences` are copied;
  // the copy's numerals advance during the run; BatchWorkers of the preferences sets the workers.
  // `notify` is the starter's refresh; `progress` is the progress window's update, and only with it
  // are progress figures computed and thumbnails drawn. Reads every file's size now (0 for a file
  // that cannot be read). Does not start.
  TBatchProcess(std::vector<std::string> files, const TBatchProcOptions& options,
                const ProgramOptions& preferences, TMainThreadInvoker invoker,
                TBatchEvent notify = {}, TBatchEvent progress = {});
  // Requests a stop and waits for the worker.
  ~TBatchProcess();
  TBatchProcess(const TBatchProcess&) = delete;
  TBatchProcess& operator=(const TBatchProcess&) = delete;

  using TOutcomeEvent = std::function<void(const TBatchFileOutcome&)>;

  // Called with each outcome as soon as it is final, in source order, on the thread that
  // writes the files; set before Start(). The event takes the outcomes: Outcomes() then stays
  // empty, so that a run holds no memory per file done.
  void SetOutcomeEvent(TOutcomeEvent event) { outcomeEvent_ = std::move(event); }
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
  int WorkerCount() const { return workers_; }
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

  // The most of the memory budget that the workers held at once (bytes of decoded pictures at
  // 24 bits); read it once Finished is true.
  std::uint64_t PeakMemoryHeld() const;

  // A consistent copy of the progress numbers (any thread).
  TBatchProgress Progress() const;
  // Written only by the thumbnail drawing on the main thread; read there.
  const TBitmap& Thumbnail() const { return thumbnail_; }
  TRect ThumbRect() const { return thumbRect_; }

 private:
  class TRun;
  friend class TRun;
  struct TFileSlot;
  struct TFileOutcome;
  using TLock = std::unique_lock<std::mutex>;

  void Execute(std::stop_token stop);
  void Work(TRun& run, std::stop_token stop);
  // The next file for a worker (1-based), once it lies within the look-ahead of the first file
  // not yet written; 0 when none is left or a stop is requested.
  int TakeFile(std::stop_token stop);
  // Waits until every earlier file whose result may be `index`'s source is written; false on a
  // stop request.
  bool WaitForEarlierResults(int index, std::stop_token stop);
  // Raises a worker's part of the memory budget from `held` to `bytes`: with `wait`, waiting while
  // other workers hold too much of it (false on a stop request); without, false at once when it
  // does not fit now. A worker that holds nothing else may take more than the budget (the loader
  // refused any picture that alone costs more). ReleaseMemory gives the bytes back.
  bool ReserveMemory(std::uint64_t held, std::uint64_t bytes, bool wait, std::stop_token stop);
  void ReleaseMemory(std::uint64_t bytes);
  // A worker's file has been loaded: names it when it is the first file not yet written.
  void FileLoaded(int index, bool isJPEG);
  // Hands a worker's finished file over; the worker holding the first file not yet written then
  // writes and logs every finished file in order.
  void Deliver(int index, TFileOutcome outcome, std::stop_token stop);
  // Writes and logs the first file not yet written, with its notes and its report outcome; false
  // when a stop request ends the run.
  bool Commit(int index, TFileOutcome& outcome, std::stop_token stop);
  // Writes or uploads a compressed file, and logs the file's failure or damage; false when a stop
  // request ended the upload.
  bool Finish(int index, TFileOutcome& outcome);
  // Adds a note that is no failure: to the run's notes (escaped) and the file's warnings.
  void AddNote(const std::string& source, const std::string& text, TBatchFileOutcome& report);
  void WriteResult(int index, TFileOutcome& outcome);
  // False when a stop request ended the upload; a failed upload raises its message.
  bool UploadResult(int index, const TFileOutcome& outcome);
  // Decides the result name of `index`, the first file not yet written, in source order: the
  // numerals advance for every file, whether it loads or not. Under lock_.
  void NameFile(int index);
  // Records a change of a file's stage or percent and publishes it as `publish` says when that
  // file is shown.
  enum TPublish { kPublishNever, kPublishToWindow, kPublishAlways };
  void Report(int index, const std::function<void(TFileSlot&)>& change,
              TPublish publish = kPublishAlways);
  // Keeps the thumbnail a worker drew of its file's picture, and shows it when that file is shown.
  void KeepThumbnail(int index, TBitmap thumbnail, TRect rect);
  // Shows `index` once it is the first file not yet written and taken by a worker: its loading,
  // then what its worker has done of it so far.
  void Introduce(int index);
  // Publishes the shown file at `stage` and `percent`, with its result name when `named` and
  // known. Under publishMutex_.
  void PublishShown(TWorkStage stage, int percent, bool named = true);
  bool IsShown(int index) const;  // under lock_
  bool Publishes(TPublish publish) const;
  void AddTiming(bool resampling, double milliseconds);
  // The run-wide average times as the weights of a file's work. Under lock_.
  void RecomputeWeights();

  // Runs `call` on the main thread and waits for it; its exception is raised on the caller.
  void OnMainThread(const std::function<void()>& call);
  // Computes the figures (for a progress window), stores `progress` and calls the events.
  void Publish(TBatchProgress progress, double doneBytes, double laterFraction);
  void DrawThumbnail(const TBitmap* picture);
  void ShowThumbnail(const TBitmap& thumbnail, TRect rect);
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
  TOutcomeEvent outcomeEvent_;
  // The digest of the run's results' mark; empty when results are not marked.
  const std::string resultMark_;

  // The index of the latest earlier file whose result may be each file's source (0: none).
  std::vector<int> readsResultOf_;
  const int workers_;
  const int lookAhead_;  // files in work or waiting to be written, at most

  // Lock order: publishMutex_, then lock_, then progressMutex_.
  std::mutex publishMutex_;  // one publish at a time, in order
  mutable std::mutex lock_;  // the schedule below
  std::condition_variable_any changed_;
  std::vector<TFileSlot> slots_;
  int nextFile_ = 1;   // the next file to take
  int shownFile_ = 1;  // the first file not yet written and logged
  bool committing_ = false;
  bool ended_ = false;  // a stop request ended the run
  std::int64_t committedBytes_ = 0;
  std::uint64_t memoryBudget_ = 0, memoryHeld_ = 0, memoryPeak_ = 0;
  double compressMs_ = 0, resampleMs_ = 0;
  int compressions_ = 0, resamplings_ = 0;
  double compressWeight_ = 1, resampleWeight_ = 0;
  // The one client of a run's uploads to the sharing service, used by the writer in order.
  std::unique_ptr<TSharingClient> sharing_;
  std::stop_token sharingStop_;
  // The result folders rid of temporary files that killed runs left, used by the writer in order.
  std::set<std::string> sweptFolders_;

  mutable std::mutex progressMutex_;
  TBatchProgress progress_;
  std::chrono::steady_clock::time_point startTime_;
  TBitmap thumbnail_;
  TRect thumbRect_;
  std::vector<std::string> errorLog_;
  std::vector<TBatchFileOutcome> outcomes_;
  std::vector<std::string> notes_;
  std::atomic<bool> finished_{false};
  int priority_ = kNormalPriority;
  // The run's own stop source: a progress handler on the run's thread may ask for a stop
  // before Start has finished storing the thread.
  std::stop_source stop_;
  std::jthread thread_;
};

}  // namespace qvl
