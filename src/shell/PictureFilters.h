// The file-type filter of the windows that choose pictures to open (the main window's Open and
// the batch command's selection): every format the picture loader reads by name, then JPEG alone.
#pragma once

namespace qvl {

inline constexpr char kPictureOpenFilter[] =
    "Pictures (*.jpg *.jpeg *.jpe *.jfif *.bmp *.png *.tif *.tiff *.gif *.pcx *.tga *.sgi *.ppm "
    "*.pgm *.pbm *.pnm *.webp *.heic *.heif *.avif *.pcd *.eps *.psd *.psb *.psp *.pspimage *.cel "
    "*.pic);;"
    "JPEG files (*.jpg *.jpeg *.jpe *.jfif);;All files (*)";

}  // namespace qvl
