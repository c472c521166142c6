# The Debian package: `cpack -G DEB` in the build folder makes zinoskop_VERSION_ARCH.deb from
# what `cmake --install` puts under /usr. Its dependencies are what the binary links, as
# dpkg-shlibdeps finds them, the fonts the window and metafiles are drawn with, and the default
# CMYK profile (libgs-common) for CMYK JPEGs that embed none. Qt's Wayland platform is
# recommended: without it a Wayland session runs the program through XWayland, or not at all.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zinoskop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Zinoskop developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-core, fonts-liberation2, fonts-droid-fallback, fonts-lexi-gulim, fonts-symbola, libgs-common")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture viewer for the desktop, in German")
set(CPACK_PACKAGE_DESCRIPTION "Zinoskop shows JPEG, BMP, GIF, ICO and WMF pictures in one window:
three linked lists choose a drive, a folder and a file, and the picture is
fitted to the field or zoomed from 25 % to 400 %. Only the visible part is
decoded, at the resolution shown. The interface speaks German.")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zinoskop
    RENAME copyright)

include(CPack)
