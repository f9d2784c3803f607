/*
 * Decodes a JPEG held in memory through libjpeg. Every libjpeg call runs as a step: a plain
 * function on the heap-held TContext, passed to RunStep with the glue. The constructor surveys the
 * raw bytes to cap the metadata size and then reads the header. A caller then either calls Start,
 * ReadRows until it returns fewer rows than asked, and Finish, or calls ReadCoefficients instead.
 * CMYK and YCCK pixels pass through a staging buffer and are converted to BGR after each batch of
 * rows.
 */
#include "engine/JPEGReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/LibjpegGlue.h"
#include "engine/PictureLimits.h"

namespace qvl {

namespace {

// No saved segment is cut short, since a segment's 16-bit length field cannot exceed this.
constexpr unsigned kMaxSavedMarkerBytes = 0xFFFF;
constexpr int kBytesPerOutputPixel = 3;
// Bytes per 8 x 8 block of coefficients: 128 with a 16-bit JCOEF.
constexpr std::uint64_t kBytesPerBlock = 64 * sizeof(JCOEF);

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

// RST0 to RST7, which stand alone inside entropy-coded data.
bool IsRestartMarker(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// SOF9 to SOF15 except DHT-like 0xCC (DAC): the frames whose data is arithmetic-coded.
bool IsArithmeticFrame(std::uint8_t code) { return code >= 0xC9 && code <= 0xCF && code != 0xCC; }

// Position of the marker that ends the entropy-coded data starting at `i` (its first 0xFF),
// or `size` when the data runs to the end. Stuffed zeros and restart markers belong to the data.
std::size_t EndOfEntropyData(const std::uint8_t* data, std::size_t size, std::size_t i) {
  while (i < size) {
    const void* found = std::memchr(data + i, 0xFF, size - i);
    if (found == nullptr) return size;
    const std::size_t ff = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    std::size_t next = ff + 1;
    while (next < size && data[next] == 0xFF) ++next;  // fill bytes
    // A 0xFF at the end, or a run of fill bytes reaching it, counts as data up to the end.
    if (next >= size) return size;
    // Returns the first 0xFF of the run, so fill bytes before a real marker are not counted as
    // data; for FF FF D9 the result is the first FF.
    if (data[next] != 0x00 && !IsRestartMarker(data[next])) return ff;
    // Step past the stuffed zero or restart code and search again.
    i = next + 1;
  }
  return size;
}

}  // namespace

TJPEGSegments SurveyJPEGSegments(const std::uint8_t* data, std::size_t size, int stopAfter) {
  constexpr std::uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kTEM = 0x01, kCOM = 0xFE;
  constexpr std::uint8_t kAPP0 = 0xE0, kAPP15 = 0xEF;
  TJPEGSegments segments;
  std::size_t i = 0;
  while (i < size) {
    // Bytes between segments are skipped, as the decoder does (with a warning).
    if (data[i] != 0xFF) {
      ++i;
      continue;
    }
    while (i < size && data[i] == 0xFF) ++i;
    if (i >= size) break;
    const std::uint8_t code = data[i++];
    if (code == kEOI) break;
    // Markers with no length field: SOI, TEM, RSTn, and a stray 0x00 met outside a scan.
    if (code == 0x00 || code == kSOI || code == kTEM || IsRestartMarker(code)) continue;
    if (i + 2 > size) break;
    // Big-endian length that counts its own two bytes, so adding it to `i` (at the length field)
    // lands just past the segment.
    const std::size_t length = static_cast<std::size_t>(data[i] << 8 | data[i + 1]);
    if (length < 2) break;  // the decoder refuses such a segment
    // `i` may now pass `size`; the declared length is still counted, and the loop then ends.
    i += length;
    if ((code >= kAPP0 && code <= kAPP15) || code == kCOM) segments.MarkerBytes += length;
    if (IsArithmeticFrame(code)) segments.Arithmetic = true;
    if (code != kSOS) continue;
    // With stopAfter = kMaxJPEGScans, the walk ends at the first scan beyond the limit, before
    // measuring its data.
    if (++segments.Scans > stopAfter) break;
    // `i` can lie past `size` after a segment that runs off the end.
    const std::size_t end = EndOfEntropyData(data, size, std::min(i, size));
    // Taking the min keeps the difference at zero rather than wrapping when `i` is past `end`.
    segments.EntropyBytes += end - std::min(i, end);
    i = end;
  }
  return segments;
}

int CountJPEGScans(const std::uint8_t* data, std::size_t size, int stopAfter) {
  return SurveyJPEGSegments(data, size, stopAfter).Scans;
}

// Everything libjpeg touches. It lives on the heap, so a longjmp never skips a destructor:
// the functions that call setjmp hold no object with one.
struct TJPEGReader::TContext {
  jpeg_decompress_struct Dinfo{};
  TLibjpegGlue Glue;
  bool Created = false;
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  TJPEGHeader Header;
  bool Cmyk = false;          // decoding to CMYK, converted to BGR by us
  bool InvertedCmyk = false;  // Adobe's convention: 0 means full ink
  TCmykRowConverter CmykConverter;
  std::vector<std::uint8_t> CmykRows;
  std::vector<JSAMPROW> CmykRowPointers;
  // Arguments and results of the guarded steps.
  int RequestScale = 0;
  bool RequestSmoothing = true;
  JSAMPROW* RequestRows = nullptr;
  int RequestCount = 0;
  int RowsRead = 0;
  jvirt_barray_ptr* Coefficients = nullptr;

