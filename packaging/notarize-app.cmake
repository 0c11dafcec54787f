# Run by CPack after it has installed the app into its staging folder and
# before it makes the disk image (CPACK_PRE_BUILD_SCRIPTS): with the notary
# account in the environment, the signed app is notarized and its ticket
# stapled (scripts/notarize-mac), so that the copy a user drags to
# Applications opens offline too. Without the account, nothing.
if("$ENV{NOTARY_APPLE_ID}" STREQUAL "")
  return()
endif()
file(GLOB apps "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.app")
foreach(app IN LISTS apps)
  execute_process(COMMAND /bin/bash "${CPACK_KALDRI_SOURCE_DIR}/scripts/notarize-mac" "${app}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
