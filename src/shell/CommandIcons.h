// CommandIcons: the pictures of the commands and panel buttons. A picture is asked for by its
// icon name (share/icons/README.md): the desktop's icon theme gives the standard names it has,
// and the program's own icon folder gives the rest, light or dark to suit the palette.
#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

namespace qvl {

// The program's shipped "icons" folder.
QString ShippedIconsFolder();

// Whether `palette` draws on a dark window background, where the dark icon set reads better.
bool IsDarkPalette(const QPalette& palette);

// Sets up the icon lookup once per palette: `iconsFolder` (the shipped "icons" folder) joins the
// theme search paths, its fallback theme serves the standard names the desktop's theme lacks,
// and its drawings folder serves the program's own names; `dark` picks the dark variants. May be
// called again (e.g. after a palette change): the folder is added once, and the variant switches.
void SetUpCommandIcons(const QString& iconsFolder, bool dark);

// The picture named `name` ("document-open", "qvl-crop"), looked up again whenever the lookup
// changes; a null icon for an empty name, an icon that draws nothing for a name found nowhere.
QIcon CommandIcon(const QString& name);

}  // namespace qvl
