#include "engine/JPEGReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "engine/JPEGImage.h"

namespace qvl {

namespace {

constexpr std::size_t kMaxMessageLength = 79;
constexpr std::size_t kMaxWarnings = 50;
constexpr unsigned kMaxSavedMarkerBytes = 0xFFFF;
// A legitimate progressive file has a dozen scans; thousands of tiny scans only make a
// damaged or hostile file take minutes to decode.
constexpr int kMaxScans = 1000;
// libjpeg's own work memory beyond the decoded rows (coefficient buffers of progressive and
// lossless reads): a generous bound per allowed pixel so that a refused size stays refused.
constexpr long kWorkBytesPerPixel = 16;
constexpr long kWorkBytesBase = 64L * 1024 * 1024;

TJPEGColorSpace ColorSpaceOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return TJPEGColorSpace::Grayscale;
    case JCS_YCbCr:
      return TJPEGColorSpace::YCbCr;
    case JCS_RGB:
      return TJPEGColorSpace::RGB;
    case JCS_CMYK:
      return TJPEGColorSpace::CMYK;
    case JCS_YCCK:
      return TJPEGColorSpace::YCCK;
    default:
      return TJPEGColorSpace::Unknown;
  }
}

}  // namespace

void CheckPixelLimit(std::int64_t width, std::int64_t height, std::uint64_t maxPixels) {
  if (maxPixels == 0 || width <= 0 || height <= 0) return;
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= maxPixels) return;
  char text[160];
  std::snprintf(
      text, sizeof text,
      "The picture is too large to open: %lld x %lld pixels (the limit is %llu megapixels)",
      static_cast<long long>(width), static_cast<long long>(height),
      static_cast<unsigned long long>(maxPixels / 1000000));
  throw EQvlError(text);
}

// Everything libjpeg touches. It lives on the heap, so a longjmp never skips a destructor:
// the functions that call setjmp hold no object with one.
struct TJPEGReader::TContext {
  jpeg_decompress_struct Dinfo{};
  struct {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
  } Err{};
  jpeg_progress_mgr Progress{};
  bool Created = false;
  char Message[JMSG_LENGTH_MAX] = {};
  std::exception_ptr Pending;  // exception raised by the progress callback
  TLibraryProgress OnProgress;
  std::vector<std::string> Warnings;
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  TJPEGHeader Header;
  bool Cmyk = false;          // decoding to CMYK, converted to BGR by us
  bool InvertedCmyk = false;  // Adobe's convention: 0 means full ink
  std::vector<std::uint8_t> CmykRows;
  std::vector<JSAMPROW> CmykRowPointers;
  // Arguments and results of the guarded steps.
  int RequestScale = 0;
  bool RequestSmoothing = true;
  JSAMPROW* RequestRows = nullptr;
  int RequestCount = 0;
  int RowsRead = 0;
  jvirt_barray_ptr* Coefficients = nullptr;

  static TContext& From(j_common_ptr cinfo) { return *static_cast<TContext*>(cinfo->client_data); }

  // Also runs when the constructor of TJPEGReader throws, which skips ~TJPEGReader.
  ~TContext() {
    if (Created) jpeg_destroy_decompress(&Dinfo);
  }
};

namespace {

using TContext = TJPEGReader::TContext;

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  TContext& ctx = TContext::From(cinfo);
  (*cinfo->err->format_message)(cinfo, ctx.Message);
  std::longjmp(ctx.Err.Jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  TContext& ctx = TContext::From(cinfo);
  cinfo->err->num_warnings++;
  if (ctx.Warnings.size() >= kMaxWarnings) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  try {
    ctx.Warnings.emplace_back(text, strnlen(text, kMaxMessageLength));
  } catch (...) {
    // Out of memory while collecting a warning: the warning is dropped, decoding goes on.
  }
}

void OnProgress(j_common_ptr cinfo) {
  TContext& ctx = TContext::From(cinfo);
  if (ctx.Dinfo.input_scan_number > kMaxScans) {
    std::snprintf(ctx.Message, sizeof ctx.Message, "Too many scans in the JPEG data (more than %d)",
                  kMaxScans);
    std::longjmp(ctx.Err.Jump, 1);
  }
  if (!ctx.OnProgress) return;
  bool raised = false;
  try {
    const jpeg_progress_mgr* p = cinfo->progress;
    ctx.OnProgress(p->pass_counter, p->pass_limit, p->completed_passes, p->total_passes);
  } catch (...) {
    ctx.Pending = std::current_exception();
    raised = true;
  }
  // The jump happens outside the handler so that the caught exception is released first.
  if (raised) std::longjmp(ctx.Err.Jump, 1);
}

void FillHeader(TContext& ctx) {
  const jpeg_decompress_struct& d = ctx.Dinfo;
  TJPEGHeader& h = ctx.Header;
  h.Width = static_cast<int>(d.image_width);
  h.Height = static_cast<int>(d.image_height);
  h.Components = d.num_components;
  h.ColorSpace = ColorSpaceOf(d.jpeg_color_space);
  h.Progressive = d.progressive_mode != 0;
  h.SawJFIF = d.saw_JFIF_marker != 0;
  h.DensityUnit = d.density_unit;
  h.XDensity = d.X_density;
  h.YDensity = d.Y_density;
  h.SawAdobe = d.saw_Adobe_marker != 0;
  h.Sampling.clear();
  for (int c = 0; c < d.num_components; ++c) {
    h.Sampling.push_back({static_cast<std::uint8_t>(d.comp_info[c].h_samp_factor),
                          static_cast<std::uint8_t>(d.comp_info[c].v_samp_factor)});
  }
  h.Markers.clear();
  for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next) {
    h.Markers.push_back(
        {m->marker, std::string(reinterpret_cast<const char*>(m->data), m->data_length)});
  }
}

