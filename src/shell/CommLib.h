// CommLib: small pieces every window of the program shares: the program's title, text and
// path conversions between Qt and the engine, bitmap <-> QImage conversion, the Qt "run on the
// main thread and wait" invoker and the program's message boxes.
#pragma once

#include <QImage>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "imaging/GrLib.h"
#include "base/MainThreadInvoker.h"

class QObject;
class QWidget;

namespace qvl {

inline constexpr char kProgramTitle[] = "Quenvale";
// Shown when work cannot start or ends without a usable result.
inline constexpr char kNotEnoughResources[] =
    "There are not enough free resources in the system to proceed the current operation. ";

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

// Runs a call on `context`'s thread and waits for it; runs it at once when already there. The
// worker must not call it while that thread waits for the worker without processing events.
TMainThreadInvoker QtMainThreadInvoker(QObject* context);

// Waits until `done` holds, processing the event queue meanwhile (so that workers blocked in
// the invoker above can finish).
void ProcessEventsUntil(const std::function<bool()>& done);

// A task-modal warning titled with the program's title.
void ShowWarning(QWidget* owner, const QString& text);

}  // namespace qvl
