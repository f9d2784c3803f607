/*
 * Wraps libjpeg for tests: it reads a file's quantized coefficients and markers, decodes pixels or
 * samples, compresses a bitmap as a reference, and re-codes a file with libjpeg's optimized
 * Huffman tables. Every entry point builds its libjpeg object on the stack with a TErrorManager
 * whose error_exit is OnError. A library error then longjmps back into a small Guarded* function,
 * which returns false. The caller destroys the libjpeg object and reports the formatted message
 * with ADD_FAILURE. Buffers from jpeg_mem_dest are copied into vectors and freed with std::free.
 */
#include "support/JPEGTestTools.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace qvl::test {

namespace {

// Pub must stay the first member, because OnError casts cinfo->err, which points at Pub, back to
// the whole struct to reach Jump and Message.
struct TErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error exit, which would end the process. It keeps the formatted
// message and jumps back to the setjmp in the Guarded* function still on the stack.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  std::longjmp(err->Jump, 1);
}

void ReadInto(jpeg_decompress_struct& cinfo, TDecodedJPEG& out) {
  // Markers must be registered before jpeg_read_header. The 0xFFFF limit keeps each COM and APPn
  // segment whole, so Markers holds their full data.
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  out.Width = static_cast<int>(cinfo.image_width);
  out.Height = static_cast<int>(cinfo.image_height);
  out.Progressive = cinfo.progressive_mode != 0;
  out.HasJFIF = cinfo.saw_JFIF_marker != 0;
  out.DensityUnit = cinfo.density_unit;
  out.XDensity = cinfo.X_density;
  out.YDensity = cinfo.Y_density;
  out.RestartInterval = cinfo.restart_interval;
  out.ColorSpace = cinfo.jpeg_color_space;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    out.Markers.push_back(
        {m->marker, std::string(reinterpret_cast<char*>(m->data), m->data_length)});
  }
  // Quantization slots the file never defines stay null, which leaves that entry of Tables empty.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int t = 0; t < 4; ++t) {
    if (cinfo.quant_tbl_ptrs[t] == nullptr) continue;
    out.Tables[static_cast<std::size_t>(t)].assign(cinfo.quant_tbl_ptrs[t]->quantval,
                                                   cinfo.quant_tbl_ptrs[t]->quantval + 64);
  }
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    TDecodedComponent comp;
    comp.H = info.h_samp_factor;
    comp.V = info.v_samp_factor;
    comp.WidthInBlocks = static_cast<int>(info.width_in_blocks);
    comp.HeightInBlocks = static_cast<int>(info.height_in_blocks);
    comp.QuantTable = info.quant_tbl_no;
    comp.Coefficients.resize(static_cast<std::size_t>(comp.WidthInBlocks) * comp.HeightInBlocks *
                             64);
    // Reads one block row at a time through the virtual array. The row's blocks are copied as one
    // run of 64 * WidthInBlocks coefficients, starting at by * WidthInBlocks * 64 in the
    // component's vector.
    for (int by = 0; by < comp.HeightInBlocks; ++by) {
      JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], static_cast<JDIMENSION>(by), 1, FALSE);
      std::copy(
          &row[0][0][0], &row[0][0][0] + 64 * comp.WidthInBlocks,
          comp.Coefficients.begin() + static_cast<std::ptrdiff_t>(by) * comp.WidthInBlocks * 64);
    }
    out.Components.push_back(std::move(comp));
  }
  jpeg_finish_decompress(&cinfo);
}

