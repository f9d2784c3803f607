// RecentResizes: the recently used resize requests kept in the settings group "Resampling"
// ("Number", then "Purpose1", "Width1", ... from the oldest to the newest), adding a request to
// that list, and the one-line description a list shows for a request.
#pragma once

#include <QString>
#include <vector>

#include "imaging/ResizeRequest.h"

class QSettings;

namespace qvl {

inline constexpr std::size_t kMaxRecentResizes = 25;

// The stored requests, oldest first; missing values take their defaults (Method 1, WUnits 1,
// HUnits as WUnits, Aspect on, Fidelity 256). Resolutions are not stored.
std::vector<TResizeRecord> ReadRecentResizes(QSettings& store);
// Writes "Number" and every entry, oldest first.
void WriteRecentResizes(QSettings& store, const std::vector<TResizeRecord>& recent);
// Adds `request` as the newest: an entry equal in purpose, sizes, units and aspect is replaced;
// the oldest goes when there would be more than kMaxRecentResizes. A request without a size is
// not added.
void AddRecentResize(std::vector<TResizeRecord>& recent, const TResizeRecord& request);
// "Resized Image Width:800 pixels {Bell}" and the like.
QString DescribeResize(const TResizeRecord& request);

}  // namespace qvl
