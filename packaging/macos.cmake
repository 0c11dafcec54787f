# The disk image a Mac user downloads: the app (deployed and signed by its
# install rules, shell/CMakeLists.txt) and a link to Applications to drag it
# onto, made by CPack's DragNDrop generator (scripts/package-mac). What ships
# is one universal image (scripts/package-mac-universal); a developer's build
# from Homebrew is for its own Mac's architecture, and its name says which.
set(CPACK_GENERATOR DragNDrop)
set(CPACK_PACKAGE_NAME "${KALDRI_APP_TITLE}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KALDRI_MAINTAINER}")
list(LENGTH CMAKE_OSX_ARCHITECTURES kaldri_mac_arch_count)
if(kaldri_mac_arch_count GREATER 1)
  set(kaldri_mac_archs universal)
elseif(kaldri_mac_arch_count EQUAL 1)
  set(kaldri_mac_archs ${CMAKE_OSX_ARCHITECTURES})
else()
  set(kaldri_mac_archs ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME "${KALDRI_PACKAGE_NAME}-${PROJECT_VERSION}-macos-${kaldri_mac_archs}")
set(CPACK_DMG_VOLUME_NAME "${KALDRI_APP_TITLE}")
set(CPACK_DMG_FORMAT UDZO)
# The app notarized and stapled before it goes into the image.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/notarize-app.cmake)
set(CPACK_KALDRI_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
