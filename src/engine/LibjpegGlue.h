// LibjpegGlue: what the reader and the writer share in front of libjpeg. The library's fatal
// errors longjmp back into the guarded step that called it, its warnings are collected as
// lines, and its progress reports reach our callback, whose exceptions (a cancel) leave the
// step unchanged; everything else leaves it as EQvlError carrying the library's message.
#pragma once

#include <csetjmp>
#include <exception>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "engine/JPEGWriter.h"

namespace qvl {

// The error, warning and progress state of one libjpeg object. It must live on the heap beside
// that object (never on the stack of a step), so that a longjmp skips no destructor.
struct TLibjpegGlue {
  // libjpeg sees only the first member; the second leads back to the glue.
  struct TErrorManager {
    jpeg_error_mgr Pub;
    TLibjpegGlue* Glue;
  };

  TErrorManager Err{};
  jpeg_progress_mgr Progress{};
  std::jmp_buf Jump{};
  char Message[JMSG_LENGTH_MAX] = {};
  std::exception_ptr Pending;  // exception raised by the progress callback
  TLibraryProgress OnProgress;
  // Asked first on each progress report: true, with the message to end on, stops the step.
  bool (*RefusesToGoOn)(j_common_ptr cinfo, std::string& message) = nullptr;
  std::vector<std::string> Warnings;  // at most kMaxWarnings lines

  static constexpr std::size_t kMaxWarnings = 50;

  // Hooks the error and progress handlers into `cinfo`, before jpeg_create_(de)compress.
  void Attach(j_common_ptr cinfo);
  static TLibjpegGlue& Of(j_common_ptr cinfo) {
    return *reinterpret_cast<TErrorManager*>(cinfo->err)->Glue;
  }
  // After a step jumped out: the progress callback's exception, else EQvlError with the message.
  [[noreturn]] void RaiseFailure() const;
};

// Runs one libjpeg step on `ctx`; false when the library (or the progress callback) jumped out.
// The step must hold no object with a destructor: a jump would skip it.
template <class TContext>
bool GuardedStep(TLibjpegGlue& glue, TContext& ctx, void (*step)(TContext&)) {
  if (setjmp(glue.Jump) != 0) return false;
  step(ctx);
  return true;
}

// Runs one libjpeg step on `ctx` and turns a jump out of it into the exception it stands for.
template <class TContext>
void RunStep(TLibjpegGlue& glue, TContext& ctx, void (*step)(TContext&)) {
  if (!GuardedStep(glue, ctx, step)) glue.RaiseFailure();
}

}  // namespace qvl
