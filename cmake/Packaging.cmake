# The Debian package, built by CPack (scripts/package). It holds what `cmake --install` puts
# under the prefix; its dependencies come from dpkg-shlibdeps on the installed executables.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})  # all four numbers of the version record
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT ${QUORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download the images of an image search into a folder")
# The long description, one line of the control file per item.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quorvane pulls the images listed on the result pages of a web image search"
  "onto your disk: bring the address of a result page into its window, collect"
  "the image links of up to five result pages, and download them all at once"
  "into a folder of your choice. quorvane-cli does the same from the shell.")
if(QUORVANE_HOMEPAGE_URL)  # else the package names no web site
  set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVANE_HOMEPAGE_URL})
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quorvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dependencies no linked library shows: the window's controls are placed for Liberation Sans,
# and with the wider face a minimal system falls back to, captions are cut off; the thumbnails of
# WebP (and TIFF) files need Qt's image plugins, loaded at run time. dpkg-shlibdeps adds the
# libraries after them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-image-formats-plugins")

include(CPack)
