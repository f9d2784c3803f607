// GrowableArrays: TEnhList, the growable list of equal-sized records (selection units among
// others), and TDynRGBArray, the growable scratch array of 3-byte pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qvl {

// Records live back to back; capacity grows by 4 while below 9, by 16 while at most 64, and
// by a quarter after that. Delete(i) calls the on-delete handler with the index first.
template <typename T>
class TEnhList {
 public:
  using OnDeleteHandler = std::function<void(int index)>;

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }
  void SetOnDelete(OnDeleteHandler handler) { onDelete_ = std::move(handler); }

  T& Add(const T& record) {
    if (Count() == capacity_) Grow();
    items_.push_back(record);
    return items_.back();
  }
  // Indexes outside 0..Count()-1 are ignored.
  void Delete(int index) {
    if (index < 0 || index >= Count()) return;
    if (onDelete_) onDelete_(index);
    items_.erase(items_.begin() + index);
  }
  void Clear() {
    for (int i = Count() - 1; i >= 0; --i) Delete(i);
  }
  T& Items(int index) { return items_[static_cast<std::size_t>(index)]; }
  const T& Items(int index) const { return items_[static_cast<std::size_t>(index)]; }
  T& Last() { return items_.back(); }
  const T& Last() const { return items_.back(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  void Grow() {
    if (capacity_ < 9) {
      capacity_ += 4;
    } else if (capacity_ <= 64) {
      capacity_ += 16;
    } else {
      capacity_ += capacity_ / 4;
    }
    items_.reserve(static_cast<std::size_t>(capacity_));
  }

  std::vector<T> items_;
  int capacity_ = 0;
  OnDeleteHandler onDelete_;
};

struct TRGB24 {
  std::uint8_t B = 0, G = 0, R = 0;
};

// Scratch pixels; Resize keeps the existing content and never shrinks the allocation.
class TDynRGBArray {
 public:
  void Resize(std::size_t count) { pixels_.resize(count); }
  std::size_t Count() const { return pixels_.size(); }
  TRGB24* Data() { return pixels_.data(); }
  TRGB24& operator[](std::size_t i) { return pixels_[i]; }

 private:
  std::vector<TRGB24> pixels_;
};

}  // namespace qvl