void WriteReference(jpeg_compress_struct& cinfo, const TBitmap& bitmap, const TReferenceOptions& o,
                    std::vector<JSAMPLE>& rgb) {
  // in_color_space and input_components must be set before jpeg_set_defaults, which picks its
  // defaults from them.
  const bool cmyk = o.Color == TReferenceColor::CMYK;
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
  cinfo.input_components = cmyk ? 4 : 3;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Scale 100 keeps the given values unchanged, and force_baseline FALSE lets them exceed 255.
  // Slots 0 and 1 replace libjpeg's default tables for whichever components use them.
  for (int slot = 0; slot < 2; ++slot) {
    unsigned int table[64];
    for (int k = 0; k < 64; ++k)
      table[k] = o.Tables[static_cast<std::size_t>(slot)][static_cast<std::size_t>(k)];
    jpeg_add_quant_table(&cinfo, slot, table, 100, FALSE);
  }
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = o.Optimize ? TRUE : FALSE;
  cinfo.restart_interval = o.RestartInterval;
  // Grayscale wins over Color. jpeg_set_colorspace with RGB or CMYK gives every component 1x1
  // sampling. Only the YCbCr path takes the H, V pairs from Sampling; for example, the default {2,
  // 2, 1, 1, 1, 1} gives 4:2:0.
  if (o.Grayscale) {
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  } else if (o.Color != TReferenceColor::YCbCr) {
    jpeg_set_colorspace(&cinfo, cmyk ? JCS_CMYK : JCS_RGB);
  } else {
    for (int c = 0; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = o.Sampling[static_cast<std::size_t>(2 * c)];
      cinfo.comp_info[c].v_samp_factor = o.Sampling[static_cast<std::size_t>(2 * c + 1)];
    }
  }
  // This call comes after the colour space is final, because the progression script depends on the
  // number of components.
  if (o.Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const int w = bitmap.Width();
  const int n = cinfo.input_components;
  // The buffer holds one interleaved row: 3 bytes a pixel, or 4 for CMYK.
  rgb.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(w));
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint8_t* src = bitmap.ScanLine(static_cast<int>(cinfo.next_scanline));
    for (int x = 0; x < w; ++x) {
      // Red, green, blue; inverted CMYK stores them as they are, with no black.
      rgb[static_cast<std::size_t>(n * x)] = src[3 * x + 2];
      rgb[static_cast<std::size_t>(n * x + 1)] = src[3 * x + 1];
      rgb[static_cast<std::size_t>(n * x + 2)] = src[3 * x];
      if (cmyk) rgb[static_cast<std::size_t>(n * x + 3)] = 255;
    }
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
}

// Uses the same setjmp pattern as Guarded, for the compressor.
bool GuardedWrite(jpeg_compress_struct& cinfo, TErrorManager& err, const TBitmap& bitmap,
                  const TReferenceOptions& o, std::vector<JSAMPLE>& rgb) {
  if (setjmp(err.Jump) != 0) return false;
  WriteReference(cinfo, bitmap, o, rgb);
  return true;
}

void ReadPixels(jpeg_decompress_struct& cinfo, TBitmap& out) {
  jpeg_read_header(&cinfo, TRUE);
  // JCS_EXT_BGR, a libjpeg-turbo colour space, matches the bitmap's byte order, so rows decode
  // straight into its scan lines. out is first replaced by a bitmap of the output size.
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  out = TBitmap(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.ScanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
}

// Grey stays grey, CMYK and YCCK become (inverted) CMYK, anything else RGB.
void ReadSamples(jpeg_decompress_struct& cinfo, TDecodedSamples& out) {
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
  } else if (cinfo.jpeg_color_space != JCS_GRAYSCALE) {
    cinfo.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&cinfo);
  out.Width = static_cast<int>(cinfo.output_width);
  out.Height = static_cast<int>(cinfo.output_height);
  out.Components = cinfo.output_components;
  // Rows are packed with no padding: a 10-pixel RGB image has a 30-byte stride, and row r starts
  // at r * 30.
  const std::size_t stride = static_cast<std::size_t>(out.Width) * out.Components;
  out.Samples.resize(stride * out.Height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.Samples.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
}

// Calls read(cinfo) with libjpeg's errors caught: false after one. No object with a destructor
// is made between the setjmp and the call.
template <typename Read>
bool Guarded(jpeg_decompress_struct& cinfo, TErrorManager& err, Read& read) {
  if (setjmp(err.Jump) != 0) return false;
  read(cinfo);
  return true;
}

// Runs read(cinfo) on a decompressor over `jpeg`; a libjpeg error fails the current test with
// `what` and the library's message.
template <typename Read>
void Decompress(const std::vector<std::uint8_t>& jpeg, const char* what, Read read) {
  jpeg_decompress_struct cinfo{};
  TErrorManager err{};
  // err lives in this frame beside cinfo, so OnError's jump target and the message stay valid
  // until the failure is reported after jpeg_destroy_decompress.
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = OnError;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  const bool ok = Guarded(cinfo, err, read);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) ADD_FAILURE() << what << err.Message;
}

