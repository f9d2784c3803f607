/*
 * Snapshots the hand-edited parts of an image, compares them, names the step between two of them
 * and keeps them in a bounded undo line. TakeEditSnapshot and RestoreEditSnapshot move those parts
 * between image and snapshot. TEditHistory holds a deque with a position: Record cuts off the redo
 * tail, Undo and Redo move the position, and Trim drops the oldest states by step count or by the
 * bytes of distinct shared pictures.
 */
#include "engine/EditHistory.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "engine/JPEGImage.h"
#include "imaging/PendingCorrection.h"

namespace qvl {

namespace {

// Complete is not compared, since snapshots hold only complete units.
bool SameUnit(const TSelUnit& a, const TSelUnit& b) {
  return a.Kind == b.Kind && a.BegX == b.BegX && a.BegY == b.BegY && a.EndX == b.EndX &&
         a.EndY == b.EndY && a.Points == b.Points;
}

// Records compared without the description, which loading the picture fills in.
bool SameOverlay(const TOverlayState& a, const TOverlayState& b) {
  // Copying b's description into a copy of a lets the record's operator== skip just that field.
  TOverlayRecord left = a.Record;
  left.Description = b.Record.Description;
  return left == b.Record;
}

template <class T, class Same>
bool SameLists(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  // The four-iterator std::equal also returns false when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// The picture of `overlay` as a shared copy, reusing `earlier`'s when it holds the same pixels
// of the same file.
std::shared_ptr<const TBitmap> SharedPicture(const TOverlay& overlay,
                                             const TOverlayState* earlier) {
  if (overlay.Picture.Empty()) return nullptr;
  // Sharing needs both the same file name and equal pixels, so the same pixels from another file
  // get their own copy.
  if (earlier != nullptr && earlier->Picture &&
      earlier->Record.OverlayImageFileName == overlay.FileName &&
      *earlier->Picture == overlay.Picture) {
    return earlier->Picture;
  }
  return std::make_shared<const TBitmap>(overlay.Picture.Clone());
}

std::uint64_t BitmapBytes(const TBitmap& bitmap) {
  // Sized as 24-bit rows (RowBytes24) times the height.
  return static_cast<std::uint64_t>(RowBytes24(bitmap.Width())) *
         static_cast<std::uint64_t>(bitmap.Height());
}

}  // namespace

bool SameModifications(const TEditSnapshot& a, const TEditSnapshot& b) {
  return a.Modifications == b.Modifications;
}

bool SameEdits(const TEditSnapshot& a, const TEditSnapshot& b) {
  return SameModifications(a, b) && SameLists(a.SelUnits, b.SelUnits, SameUnit) &&
         SameLists(a.Overlays, b.Overlays, SameOverlay);
}

std::string StepName(const TEditSnapshot& before, const TEditSnapshot& after) {
  if (!SameModifications(before, after)) {
    // The newest entry of the longer list is the one the step added or took away.
    const std::vector<TModifyEntry>& list =
        after.Modifications.size() >= before.Modifications.size() ? after.Modifications
                                                                  : before.Modifications;
    // Entries are newest first, so front() is that entry; an empty list gives kind 0.
    const int kind = list.empty() ? 0 : list.front().ModifyType;
    // Kinds 1..size index kCorrectionChoices from 0, e.g. kind 1 gives its first name.
    if (kind >= 1 && kind <= static_cast<int>(kCorrectionChoices.size())) {
      return kCorrectionChoices[static_cast<std::size_t>(kind - 1)];
    }
    return kind == kModResample ? "Resize" : "Correction";
  }
  if (!SameLists(before.SelUnits, after.SelUnits, SameUnit)) return "Selection";
  if (!SameLists(before.Overlays, after.Overlays, SameOverlay)) return "Watermark";
  return {};
}

TEditSnapshot TakeEditSnapshot(const TJPEGImage& image, const TEditSnapshot* previous) {
  TEditSnapshot state;
  const TModifyImage& list = image.Modifications;
  state.Modifications.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 1; i <= list.Count(); ++i) state.Modifications.push_back(list.Entry(i));
  for (const TSelUnit& unit : image.SelUnits) {
    // Incomplete units are left out, so a unit still being drawn makes no step.
    if (unit.Complete != 0) state.SelUnits.push_back(unit);
  }
  state.Overlays.reserve(image.OverlayList.size());
  for (std::size_t i = 0; i < image.OverlayList.size(); ++i) {
    const TOverlay& overlay = *image.OverlayList[i];
    // Overlays are matched to the previous snapshot by index only.
    const TOverlayState* earlier =
        previous != nullptr && i < previous->Overlays.size() ? &previous->Overlays[i] : nullptr;
    state.Overlays.push_back(TOverlayState{overlay.ToRecord(), SharedPicture(overlay, earlier)});
  }
  return state;
}

void RestoreEditSnapshot(TJPEGImage& image, const TEditSnapshot& state, int width, int height) {
  image.Modifications.SetEntries(state.Modifications);
  image.SelUnits.Clear();
  for (const TSelUnit& unit : state.SelUnits) image.SelUnits.Add(unit);
  image.OverlayList.clear();
  for (const TOverlayState& overlay : state.Overlays)
    image.OverlayList.push_back(RestoreOverlay(overlay, width, height));
}

TEditHistory::TEditHistory(std::size_t depth, std::uint64_t pictureBytes)
    : depth_(depth), pictureBytes_(pictureBytes) {}

void TEditHistory::Reset(TEditSnapshot initial) {
  states_.clear();
  states_.push_back(std::move(initial));
  position_ = 0;
}

bool TEditHistory::Record(TEditSnapshot state) {
  // A state whose edits equal the current one is dropped; its picture is not looked at.
  if (!states_.empty() && SameEdits(states_[position_], state)) return false;
  // Erasing everything after position_ discards the redo branch.
  if (!states_.empty())
    states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(position_) + 1, states_.end());
  states_.push_back(std::move(state));
  position_ = states_.size() - 1;
  Trim();
  return true;
}

