# The disk image a Mac user downloads: the app (deployed and signed by its
# install rules, shell/CMakeLists.txt) and a link to Applications to drag it
# onto, made by CPack's DragNDrop generator (scripts/package-mac). One image
# per architecture: the libraries the app carries come from Homebrew, which
# builds each for its own machine's architecture only.
set(CPACK_GENERATOR DragNDrop)
set(CPACK_PACKAGE_NAME "${KALDRI_APP_TITLE}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KALDRI_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME "${KALDRI_PACKAGE_NAME}-${PROJECT_VERSION}-macos-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_DMG_VOLUME_NAME "${KALDRI_APP_TITLE}")
set(CPACK_DMG_FORMAT UDZO)
# The app notarized and stapled before it goes into the image.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/notarize-app.cmake)
set(CPACK_KALDRI_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