void ReadHeaderStep(TContext& ctx) {
  j_decompress_ptr dinfo = &ctx.Dinfo;
  jpeg_create_decompress(dinfo);
  ctx.Created = true;
  dinfo->client_data = &ctx;
  dinfo->progress = &ctx.Progress;
  jpeg_mem_src(dinfo, ctx.Data, static_cast<unsigned long>(ctx.Size));
  jpeg_save_markers(dinfo, JPEG_COM, kMaxSavedMarkerBytes);
  for (int n = 0; n < 16; ++n) jpeg_save_markers(dinfo, JPEG_APP0 + n, kMaxSavedMarkerBytes);
  jpeg_read_header(dinfo, TRUE);
  FillHeader(ctx);
}

void SetOutputOptions(TContext& ctx) {
  j_decompress_ptr dinfo = &ctx.Dinfo;
  dinfo->scale_num = 1;
  dinfo->scale_denom = 1u << ctx.RequestScale;
  dinfo->do_block_smoothing = ctx.RequestSmoothing ? TRUE : FALSE;
  dinfo->dct_method = JDCT_ISLOW;
  dinfo->quantize_colors = FALSE;
  ctx.Cmyk = dinfo->jpeg_color_space == JCS_CMYK || dinfo->jpeg_color_space == JCS_YCCK;
  ctx.InvertedCmyk = ctx.Cmyk && dinfo->saw_Adobe_marker;
  dinfo->out_color_space = ctx.Cmyk ? JCS_CMYK : JCS_EXT_BGR;
}

void CalcOutputStep(TContext& ctx) {
  SetOutputOptions(ctx);
  jpeg_calc_output_dimensions(&ctx.Dinfo);
}

void StartStep(TContext& ctx) { jpeg_start_decompress(&ctx.Dinfo); }

void ReadRowsStep(TContext& ctx) {
  ctx.RowsRead = 0;
  while (ctx.RowsRead < ctx.RequestCount && ctx.Dinfo.output_scanline < ctx.Dinfo.output_height) {
    ctx.RowsRead += static_cast<int>(
        jpeg_read_scanlines(&ctx.Dinfo, ctx.RequestRows + ctx.RowsRead,
                            static_cast<JDIMENSION>(ctx.RequestCount - ctx.RowsRead)));
  }
}

void FinishStep(TContext& ctx) { jpeg_finish_decompress(&ctx.Dinfo); }

void ReadCoefficientsStep(TContext& ctx) { ctx.Coefficients = jpeg_read_coefficients(&ctx.Dinfo); }

// Runs one libjpeg step; false when the library (or the progress callback) jumped out.
bool Guarded(TContext& ctx, void (*step)(TContext&)) {
  if (setjmp(ctx.Err.Jump) != 0) return false;
  step(ctx);
  return true;
}

[[noreturn]] void RaiseFailure(TContext& ctx) {
  if (ctx.Pending) std::rethrow_exception(ctx.Pending);
  throw EQvlError(std::string(ctx.Message, strnlen(ctx.Message, kMaxMessageLength)));
}

void Run(TContext& ctx, void (*step)(TContext&)) {
  if (!Guarded(ctx, step)) RaiseFailure(ctx);
}

// One CMYK row to BGR. With Adobe's inverted values a byte is the amount of paper left, so a
// channel is c * k / 255; plain CMYK stores ink, so it is (255 - c) * (255 - k) / 255.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted) {
  const int flip = inverted ? 0 : 255;
  auto channel = [flip](int ink, int black) {
    const int product = (ink ^ flip) * (black ^ flip);            // x ^ 255 == 255 - x for bytes
    return static_cast<std::uint8_t>((product * 2 + 255) / 510);  // nearest; never a tie
  };
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    bgr[0] = channel(cmyk[2], cmyk[3]);
    bgr[1] = channel(cmyk[1], cmyk[3]);
    bgr[2] = channel(cmyk[0], cmyk[3]);
  }
}

}  // namespace

