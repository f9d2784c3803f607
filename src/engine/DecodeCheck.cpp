/*
 * Proves a finished JPEG decodes end to end by reading it one row at a time into a single reused
 * buffer, turning any reader failure or warning into one prefixed error.
 */
#include "engine/DecodeCheck.h"

#include <string>
#include <vector>

#include "base/Error.h"
#include "engine/JPEGReader.h"

namespace qvl {

namespace {

constexpr char kDoesNotDecode[] = "The result does not decode: ";
constexpr int kBytesPerPixel = 3;  // the reader's BGR rows

}  // namespace

void CheckDecodesWhole(const std::uint8_t* data, std::size_t size) {
  try {
    TJPEGReader reader(data, size);
    reader.Start({});
    std::vector<std::uint8_t> row(static_cast<std::size_t>(reader.OutputWidth()) * kBytesPerPixel);
    std::uint8_t* const rows[] = {row.data()};
    for (int y = 0; y < reader.OutputHeight(); ++y) {
      if (reader.ReadRows(rows, 1) != 1) throw EQvlError("a row could not be read");
    }
    reader.Finish();
    // A file that yields every row but raised warnings is still rejected.
    if (!reader.Warnings().empty()) throw EQvlError(reader.Warnings().front());
  } catch (const EQvlError& error) {
    throw EQvlError(kDoesNotDecode + std::string(error.what()));
  }
}

}  // namespace qvl
