#include "engine/LibjpegGlue.h"

#include <cstdio>
#include <cstring>

#include "base/Error.h"

namespace qvl {

namespace {

constexpr std::size_t kMaxMessageLength = 79;

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  TLibjpegGlue& glue = TLibjpegGlue::Of(cinfo);
  (*cinfo->err->format_message)(cinfo, glue.Message);
  std::longjmp(glue.Jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  TLibjpegGlue& glue = TLibjpegGlue::Of(cinfo);
  cinfo->err->num_warnings++;
  if (glue.Warnings.size() >= TLibjpegGlue::kMaxWarnings) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  try {
    glue.Warnings.emplace_back(text, strnlen(text, kMaxMessageLength));
  } catch (...) {
    // Out of memory while collecting a warning: the warning is dropped, the step goes on.
  }
}

// Asks the owner whether the step may go on; a refusal leaves its message in the glue. No
// object with a destructor outlives this call, so the caller may jump right after it.
bool Refused(TLibjpegGlue& glue, j_common_ptr cinfo) {
  std::string message;
  if (!glue.RefusesToGoOn(cinfo, message)) return false;
  std::snprintf(glue.Message, sizeof glue.Message, "%s", message.c_str());
  return true;
}

void ForwardProgress(j_common_ptr cinfo) {
  TLibjpegGlue& glue = TLibjpegGlue::Of(cinfo);
  if (glue.RefusesToGoOn != nullptr && Refused(glue, cinfo)) std::longjmp(glue.Jump, 1);
  if (!glue.OnProgress) return;
  bool raised = false;
  try {
    const jpeg_progress_mgr* p = cinfo->progress;
    glue.OnProgress(p->pass_counter, p->pass_limit, p->completed_passes, p->total_passes);
  } catch (...) {
    glue.Pending = std::current_exception();
    raised = true;
  }
  // The jump happens outside the handler so that the caught exception is released first.
  if (raised) std::longjmp(glue.Jump, 1);
}

}  // namespace

void TLibjpegGlue::Attach(j_common_ptr cinfo) {
  cinfo->err = jpeg_std_error(&Err.Pub);
  Err.Glue = this;
  Err.Pub.error_exit = OnErrorExit;
  Err.Pub.emit_message = OnEmitMessage;
  Progress.progress_monitor = ForwardProgress;
}

void TLibjpegGlue::RaiseFailure() const {
  if (Pending) std::rethrow_exception(Pending);
  throw EQvlError(std::string(Message, strnlen(Message, kMaxMessageLength)));
}

}  // namespace qvl
