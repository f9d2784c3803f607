/*
 * Keeps the recent resize requests, oldest first: ReadRecentResizes fills the list from the
 * "Resampling" group and WriteRecentResizes stores it back, both numbering entries from 1 under
 * the same key stems. AddRecentResize edits the list in memory between those two calls.
 * DescribeResize turns one entry into its line of text.
 */
#include "settings/RecentResizes.h"

#include <QSettings>
#include <algorithm>
#include <string>

#include "imaging/ResizeFormRules.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"

namespace qvl {

namespace {

namespace key = settingkey;

// Joins a stem and an entry number into a key: ("Width", 3) gives "Width3".
std::string Numbered(const char* stem, std::size_t n) { return stem + std::to_string(n); }

// One side of a description: empty for a side of 0.
QString SidePart(const char* side, std::int32_t value, std::int32_t unit) {
  if (value == 0) return {};
  // Each part ends with a space, which keeps the sides and the method apart. For inches the value
  // is divided by 1000 and shown with two decimals, so 8500 gives "Width:8.50 inches ".
  if (unit == kUnitInches) {
    return QStringLiteral("%1:%2 %3 ")
        .arg(QLatin1String(side))
        .arg(value / 1000.0, 0, 'f', 2)
        .arg(QStringLiteral("inches"));
  }
  return QStringLiteral("%1:%2 %3 ")
      .arg(QLatin1String(side))
      .arg(value)
      .arg(unit == kUnitPercent ? QStringLiteral("%") : QStringLiteral("pixels"));
}

// Method and Fidelity are left out, so a request that differs only in them replaces the earlier
// entry instead of adding a new one.
bool SameRequest(const TResizeRecord& a, const TResizeRecord& b) {
  return a.Purpose == b.Purpose && a.Width == b.Width && a.Height == b.Height &&
         a.WUnits == b.WUnits && a.HUnits == b.HUnits && a.Aspect == b.Aspect;
}

}  // namespace

std::vector<TResizeRecord> ReadRecentResizes(QSettings& store) {
  std::vector<TResizeRecord> recent;
  store.beginGroup(QString::fromLatin1(key::Resampling));
  try {
    // A negative or too large "Number" is clamped to 0..kMaxRecentResizes, so reading never asks
    // for more than 25 entries.
    const auto count = static_cast<std::size_t>(
        std::clamp(ReadIntSetting(store, key::Number, 0), 0, static_cast<int>(kMaxRecentResizes)));
    for (std::size_t n = 1; n <= count; ++n) {
      TResizeRecord r;
      r.Purpose = ReadIntSetting(store, Numbered(key::Purpose, n), 0);
      r.Method = ReadIntSetting(store, Numbered(key::Method, n), 1);
      r.Fidelity = ReadIntSetting(store, Numbered(key::Fidelity, n), 256);
      r.WUnits = ReadIntSetting(store, Numbered(key::WUnits, n), 1);
      // HUnits falls back to the WUnits just read, so WUnits must be read first.
      r.HUnits = ReadIntSetting(store, Numbered(key::HUnits, n), r.WUnits);
      r.Width = ReadIntSetting(store, Numbered(key::Width, n), 0);
      r.Height = ReadIntSetting(store, Numbered(key::Height, n), 0);
      r.Aspect = ReadBoolSetting(store, Numbered(key::Aspect, n), true) ? 1 : 0;
      recent.push_back(r);
    }
  } catch (const std::exception&) {
    // A value that cannot be read ends the list there.
  }
  store.endGroup();
  return recent;
}

void WriteRecentResizes(QSettings& store, const std::vector<TResizeRecord>& recent) {
  store.beginGroup(QString::fromLatin1(key::Resampling));
  // Entries numbered above "Number" from a longer earlier list stay in the store but are never
  // read, because reading stops at "Number".
  WriteIntSetting(store, key::Number, static_cast<std::int32_t>(recent.size()));
  for (std::size_t n = 1; n <= recent.size(); ++n) {
    const TResizeRecord& r = recent[n - 1];
    WriteIntSetting(store, Numbered(key::Purpose, n), r.Purpose);
    WriteIntSetting(store, Numbered(key::Method, n), r.Method);
    WriteIntSetting(store, Numbered(key::Fidelity, n), r.Fidelity);
    WriteIntSetting(store, Numbered(key::WUnits, n), r.WUnits);
    WriteIntSetting(store, Numbered(key::HUnits, n), r.HUnits);
    WriteIntSetting(store, Numbered(key::Width, n), r.Width);
    WriteIntSetting(store, Numbered(key::Height, n), r.Height);
    WriteBoolSetting(store, Numbered(key::Aspect, n), r.Aspect != 0);
  }
  store.endGroup();
}

void AddRecentResize(std::vector<TResizeRecord>& recent, const TResizeRecord& request) {
  if (request.Width + request.Height == 0) return;
  const auto same =
      std::find_if(recent.rbegin(), recent.rend(),
                   [&request](const TResizeRecord& r) { return SameRequest(r, request); });
  if (same != recent.rend()) {
    // The search runs from the newest end, and std::next(same).base() is the forward iterator of
    // the matched entry. Removing it keeps the size the same, so no oldest entry has to go.
    recent.erase(std::next(same).base());
  } else if (recent.size() >= kMaxRecentResizes) {
    recent.erase(recent.begin());
  }
  recent.push_back(request);
}

QString DescribeResize(const TResizeRecord& r) {
  const QString purpose = r.Purpose == kPurposeThumbnail ? QStringLiteral("Thumbnail")
                                                         : QStringLiteral("Resized Image");
  const QString method = QString::fromLatin1(ResizeMethodText(r.Method));
  // For a Width of 800 in pixels and a Height of 0 this gives "Resized Image Width:800 pixels {",
  // then the method's text and "}".
  return QStringLiteral("%1 %2%3{%4}")
      .arg(purpose, SidePart("Width", r.Width, r.WUnits), SidePart("Height", r.Height, r.HUnits),
           method);
}

}  // namespace qvl
