// JPEGLossless: work on JPEG bytes that never decodes pixels: quarter and half turns of the
// coefficients (TurboJPEG's lossless transform, with edge trimming) and, through the Lossless
// mode of the pass (TJPEGImage::CompressLosslessPass), re-encoding of a source's coefficients.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/JPEGImage.h"

namespace qvl {

// New JPEG data: `data` turned by a rotation code (kRotateClockwise, kRotateCounterClockwise,
// kRotateHalf; anything else copies the coefficients unchanged). Edge blocks that
// cannot be turned (a partial MCU that would land on the far edge) are trimmed, so the picture
// may lose up to one MCU less one pixel on a side. Markers are copied; a progressive source
// stays progressive. Throws EQvlError (the library's message) on damaged data and refuses
// files whose coefficients need more than `maxBytes` (0: no limit) or with too many scans.
std::shared_ptr<TJPEGData> TransformJPEGData(const TJPEGData& data, int rotation,
                                             std::uint64_t maxBytes);

// A turn of JPEG data and what it cost the picture beside the turn.
struct TJPEGTurn {
  std::shared_ptr<TJPEGData> Data;
  int DroppedColumns = 0, DroppedRows = 0;  // edge pixels of the source trimmed away
  bool ReEncoded = false;  // decoded, turned and re-encoded: every pixel kept, not lossless

  // What the user should be told of the turn; empty when it lost nothing and stayed lossless.
  std::string Note() const;
};

// `data` turned as TransformJPEGData turns it. With `exact`, a picture whose edge blocks would
// be trimmed is instead decoded, turned and re-encoded with its own quantization tables (as
// the Original mode writes it), keeping every pixel; a picture of whole MCUs is always turned
// losslessly.
TJPEGTurn TurnJPEGData(const TJPEGData& data, int rotation, std::uint64_t maxBytes, bool exact);

// Applies a modification entry to JPEG bytes without decoding them: a rotation (type 7 with
// Value1 1, 2 or 3) turns them, any other entry copies the coefficients unchanged. Reads the
// bytes of the image's source image object (the image itself when it has none); the result
// replaces that object's bytes when `intoSource` is set, else the image's own. Edge blocks are
// trimmed, or kept by an exact turn under the image's ExactRotation (TurnJPEGData); either is
// told in the image's ResultNotes. On failure the bytes stay as they were, false is returned
// and `error` (when given) gets the message.
bool LosslessTransform(TJPEGImage& image, const TModifyEntry& entry, bool intoSource,
                       std::string* error = nullptr);

}  // namespace qvl
