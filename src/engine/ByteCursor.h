// ByteCursor: bounds-checked reading of a file held in memory, for the picture readers of our
// own. Every read checks what is left first, so a truncated or lying file fails with the
// reader's message instead of reading past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/Error.h"

namespace qvl {

class TByteCursor {
 public:
  // `truncated` is the message every read past the end fails with.
  TByteCursor(const std::uint8_t* data, std::size_t size, std::string truncated)
      : data_(data), size_(size), truncated_(std::move(truncated)) {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return size_ - position_; }
  bool Has(std::uint64_t count) const { return count <= Remaining(); }

  // The next `count` bytes; the cursor moves past them.
  const std::uint8_t* Take(std::uint64_t count) {
    if (!Has(count)) Fail();
    const std::uint8_t* at = data_ + position_;
    position_ += static_cast<std::size_t>(count);
    return at;
  }
  void Skip(std::uint64_t count) { (void)Take(count); }
  // A cursor over the next `count` bytes alone; this one moves past them.
  TByteCursor Section(std::uint64_t count) {
    const std::uint8_t* at = Take(count);
    return TByteCursor(at, static_cast<std::size_t>(count), truncated_);
  }

  std::uint8_t U8() { return *Take(1); }
  std::uint16_t BE16() {
    const std::uint8_t* p = Take(2);
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
  }
  std::uint32_t BE32() {
    const std::uint8_t* p = Take(4);
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  }
  std::uint64_t BE64() {
    const std::uint64_t high = BE32();
    return high << 32 | BE32();
  }
  std::uint16_t LE16() {
    const std::uint8_t* p = Take(2);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::uint32_t LE32() {
    const std::uint8_t* p = Take(4);
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  }

  [[noreturn]] void Fail() const { throw EQvlError(truncated_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::string truncated_;
};

}  // namespace qvl
