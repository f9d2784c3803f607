#include "engine/JPEGWriter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jerror.h>
// clang-format on

#include "engine/LibjpegGlue.h"

namespace qvl {

namespace {

constexpr std::size_t kInitialBufferSize = 64 * 1024;

}  // namespace

// Everything libjpeg touches. It lives on the heap, so a longjmp never skips a destructor:
// the functions that call setjmp hold no object with one.
struct TJPEGWriter::TContext {
  jpeg_compress_struct Cinfo{};
  TLibjpegGlue Glue;
  jpeg_destination_mgr Dest{};
  unsigned char* Buffer = nullptr;
  std::size_t Capacity = 0;
  std::size_t Size = 0;
  std::array<jvirt_barray_ptr, 3> Arrays{};
  std::array<JBLOCKARRAY, 3> Rows{};  // every block row of each array, for our own pipeline
  bool Created = false;
  const TJPEGWriteSettings* Settings = nullptr;
  const TJPEGCoefficientSource* Source = nullptr;  // set for lossless re-encoding

  static TContext& From(j_common_ptr cinfo) { return *static_cast<TContext*>(cinfo->client_data); }

  // Also runs when a constructor of TJPEGWriter throws, which skips ~TJPEGWriter.
  ~TContext() {
    if (Created) jpeg_destroy_compress(&Cinfo);
    std::free(Buffer);
  }
};

namespace {

using TContext = TJPEGWriter::TContext;

void InitDestination(j_compress_ptr cinfo) {
  TContext& ctx = TContext::From(reinterpret_cast<j_common_ptr>(cinfo));
  ctx.Buffer = static_cast<unsigned char*>(std::malloc(kInitialBufferSize));
  if (ctx.Buffer == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  ctx.Capacity = kInitialBufferSize;
  ctx.Dest.next_output_byte = ctx.Buffer;
  ctx.Dest.free_in_buffer = ctx.Capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TContext& ctx = TContext::From(reinterpret_cast<j_common_ptr>(cinfo));
  const std::size_t grown = ctx.Capacity * 2;
  auto* buffer = static_cast<unsigned char*>(std::realloc(ctx.Buffer, grown));
  if (buffer == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  ctx.Buffer = buffer;
  ctx.Dest.next_output_byte = buffer + ctx.Capacity;
  ctx.Dest.free_in_buffer = grown - ctx.Capacity;
  ctx.Capacity = grown;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  TContext& ctx = TContext::From(reinterpret_cast<j_common_ptr>(cinfo));
  ctx.Size = ctx.Capacity - ctx.Dest.free_in_buffer;
}

unsigned RoundUp(unsigned value, unsigned multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Asks for huge pages under the blocks from `first` to `end` (libjpeg's coefficient memory, not
// touched yet), so that filling it faults once per 2 MB rather than once per 4 KB.
void AdviseHugePages(const JBLOCK* first, const JBLOCK* end) {
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(first) + kPage - 1) & ~(kPage - 1);
  const auto stop = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (stop > begin) madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_HUGEPAGE);
}

void WriteMarkers(TContext& ctx) {
  for (const TMarkerSegment& marker : ctx.Settings->Markers) {
    jpeg_write_marker(&ctx.Cinfo, marker.Code, reinterpret_cast<const JOCTET*>(marker.Data.data()),
                      static_cast<unsigned>(marker.Data.size()));
  }
}

// Creates the compressor with our destination and progress hook. Runs under setjmp.
j_compress_ptr CreateCompressor(TContext& ctx) {
  j_compress_ptr cinfo = &ctx.Cinfo;
  jpeg_create_compress(cinfo);
  ctx.Created = true;
  cinfo->client_data = &ctx;
  cinfo->dest = &ctx.Dest;
  cinfo->progress = &ctx.Glue.Progress;
  return cinfo;
}

// Compressor set-up up to and including the markers. Runs under setjmp: plain data only.
void BeginFile(TContext& ctx) {
  const TJPEGWriteSettings& s = *ctx.Settings;
  j_compress_ptr cinfo = CreateCompressor(ctx);
  cinfo->image_width = static_cast<JDIMENSION>(s.Frame.Width);
  cinfo->image_height = static_cast<JDIMENSION>(s.Frame.Height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);

  const bool grayscale = s.Frame.Components.size() == 1;
  for (int slot = 0; slot < (grayscale ? 1 : 2); ++slot) {
    unsigned int table[64];
    for (int k = 0; k < 64; ++k)
      table[k] = s.Tables[static_cast<std::size_t>(slot)][static_cast<std::size_t>(k)];
    jpeg_add_quant_table(cinfo, slot, table, 100, FALSE);
  }
  cinfo->smoothing_factor = 0;
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->optimize_coding = s.OptimizeCoding && !s.TablesFromStatistics ? TRUE : FALSE;
  cinfo->restart_interval = s.RestartInterval;
  cinfo->density_unit = s.DensityUnit;
  cinfo->X_density = s.XDensity;
  cinfo->Y_density = s.YDensity;
  if (grayscale) {
    jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
  } else {
    for (int c = 0; c < 3; ++c) {
      cinfo->comp_info[c].h_samp_factor = s.Frame.Components[static_cast<std::size_t>(c)].H;
      cinfo->comp_info[c].v_samp_factor = s.Frame.Components[static_cast<std::size_t>(c)].V;
    }
  }
  if (s.Progressive) jpeg_simple_progression(cinfo);
  cinfo->write_JFIF_header = s.WriteJFIF ? TRUE : FALSE;

  // Not zeroed: every block libjpeg reads is written first (it makes the dummy blocks of
  // partial MCUs itself). The whole array is one access unit, so that its rows can be handed
  // out once, and written in any order.
  std::array<JDIMENSION, 3> heights{};
  for (int c = 0; c < cinfo->num_components; ++c) {
    const TComponentGeometry& comp = s.Frame.Components[static_cast<std::size_t>(c)];
    heights[static_cast<std::size_t>(c)] =
        RoundUp(static_cast<unsigned>(comp.HeightInBlocks), static_cast<unsigned>(comp.V));
    ctx.Arrays[static_cast<std::size_t>(c)] = (*cinfo->mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, FALSE,
        RoundUp(static_cast<unsigned>(comp.WidthInBlocks), static_cast<unsigned>(comp.H)),
        heights[static_cast<std::size_t>(c)], heights[static_cast<std::size_t>(c)]);
  }
  jpeg_write_coefficients(cinfo, ctx.Arrays.data());
  for (int c = 0; c < cinfo->num_components; ++c) {
    const auto k = static_cast<std::size_t>(c);
    ctx.Rows[k] = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                    ctx.Arrays[k], 0, heights[k], TRUE);
    AdviseHugePages(ctx.Rows[k][0],
                    ctx.Rows[k][heights[k] - 1] + s.Frame.Components[k].WidthInBlocks);
  }
  WriteMarkers(ctx);
}

// Lossless re-encoding set-up up to and including the markers. Runs under setjmp: plain data only.
void BeginTranscodedFile(TContext& ctx) {
  const TJPEGWriteSettings& s = *ctx.Settings;
  j_compress_ptr cinfo = CreateCompressor(ctx);
  jpeg_copy_critical_parameters(const_cast<j_decompress_ptr>(ctx.Source->Info), cinfo);
  cinfo->optimize_coding = s.OptimizeCoding ? TRUE : FALSE;
  cinfo->restart_interval = s.RestartInterval;
  cinfo->density_unit = s.DensityUnit;
  cinfo->X_density = s.XDensity;
  cinfo->Y_density = s.YDensity;
  jpeg_write_coefficients(cinfo, ctx.Source->Arrays);
  WriteMarkers(ctx);
}

void FinishFile(TContext& ctx) { jpeg_finish_compress(&ctx.Cinfo); }

void Run(TContext& ctx, void (*step)(TContext&)) { RunStep(ctx.Glue, ctx, step); }

}  // namespace

TJPEGWriter::TJPEGWriter(const TJPEGWriteSettings& settings, TLibraryProgress progress)
    : ctx_(std::make_unique<TContext>()) {
  Prepare(settings, std::move(progress));
  Run(*ctx_, BeginFile);
}

TJPEGWriter::TJPEGWriter(const TJPEGCoefficientSource& source, const TJPEGWriteSettings& settings,
                         TLibraryProgress progress)
    : ctx_(std::make_unique<TContext>()) {
  Prepare(settings, std::move(progress));
  ctx_->Source = &source;
  Run(*ctx_, BeginTranscodedFile);
}

void TJPEGWriter::Prepare(const TJPEGWriteSettings& settings, TLibraryProgress progress) {
  TContext& ctx = *ctx_;
  ctx.Settings = &settings;
  ctx.Glue.OnProgress = std::move(progress);
  ctx.Glue.Attach(reinterpret_cast<j_common_ptr>(&ctx.Cinfo));
  ctx.Dest.init_destination = InitDestination;
  ctx.Dest.empty_output_buffer = EmptyOutputBuffer;
  ctx.Dest.term_destination = TermDestination;
  ctx.Cinfo.client_data = &ctx;
}

TJPEGWriter::~TJPEGWriter() = default;

std::int16_t* TJPEGWriter::BlockRow(int component, int blockRow) {
  return ctx_->Rows[static_cast<std::size_t>(component)][blockRow][0];
}

void TJPEGWriter::SetHuffmanTables(const std::array<THuffmanTable, 4>& tables) {
  jpeg_compress_struct& cinfo = ctx_->Cinfo;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // jpeg_set_defaults made all four; they are written with the first scan that uses them.
    JHUFF_TBL* table = i < 2 ? cinfo.dc_huff_tbl_ptrs[i] : cinfo.ac_huff_tbl_ptrs[i - 2];
    std::copy(tables[i].Bits.begin(), tables[i].Bits.end(), table->bits);
    std::copy(tables[i].Values.begin(), tables[i].Values.end(), table->huffval);
    table->sent_table = FALSE;
  }
}

std::vector<std::uint8_t> TJPEGWriter::Finish() {
  TContext& ctx = *ctx_;
  Run(ctx, FinishFile);
  return std::vector<std::uint8_t>(ctx.Buffer, ctx.Buffer + ctx.Size);
}

const std::vector<std::string>& TJPEGWriter::Warnings() const { return ctx_->Glue.Warnings; }

}  // namespace qvl
