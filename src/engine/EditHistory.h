// EditHistory: the undo and redo history of an image's edits. Each state is a snapshot of the
// three parts a user edits by hand — the modification list, the drawn selection units and the
// watermarks — with the picture those modifications produced, so that putting a state back
// restores what was compressed then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/SelectionUnits.h"
#include "imaging/Bitmap.h"
#include "imaging/ModifyImage.h"
#include "imaging/Overlays.h"

namespace qvl {

class TJPEGImage;

// One state of the edited parts.
struct TEditSnapshot {
  std::vector<TModifyEntry> Modifications;  // entries 1..Count(), newest first
  std::vector<TSelUnit> SelUnits;           // the complete units, in list order
  std::vector<TOverlayState> Overlays;      // in list order
  // The picture with the modifications applied (shared between states with equal
  // modifications); null when the owner keeps no picture.
  std::shared_ptr<const TBitmap> Picture;
};

// Whether two states hold the same edits: equal modifications, selection units and overlay
// records. Pictures are not compared, nor the descriptions that loading a watermark's picture
// fills in (loading is no edit).
bool SameEdits(const TEditSnapshot& a, const TEditSnapshot& b);
bool SameModifications(const TEditSnapshot& a, const TEditSnapshot& b);

// The edited parts of `image`; Picture is left null. Watermark pictures equal to those of
// `previous` (same file, same pixels) are shared with it rather than copied.
TEditSnapshot TakeEditSnapshot(const TJPEGImage& image, const TEditSnapshot* previous = nullptr);

// Writes the three parts of `state` into `image`: the modification list (its pending preview
// entry stays), the selection units and the watermarks, recreated for a picture of
// width x height and laid out again at the next pass. Picture is the caller's to put back.
void RestoreEditSnapshot(TJPEGImage& image, const TEditSnapshot& state, int width, int height);

// What the step from `before` to `after` changed, as a name for the Undo and Redo items: the
// kind of the modification added or taken away ("Brightness", "Crop", "Resize"), else
// "Selection" or "Watermark"; empty when the edits are the same.
std::string StepName(const TEditSnapshot& before, const TEditSnapshot& after);

inline constexpr std::size_t kDefaultUndoDepth = 50;
// Pictures the history keeps at most (bytes of distinct pictures); older states go first.
inline constexpr std::uint64_t kDefaultUndoPictureBytes = 512ull << 20;

// A line of states with a current position. Recording a new state drops the states that redo
// would have reached and, beyond `depth` undo steps or the picture budget, the oldest ones; the
// current state always stays. Not thread-safe; the owning window uses it.
class TEditHistory {
 public:
  explicit TEditHistory(std::size_t depth = kDefaultUndoDepth,
                        std::uint64_t pictureBytes = kDefaultUndoPictureBytes);

  // Starts over with `initial` as the only state.
  void Reset(TEditSnapshot initial);
  // Makes `state` the current state when its edits differ from the current one (or there is
  // none yet); returns whether it was recorded.
  bool Record(TEditSnapshot state);
  // Puts `state` in place of the current state, as no step of its own: the program finished
  // what the current state asked for (modifications that were waiting, now applied).
  void Amend(TEditSnapshot state);

  bool CanUndo() const { return position_ > 0; }
  bool CanRedo() const { return position_ + 1 < states_.size(); }
  // Steps back or forward and returns the state to put back. Throws std::logic_error when
  // there is nothing to undo or redo.
  const TEditSnapshot& Undo();
  const TEditSnapshot& Redo();
  // The current state; throws std::logic_error before the first Reset or Record.
  const TEditSnapshot& Current() const;
  bool Empty() const { return states_.empty(); }
  // Undo steps available.
  std::size_t UndoSteps() const { return position_; }
  // The names (StepName) of the steps Undo and Redo would take back or make again; empty when
  // there is none.
  std::string UndoName() const;
  std::string RedoName() const;

 private:
  void Trim();
  std::uint64_t PictureBytes() const;

  std::deque<TEditSnapshot> states_;
  std::size_t position_ = 0;
  std::size_t depth_;
  std::uint64_t pictureBytes_;
};

}  // namespace qvl