  // Also runs when the constructor of TJPEGReader throws, which skips ~TJPEGReader.
  ~TContext() {
    if (Created) jpeg_destroy_decompress(&Dinfo);
  }
};

namespace {

using TContext = TJPEGReader::TContext;

// More scans than a picture may have stop the decoder before it reads them.
bool TooManyScans(j_common_ptr cinfo, std::string& message) {
  // input_scan_number counts the scans the decoder has begun.
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJPEGScans) return false;
  message = ScanCountMessage({});
  return true;
}

// Copies what jpeg_read_header found. The marker list holds only the COM and APPn segments that
// ReadHeaderStep asked libjpeg to save.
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
  // Set at once, so that ~TContext destroys the decompressor even if reading the header fails
  // later in this step.
  ctx.Created = true;
  dinfo->progress = &ctx.Glue.Progress;
  jpeg_mem_src(dinfo, ctx.Data, static_cast<unsigned long>(ctx.Size));
  // libjpeg keeps markers only when asked before jpeg_read_header.
  jpeg_save_markers(dinfo, JPEG_COM, kMaxSavedMarkerBytes);
  for (int n = 0; n < 16; ++n) jpeg_save_markers(dinfo, JPEG_APP0 + n, kMaxSavedMarkerBytes);
  // TRUE requires an image, so a tables-only stream is reported as an error.
  jpeg_read_header(dinfo, TRUE);
  FillHeader(ctx);
}

void SetOutputOptions(TContext& ctx) {
  j_decompress_ptr dinfo = &ctx.Dinfo;
  dinfo->scale_num = 1;
  // Scale 2 gives a denominator of 4, so a 4000-pixel-wide frame comes out about 1000 pixels wide.
  dinfo->scale_denom = 1u << ctx.RequestScale;
  dinfo->do_block_smoothing = ctx.RequestSmoothing ? TRUE : FALSE;
  dinfo->dct_method = JDCT_ISLOW;
  dinfo->quantize_colors = FALSE;
  // libjpeg turns YCCK into CMYK; ReadRows then converts CMYK to BGR. Every other space is decoded
  // straight to BGR.
  ctx.Cmyk = dinfo->jpeg_color_space == JCS_CMYK || dinfo->jpeg_color_space == JCS_YCCK;
  ctx.InvertedCmyk = ctx.Cmyk && dinfo->saw_Adobe_marker;
  dinfo->out_color_space = ctx.Cmyk ? JCS_CMYK : JCS_EXT_BGR;
}

void CalcOutputStep(TContext& ctx) {
  SetOutputOptions(ctx);
  // Fills output_width and output_height from the options without decoding any data.
  jpeg_calc_output_dimensions(&ctx.Dinfo);
}

void StartStep(TContext& ctx) { jpeg_start_decompress(&ctx.Dinfo); }

void ReadRowsStep(TContext& ctx) {
  ctx.RowsRead = 0;
  // jpeg_read_scanlines may return fewer rows than asked, so it is called again until the request
  // is met or the last row has been read.
  while (ctx.RowsRead < ctx.RequestCount && ctx.Dinfo.output_scanline < ctx.Dinfo.output_height) {
    ctx.RowsRead += static_cast<int>(
        jpeg_read_scanlines(&ctx.Dinfo, ctx.RequestRows + ctx.RowsRead,
                            static_cast<JDIMENSION>(ctx.RequestCount - ctx.RowsRead)));
  }
}

void FinishStep(TContext& ctx) { jpeg_finish_decompress(&ctx.Dinfo); }

void ReadCoefficientsStep(TContext& ctx) { ctx.Coefficients = jpeg_read_coefficients(&ctx.Dinfo); }

void Run(TContext& ctx, void (*step)(TContext&)) { RunStep(ctx.Glue, ctx, step); }

// One CMYK row to BGR. With Adobe's inverted values a byte is the amount of paper left, so a
// channel is c * k / 255; plain CMYK stores ink, so it is (255 - c) * (255 - k) / 255.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted) {
  // Example: inverted with c = 128 and k = 255 gives 128 * 255 = 32640, and (65280 + 255) / 510 =
  // 128. Plain with c = k = 0 gives 255, white.
  const int flip = inverted ? 0 : 255;
  auto channel = [flip](int ink, int black) {
    const int product = (ink ^ flip) * (black ^ flip);            // x ^ 255 == 255 - x for bytes
    return static_cast<std::uint8_t>((product * 2 + 255) / 510);  // nearest; never a tie
  };
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    // Cyan ink takes away red, so cmyk[0] sets bgr[2], and yellow (cmyk[2]) sets blue in bgr[0].
    bgr[0] = channel(cmyk[2], cmyk[3]);
    bgr[1] = channel(cmyk[1], cmyk[3]);
    bgr[2] = channel(cmyk[0], cmyk[3]);
  }
}

}  // namespace