TJPEGReader::TJPEGReader(const std::uint8_t* data, std::size_t size, TLibraryProgress progress)
    : ctx_(std::make_unique<TContext>()) {
  TContext& ctx = *ctx_;
  ctx.Data = data;
  ctx.Size = size;
  ctx.OnProgress = std::move(progress);
  ctx.Dinfo.err = jpeg_std_error(&ctx.Err.Pub);
  ctx.Err.Pub.error_exit = OnErrorExit;
  ctx.Err.Pub.emit_message = OnEmitMessage;
  ctx.Progress.progress_monitor = OnProgress;
  ctx.Dinfo.client_data = &ctx;
  Run(ctx, ReadHeaderStep);
}

TJPEGReader::~TJPEGReader() = default;

const TJPEGHeader& TJPEGReader::Header() const { return ctx_->Header; }

void TJPEGReader::ScaledSize(int scale, int& width, int& height) {
  ctx_->RequestScale = scale;
  Run(*ctx_, CalcOutputStep);
  width = static_cast<int>(ctx_->Dinfo.output_width);
  height = static_cast<int>(ctx_->Dinfo.output_height);
}

void TJPEGReader::Start(const TDecodeOptions& options) {
  TContext& ctx = *ctx_;
  ctx.RequestScale = options.Scale;
  ctx.RequestSmoothing = options.BlockSmoothing;
  Run(ctx, CalcOutputStep);
  CheckPixelLimit(ctx.Dinfo.output_width, ctx.Dinfo.output_height, options.MaxPixels);
  if (options.MaxPixels > 0) {
    ctx.Dinfo.mem->max_memory_to_use =
        kWorkBytesBase +
        kWorkBytesPerPixel * static_cast<long>(ctx.Dinfo.image_width) * ctx.Dinfo.image_height;
  }
  Run(ctx, StartStep);
}

int TJPEGReader::OutputWidth() const { return static_cast<int>(ctx_->Dinfo.output_width); }
int TJPEGReader::OutputHeight() const { return static_cast<int>(ctx_->Dinfo.output_height); }

std::vector<std::uint8_t> TJPEGReader::QuantTables() const {
  std::vector<std::uint8_t> tables;
  for (int slot = 0; slot < NUM_QUANT_TBLS && ctx_->Dinfo.quant_tbl_ptrs[slot] != nullptr; ++slot) {
    const UINT16* values = ctx_->Dinfo.quant_tbl_ptrs[slot]->quantval;
    for (int k = 0; k < DCTSIZE2; ++k)
      tables.push_back(static_cast<std::uint8_t>(values[k] & 0xFF));
  }
  return tables;
}

int TJPEGReader::ReadRows(std::uint8_t* const* rows, int count) {
  TContext& ctx = *ctx_;
  if (!ctx.Cmyk) {
    ctx.RequestRows = const_cast<JSAMPROW*>(rows);
    ctx.RequestCount = count;
    Run(ctx, ReadRowsStep);
    return ctx.RowsRead;
  }
  const int width = OutputWidth();
  const std::size_t rowBytes = 4 * static_cast<std::size_t>(width);
  if (ctx.CmykRowPointers.size() < static_cast<std::size_t>(count)) {
    ctx.CmykRows.resize(rowBytes * static_cast<std::size_t>(count));
    ctx.CmykRowPointers.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      ctx.CmykRowPointers[static_cast<std::size_t>(i)] = ctx.CmykRows.data() + rowBytes * i;
  }
  ctx.RequestRows = ctx.CmykRowPointers.data();
  ctx.RequestCount = count;
  Run(ctx, ReadRowsStep);
  for (int i = 0; i < ctx.RowsRead; ++i) {
    CmykRowToBgr(ctx.CmykRowPointers[static_cast<std::size_t>(i)], rows[i], width,
                 ctx.InvertedCmyk);
  }
  return ctx.RowsRead;
}

void TJPEGReader::Finish() { Run(*ctx_, FinishStep); }

TJPEGCoefficientSource TJPEGReader::ReadCoefficients(std::uint64_t maxPixels) {
  TContext& ctx = *ctx_;
  CheckPixelLimit(ctx.Dinfo.image_width, ctx.Dinfo.image_height, maxPixels);
  if (maxPixels > 0) {
    ctx.Dinfo.mem->max_memory_to_use =
        kWorkBytesBase +
        kWorkBytesPerPixel * static_cast<long>(ctx.Dinfo.image_width) * ctx.Dinfo.image_height;
  }
  Run(ctx, ReadCoefficientsStep);
  return TJPEGCoefficientSource{&ctx.Dinfo, ctx.Coefficients};
}

const std::vector<std::string>& TJPEGReader::Warnings() const { return ctx_->Warnings; }

}  // namespace qvl
