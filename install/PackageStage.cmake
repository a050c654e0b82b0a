# CPack runs this after installing into its staging folder and before
# building the package: the caches folder that the install made there is
# left out (the postinst makes it, owned by lp), with the parents that only
# it needed; the package's changelog (gzip -9n), copyright file and lintian
# overrides are added.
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

set(doc "${stage}${CPACK_ZL_DOC_DIR}")
file(MAKE_DIRECTORY "${doc}")
execute_process(COMMAND gzip -9nc "${CPACK_ZL_CHANGELOG}" OUTPUT_FILE "${doc}/changelog.gz"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not compress ${CPACK_ZL_CHANGELOG}")
endif()
configure_file("${CPACK_ZL_DEBIAN_DIR}/copyright" "${doc}/copyright" COPYONLY)
set(overrides "${stage}/usr/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
configure_file("${CPACK_ZL_DEBIAN_DIR}/lintian-overrides" "${overrides}/${CPACK_ZL_PACKAGE_NAME}" COPYONLY)
foreach(f "${doc}/changelog.gz" "${doc}/copyright" "${overrides}/${CPACK_ZL_PACKAGE_NAME}")
  file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