TJPEGReader::TJPEGReader(const std::uint8_t* data, std::size_t size, TLibraryProgress progress)
    : ctx_(std::make_unique<TContext>()) {
  // Runs over the raw bytes before libjpeg copies any segment, so oversized metadata is refused
  // without being loaded.
  CheckJPEGMarkerBytes(SurveyJPEGSegments(data, size, kMaxJPEGScans).MarkerBytes);
  TContext& ctx = *ctx_;
  ctx.Data = data;
  ctx.Size = size;
  ctx.Glue.OnProgress = std::move(progress);
  ctx.Glue.RefusesToGoOn = TooManyScans;
  ctx.Glue.Attach(reinterpret_cast<j_common_ptr>(&ctx.Dinfo));
  // If this throws, the unique_ptr member still destroys the context, which releases the
  // decompressor.
  Run(ctx, ReadHeaderStep);
}

TJPEGReader::~TJPEGReader() = default;

const TJPEGHeader& TJPEGReader::Header() const { return ctx_->Header; }

// Only the scale changes here; smoothing keeps its last requested value.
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
  ctx.CmykConverter = options.CmykRows;
  Run(ctx, CalcOutputStep);
  const jpeg_decompress_struct& d = ctx.Dinfo;
  // The BGR output is checked against the budget at the scaled size, before any decoding starts.
  CheckPictureMemory(d.output_width, d.output_height,
                     PixelBytes(d.output_width, d.output_height, kBytesPerOutputPixel),
                     options.MaxBytes);
  // A progressive file is gathered whole as coefficients before the first row comes out.
  if (d.progressive_mode) {
    // Coefficients cover the full frame whatever the scale, so this check uses image_width and
    // image_height.
    CheckPictureMemory(d.image_width, d.image_height, CoefficientBytes(), options.MaxBytes);
  }
  LimitLibraryMemory(options.MaxBytes);
  Run(ctx, StartStep);
}

