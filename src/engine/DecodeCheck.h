// DecodeCheck: a JPEG decoded in full, row after row, before it is trusted to replace the file it
// was made from; nothing of the picture is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvl {

// Decodes every row of the JPEG `size` bytes at `data` through one row's buffer. Throws
// EQvlError when the library fails or warns (data cut short or corrupt): "The result does not
// decode: " and the library's first message.
void CheckDecodesWhole(const std::uint8_t* data, std::size_t size);

}  // namespace qvl