void TEditHistory::Amend(TEditSnapshot state) {
  if (states_.empty()) {
    Reset(std::move(state));
    return;
  }
  // Replaces the state in place without moving position_ or dropping redo states.
  states_[position_] = std::move(state);
  Trim();
}

const TEditSnapshot& TEditHistory::Undo() {
  if (!CanUndo()) throw std::logic_error("Nothing to undo");
  // The position moves before indexing, so the returned state is the new current one.
  return states_[--position_];
}

const TEditSnapshot& TEditHistory::Redo() {
  if (!CanRedo()) throw std::logic_error("Nothing to redo");
  return states_[++position_];
}

std::string TEditHistory::UndoName() const {
  return CanUndo() ? StepName(states_[position_ - 1], states_[position_]) : std::string();
}

std::string TEditHistory::RedoName() const {
  return CanRedo() ? StepName(states_[position_], states_[position_ + 1]) : std::string();
}

const TEditSnapshot& TEditHistory::Current() const {
  if (states_.empty()) throw std::logic_error("No edit recorded");
  return states_[position_];
}

// Called with the current state last: dropping from the front never reaches it.
void TEditHistory::Trim() {
  // position_ equals the undo steps, so dropping from the front enforces the depth; position_ > 0
  // stops at the current state even when it alone exceeds the picture budget. E.g. depth 50, 52
  // states, position 51: one state is dropped.
  while (position_ > depth_ || (position_ > 0 && PictureBytes() > pictureBytes_)) {
    states_.pop_front();
    --position_;
  }
}

std::uint64_t TEditHistory::PictureBytes() const {
  // Pictures shared between states are counted once, by pointer.
  std::unordered_set<const TBitmap*> counted;
  std::uint64_t bytes = 0;
  for (const TEditSnapshot& state : states_) {
    if (state.Picture && counted.insert(state.Picture.get()).second)
      bytes += BitmapBytes(*state.Picture);
  }
  return bytes;
}

}  // namespace qvl
