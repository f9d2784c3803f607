# The Debian package: `cpack -G DEB` in a build folder. The libraries the programs link give the
# package's Depends (dpkg-shlibdeps); what they load at run time is named by hand below.
set(CPACK_PACKAGE_NAME quenvale)
set(CPACK_PACKAGE_VENDOR Tolvenard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns pictures into JPEG files under fine control")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quenvale compresses photographs and other pictures into JPEG files with separate luma "
       "and chroma levels, a detail equaliser, prefilters, a target size or ratio, selective "
       "compression of drawn areas, lossless rotation, resizing, corrections and watermarks. "
       "Profiles drive batch runs from a window or the command line. The package also holds "
       "Vantrel (libvantrel and vantrel-open), which starts Quenvale from vantrel: links.")
set(CPACK_PACKAGE_CONTACT "Quenvale developers <quenvale@tolvenard.invalid>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger for libvantrel.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The windows need Qt's platform plugins, which the Qt libraries only recommend, and its SVG
# icon engine, without which the command icons stay empty.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
# Loaded at run time when present: the scanner layer, the desktop's MIME and notification
# tools, a font for text watermarks, and the readers of EPS and DNG pictures.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsane1, xdg-utils, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libnotify-bin, ghostscript, dcraw")

set(CPACK_GENERATOR DEB)
include(CPack)
