# Install-time part of install/CMakeLists.txt: writes the PPDs ZL_PPDS into
# ZL_PPD_DIR (below DESTDIR), with the values of *ZLCCMParamPath and
# *ZLDitherLibrary that begin with /usr/ moved below CMAKE_INSTALL_PREFIX.
# Nothing is written into the build folder.
string(REGEX REPLACE "/+$" "" zl_prefix "${CMAKE_INSTALL_PREFIX}")
set(zl_dest "$ENV{DESTDIR}${ZL_PPD_DIR}")
file(MAKE_DIRECTORY "${zl_dest}")
foreach(ppd ${ZL_PPDS})
  get_filename_component(name "${ppd}" NAME)
  file(READ "${ppd}" text)
  if(NOT zl_prefix STREQUAL "/usr")
    string(REGEX REPLACE "(\n\\*(ZLCCMParamPath|ZLDitherLibrary):[ \t]*\")/usr/" "\\1${zl_prefix}/"
           text "${text}")
  endif()
  message(STATUS "Installing: ${zl_dest}/${name}")
  file(WRITE "${zl_dest}/${name}" "${text}")
  file(CHMOD "${zl_dest}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${zl_dest}/${name}")
endforeach()
