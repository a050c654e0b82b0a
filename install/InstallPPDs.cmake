# Install-time part of install/CMakeLists.txt: copies the PPDs ZL_PPDS into
# ZL_PPD_DIR (below DESTDIR), with the values of *ZLCCMParamPath and
# *ZLDitherLibrary that begin with /usr/ moved below CMAKE_INSTALL_PREFIX.
# ZL_PPD_WORK_DIR holds the edited copies.
string(REGEX REPLACE "/+$" "" zl_prefix "${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${ZL_PPD_WORK_DIR}")
foreach(ppd ${ZL_PPDS})
  get_filename_component(name "${ppd}" NAME)
  file(READ "${ppd}" text)
  if(NOT zl_prefix STREQUAL "/usr")
    string(REGEX REPLACE "(\n\\*(ZLCCMParamPath|ZLDitherLibrary):[ \t]*\")/usr/" "\\1${zl_prefix}/"
           text "${text}")
  endif()
  file(WRITE "${ZL_PPD_WORK_DIR}/${name}" "${text}")
  file(INSTALL DESTINATION "${ZL_PPD_DIR}" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES "${ZL_PPD_WORK_DIR}/${name}")
endforeach()