int TJPEGReader::OutputWidth() const { return static_cast<int>(ctx_->Dinfo.output_width); }
int TJPEGReader::OutputHeight() const { return static_cast<int>(ctx_->Dinfo.output_height); }

std::vector<std::uint8_t> TJPEGReader::QuantTables() const {
  std::vector<std::uint8_t> tables;
  // Stops at the first empty slot, so tables held in slots 0 and 2 yield only slot 0's 64 bytes.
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
    // libjpeg takes a non-const array of row pointers; it writes into the rows and leaves the
    // array itself unchanged.
    ctx.RequestRows = const_cast<JSAMPROW*>(rows);
    ctx.RequestCount = count;
    Run(ctx, ReadRowsStep);
    return ctx.RowsRead;
  }
  const int width = OutputWidth();
  const std::size_t rowBytes = 4 * static_cast<std::size_t>(width);
  // The staging rows, 4 bytes per pixel, only ever grow. A later call with a smaller count reuses
  // them, because the width is fixed once Start has run.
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
    const std::uint8_t* cmyk = ctx.CmykRowPointers[static_cast<std::size_t>(i)];
    // The caller's converter, such as one that applies a colour profile, takes precedence over the
    // formula.
    if (ctx.CmykConverter) {
      ctx.CmykConverter(cmyk, rows[i], width);
    } else {
      CmykRowToBgr(cmyk, rows[i], width, ctx.InvertedCmyk);
    }
  }
  return ctx.RowsRead;
}

void TJPEGReader::Finish() { Run(*ctx_, FinishStep); }

std::uint64_t TJPEGReader::CoefficientBytes() const { return BlockCount() * kBytesPerBlock; }

std::uint64_t TJPEGReader::BlockCount() const {
  const jpeg_decompress_struct& d = ctx_->Dinfo;
  std::uint64_t blocks = 0;
  for (int c = 0; c < d.num_components; ++c) {
    // Example: 640 x 480 at 4:2:0 has 80 x 60 luma blocks plus 40 x 30 for each chroma component,
    // 7200 blocks in all, or 921,600 bytes.
    blocks += static_cast<std::uint64_t>(d.comp_info[c].width_in_blocks) *
              d.comp_info[c].height_in_blocks;
  }
  return blocks;
}

// libjpeg's own work memory (whole-picture coefficient buffers) stays within the budget: with
// no backing store, a request beyond it fails instead of being granted.
void TJPEGReader::LimitLibraryMemory(std::uint64_t maxBytes) {
  // Zero leaves libjpeg's default memory setting untouched.
  if (maxBytes == 0) return;
  // max_memory_to_use is a long, so larger budgets are clamped to LONG_MAX.
  ctx_->Dinfo.mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(maxBytes, static_cast<std::uint64_t>(LONG_MAX)));
}

TJPEGCoefficientSource TJPEGReader::ReadCoefficients(std::uint64_t maxBytes) {
  TContext& ctx = *ctx_;
  // Checked at full frame size before libjpeg allocates the coefficient arrays.
  CheckPictureMemory(ctx.Dinfo.image_width, ctx.Dinfo.image_height, CoefficientBytes(), maxBytes);
  LimitLibraryMemory(maxBytes);
  Run(ctx, ReadCoefficientsStep);
  // Both pointers refer to memory that the context owns.
  return TJPEGCoefficientSource{&ctx.Dinfo, ctx.Coefficients};
}

const std::vector<std::string>& TJPEGReader::Warnings() const { return ctx_->Glue.Warnings; }

}  // namespace qvl
