#include "shell/CommandIcons.h"

#include <QDir>
#include <QStringList>

#include "base/ProgramFolders.h"

namespace qvl {

namespace {

constexpr char kIconsFolder[] = "icons";
constexpr char kFallbackTheme[] = "quenvale-fallback";
constexpr char kDarkSuffix[] = "-dark";
constexpr char kDrawingsFolder[] = "actions";

// Puts `path` into `paths` in place of any of `variants` it held before.
QStringList WithOnly(QStringList paths, const QStringList& variants, const QString& path) {
  for (const QString& variant : variants) paths.removeAll(variant);
  paths.append(path);
  return paths;
}

}  // namespace

QString ShippedIconsFolder() {
  return QString::fromStdString(ShippedDataFolder(ProgramFolder(), kIconsFolder).string());
}

bool IsDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}

void SetUpCommandIcons(const QString& iconsFolder, bool dark) {
  const QString folder = QDir::cleanPath(iconsFolder);
  QStringList themePaths = QIcon::themeSearchPaths();
  if (!themePaths.contains(folder)) themePaths.append(folder);

  const QString suffix = dark ? QString::fromLatin1(kDarkSuffix) : QString();
  const QString light = folder + QLatin1Char('/') + QString::fromLatin1(kDrawingsFolder);
  const QString darkDrawings = light + QString::fromLatin1(kDarkSuffix);
  QIcon::setFallbackSearchPaths(
      WithOnly(QIcon::fallbackSearchPaths(), {light, darkDrawings}, dark ? darkDrawings : light));
  const QString lightTheme = QString::fromLatin1(kFallbackTheme);
  const QString theme = lightTheme + suffix;
  QIcon::setFallbackThemeName(theme);
  // Where the desktop names no icon theme, ours stands in as the theme itself: the lookup only
  // turns to a fallback theme from a named one.
  const QString desktopTheme = QIcon::themeName();
  if (desktopTheme.isEmpty() || desktopTheme.startsWith(lightTheme)) QIcon::setThemeName(theme);
  // Setting the search paths last also drops the themes the lookup read under the old variant,
  // so that icons made earlier find their new pictures.
  QIcon::setThemeSearchPaths(themePaths);
}

QIcon CommandIcon(const QString& name) {
  if (name.isEmpty()) return {};
  return QIcon::fromTheme(name);
}

}  // namespace qvl