// The file's coefficients, tables, sampling, restart interval, JFIF values and saved markers,
// written again by libjpeg with its own optimized Huffman coding.
void Recode(jpeg_decompress_struct& in, jpeg_compress_struct& out) {
  jpeg_save_markers(&in, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&in, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
  // Copies the tables, sampling and component layout from the source, so the coefficients are
  // written unchanged and only the Huffman coding is new.
  jpeg_copy_critical_parameters(&in, &out);
  out.optimize_coding = TRUE;
  out.restart_interval = in.restart_interval;
  out.write_JFIF_header = in.saw_JFIF_marker;
  jpeg_write_coefficients(&out, arrays);
  // Markers can only be written between jpeg_write_coefficients and jpeg_finish_compress.
  for (jpeg_saved_marker_ptr m = in.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 && in.saw_JFIF_marker) continue;  // written by libjpeg
    jpeg_write_marker(&out, m->marker, m->data, m->data_length);
  }
  // The compressor finishes first because the coefficient arrays it reads belong to the
  // decompressor.
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
}

bool GuardedRecode(jpeg_decompress_struct& in, jpeg_compress_struct& out, TErrorManager& err) {
  if (setjmp(err.Jump) != 0) return false;
  Recode(in, out);
  return true;
}

}  // namespace

std::vector<std::uint8_t> RecodeWithLibraryTables(const std::vector<std::uint8_t>& jpeg) {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  TErrorManager err{};
  in.err = jpeg_std_error(&err.Pub);
  // Both objects share one error manager, so an error from either one returns through the same
  // setjmp.
  out.err = in.err;
  err.Pub.error_exit = OnError;
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&out, &buffer, &size);
  const bool ok = GuardedRecode(in, out, err);
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::vector<std::uint8_t> bytes;
  // On failure the result is empty. The buffer is freed in both cases, since jpeg_mem_dest
  // allocates it with malloc.
  if (ok) bytes.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) ADD_FAILURE() << "libjpeg could not recode the file: " << err.Message;
  return bytes;
}

TDecodedJPEG ReadCoefficients(const std::vector<std::uint8_t>& jpeg) {
  TDecodedJPEG out;
  Decompress(jpeg, "libjpeg could not read the file: ", [&out](jpeg_decompress_struct& cinfo) {
    ReadInto(cinfo, out);
  });
  return out;
}

std::vector<std::uint8_t> ReferenceCompress(const TBitmap& bitmap,
                                            const TReferenceOptions& options) {
  jpeg_compress_struct cinfo{};
  TErrorManager err{};
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = OnError;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  std::vector<JSAMPLE> rgb(static_cast<std::size_t>(bitmap.Width()) * 3);
  const bool ok = GuardedWrite(cinfo, err, bitmap, options, rgb);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes;
  if (ok) bytes.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) ADD_FAILURE() << "libjpeg could not compress: " << err.Message;
  return bytes;
}

TBitmap DecodePixels(const std::vector<std::uint8_t>& jpeg) {
  TBitmap out;
  Decompress(jpeg, "libjpeg could not decode: ", [&out](jpeg_decompress_struct& cinfo) {
    ReadPixels(cinfo, out);
  });
  return out;
}

TDecodedSamples DecodeSamples(const std::vector<std::uint8_t>& jpeg) {
  TDecodedSamples out;
  Decompress(jpeg, "libjpeg could not decode: ", [&out](jpeg_decompress_struct& cinfo) {
    ReadSamples(cinfo, out);
  });
  return out;
}

}  // namespace qvl::test
