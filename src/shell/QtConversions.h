// QtConversions: the engine's values as Qt's and back — texts, paths, and 24-bit bitmaps as
// QImages (copied, or viewed in place for painting).
#pragma once

#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

#include "imaging/Bitmap.h"

namespace qvl {

QString ToQString(const std::string& text);
std::string ToStdString(const QString& text);
std::filesystem::path ToPath(const QString& path);
QString FromPath(const std::filesystem::path& path);

// A 24-bit bitmap as an independent opaque 32-bit image; empty for an empty bitmap.
QImage BitmapToImage(const TBitmap& bitmap);
// An image that shows the bitmap's own pixels without copying them (valid only while the bitmap
// lives unchanged); a bitmap whose rows lie bottom-up is copied instead.
QImage BitmapView(const TBitmap& bitmap);
// Any image as a top-down 24-bit bitmap (alpha is dropped); empty for a null image.
TBitmap ImageToBitmap(const QImage& image);

}  // namespace qvl
