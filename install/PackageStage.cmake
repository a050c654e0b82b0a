# CPack runs this after installing into its staging folder and before
# building the package: the caches folder that the install made there is
# left out (the postinst makes it, owned by lp), with the parents that only
# it needed.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT stage OR NOT IS_DIRECTORY "${stage}")
  message(FATAL_ERROR "no CPack staging folder (${stage})")
endif()
set(dir "${stage}${CPACK_ZL_CACHES_DIR}")
file(REMOVE_RECURSE "${dir}")
get_filename_component(dir "${dir}" DIRECTORY)
while(NOT dir STREQUAL stage AND IS_DIRECTORY "${dir}")
  file(GLOB left "${dir}/*")
  if(left)
    break()
  endif()
  file(REMOVE_RECURSE "${dir}")
  get_filename_component(dir "${dir}" DIRECTORY)
endwhile()
