# The Debian package (CPack's DEB generator): `cpack -G DEB` in a build
# folder, or scripts/build-package.sh. It carries what `cmake --install`
# installs, at the same places; its dependencies come from dpkg-shlibdeps.
# The caches folder is no part of its files: the postinst makes it for lp
# and the postrm removes it on purge (install/debian/), with the printer
# application's state folder. PackageStage.cmake adds Debian's files of the
# package's own: the changelog, the copyright file and lintian's overrides.
# Included after every folder's CMakeLists.txt, so the targets are known.

set(ZL_PACKAGE_VERSION 1.0.0 CACHE STRING "Version of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME printer-driver-zlrastertopcl)
set(CPACK_PACKAGE_VERSION ${ZL_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "ZLRasterToPCL")
set(CPACK_PACKAGE_CONTACT "ZLRasterToPCL maintainers <maintainers@zlrastertopcl.invalid>")
set(ZL_DESCRIPTION "ZLRasterToPCL is the last filter of a CUPS print queue for the ZL colour
page printers: it turns CUPS raster into the printer's PJL and PCL data
stream. The package holds the filter, the PPDs (options in English,
Japanese, German and French), the colour-matching files, the dither library
and the job inspector zlpcl-inspect.")
if(TARGET zl-printer-app)
  # The printer application renders PDF documents with Ghostscript.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "CUPS driver and IPP printer application for the ZL colour page printers")
  string(APPEND ZL_DESCRIPTION "
.
It also holds zl-printer-app, an IPP Everywhere printer application for
the same printers (on PAPPL): it looks like a driverless printer to CUPS,
phones and other systems, prints PWG and Apple raster, JPEG, PNG and PDF
(through Ghostscript) and sends the printer the filter's data stream. Its
systemd unit is installed, not enabled.")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ghostscript)
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS driver for the ZL colour page printers")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${ZL_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS cups)
set(CPACK_STRIP_FILES ON)
# Absolute destinations (CUPS's folders) and the install scripts' DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStage.cmake)
# For PackageStage.cmake:
set(CPACK_ZL_CACHES_DIR ${ZL_CACHES_DIR})
set(CPACK_ZL_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/install/debian)
set(CPACK_ZL_DOC_DIR /usr/share/doc/${CPACK_PACKAGE_NAME})
set(CPACK_ZL_CHANGELOG ${CMAKE_BINARY_DIR}/package-scripts/changelog)
set(CPACK_ZL_PACKAGE_NAME ${CPACK_PACKAGE_NAME})

set(ZL_MAINTAINER_SCRIPTS_DIR ${CMAKE_BINARY_DIR}/package-scripts)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZL_MAINTAINER_SCRIPTS_DIR}/postinst
    ${ZL_MAINTAINER_SCRIPTS_DIR}/prerm
    ${ZL_MAINTAINER_SCRIPTS_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The maintainer scripts know whether the package has the printer
# application's unit, which install/CMakeLists.txt decides at the end of the
# configuration: they are written after that.
function(zl_write_maintainer_scripts)
  get_property(ZL_PRINTER_APP_UNIT GLOBAL PROPERTY ZL_PRINTER_APP_UNIT)
  set(ZL_PRINTER_APP_UNIT_DIR ${ZL_SYSTEMD_UNIT_DIR})
  foreach(script postinst prerm postrm changelog)
    configure_file(${CMAKE_SOURCE_DIR}/install/debian/${script}.in
                   ${ZL_MAINTAINER_SCRIPTS_DIR}/${script} @ONLY)
  endforeach()
endfunction()
cmake_language(DEFER CALL zl_write_maintainer_scripts)

include(CPack)
