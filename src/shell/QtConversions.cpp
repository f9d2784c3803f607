/*
 * Converts between the engine's standard-library values and bitmaps and Qt's strings, paths and
 * images. Texts pass through UTF-8 in both directions. Bitmaps hold three bytes per pixel in blue,
 * green, red order. BitmapToImage and ImageToBitmap copy pixel by pixel to or from a 32-bit RGB
 * image, while BitmapView wraps a top-down bitmap's memory without copying and copies any other
 * layout.
 */
#include "shell/QtConversions.h"

namespace qvl {

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStdString(const QString& text) { return text.toStdString(); }

std::filesystem::path ToPath(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

QString FromPath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

QImage BitmapToImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return {};
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* src = bitmap.ScanLine(y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Each source pixel is three bytes, blue first: bytes 10, 20, 30 become qRgb(30, 20, 10), that
    // is red 30, green 20 and blue 10, fully opaque.
    for (int x = 0; x < bitmap.Width(); ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
  }
  return image;
}

QImage BitmapView(const TBitmap& bitmap) {
  if (bitmap.Empty()) return {};
  // Only a top-down layout lets QImage step forward from Row0 by Stride.
  if (bitmap.Order() != TBitmap::RowOrder::TopDown) return BitmapToImage(bitmap);
  // Blue, green, red in memory is Qt's BGR888.
  return QImage(bitmap.Row0(), bitmap.Width(), bitmap.Height(), bitmap.Stride(),
                QImage::Format_BGR888);
}

TBitmap ImageToBitmap(const QImage& image) {
  if (image.isNull()) return {};
  // Converting first gives every input format the same 32-bit layout, so the loop reads one QRgb
  // per pixel.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  TBitmap bitmap(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    std::uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < rgb.width(); ++x, dst += 3) {
      dst[0] = static_cast<std::uint8_t>(qBlue(src[x]));
      dst[1] = static_cast<std::uint8_t>(qGreen(src[x]));
      dst[2] = static_cast<std::uint8_t>(qRed(src[x]));
    }
  }
  return bitmap;
}

}  // namespace qvl
