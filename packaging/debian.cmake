# The Linux desktop's files, installed by `cmake --install` and packaged for
# Debian and Ubuntu by CPack (scripts/package). Names, version and maintainer
# come from the top-level CMakeLists.txt.
set(KALDRI_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KALDRI_DOC_DIR share/doc/${KALDRI_PACKAGE_NAME})

# The application menu's entry, its icon in every size the desktop asks for,
# and what the software centres show.
install(FILES ${KALDRI_PACKAGING_DIR}/kaldri-quenlow-helper.desktop
        DESTINATION share/applications RENAME ${KALDRI_PACKAGE_NAME}.desktop)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${KALDRI_PACKAGING_DIR}/icons/${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${KALDRI_PACKAGE_NAME}.png)
endforeach()
install(FILES ${KALDRI_PACKAGING_DIR}/kaldri-quenlow-helper.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${KALDRI_PACKAGE_NAME}.svg)
configure_file(${KALDRI_PACKAGING_DIR}/metainfo.xml.in ${PROJECT_BINARY_DIR}/${KALDRI_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${KALDRI_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# What every Debian package carries: its copyright, its changelog compressed
# as Debian wants it (gzip -9, no name or time inside), and the reasons for
# the checks it overrides.
execute_process(COMMAND env LC_ALL=C date -u -d "${KALDRI_RELEASE_DATE}" "+%a, %d %b %Y 00:00:00 +0000"
                OUTPUT_VARIABLE KALDRI_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${KALDRI_PACKAGING_DIR}/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9nc INPUT_FILE ${PROJECT_BINARY_DIR}/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
configure_file(${KALDRI_PACKAGING_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/copyright DESTINATION ${KALDRI_DOC_DIR})
install(FILES ${KALDRI_PACKAGING_DIR}/lintian-overrides
        DESTINATION share/lintian/overrides RENAME ${KALDRI_PACKAGE_NAME})

# The project's apt repository: the package sets it up as a source, signed
# by its own key (never a key apt trusts for every source), so that later
# versions come with the system's updates. The source is a conffile: a user
# who sets "Enabled: no" keeps that through upgrades; purge removes it.
# Without the repository's key the package sets up no source at all: one
# whose signatures cannot be checked would fail every apt update.
set(KALDRI_APT_REPOSITORY "" CACHE STRING
    "The apt repository's address the package sets up (empty: https://${KALDRI_SITE_HOST}/apt, a placeholder until the project is published)")
set(KALDRI_APT_KEYRING "" CACHE FILEPATH
    "The apt repository's public key, binary or armored (empty: packaging/keys/repository-key.asc, where the owner keeps it)")
set(KALDRI_APT_SOURCE_FILE /etc/apt/sources.list.d/${KALDRI_PACKAGE_NAME}.sources)
set(KALDRI_APT_KEYRING_FILE /usr/share/keyrings/${KALDRI_PACKAGE_NAME}-archive-keyring.pgp)
set(apt_repository "${KALDRI_APT_REPOSITORY}")
if(apt_repository STREQUAL "")
  set(apt_repository "https://${KALDRI_SITE_HOST}/apt")
endif()
set(apt_keyring "${KALDRI_APT_KEYRING}")
if(apt_keyring STREQUAL "")
  set(apt_keyring ${KALDRI_PACKAGING_DIR}/keys/repository-key.asc)
elseif(NOT EXISTS "${apt_keyring}")
  message(FATAL_ERROR "KALDRI_APT_KEYRING names no file: ${apt_keyring}")
endif()
if(EXISTS "${apt_keyring}")
  # apt reads a .pgp keyring as binary OpenPGP: an armored key is unwrapped.
  file(READ "${apt_keyring}" keyring_start LIMIT 36)
  if(keyring_start STREQUAL "-----BEGIN PGP PUBLIC KEY BLOCK-----")
    execute_process(COMMAND gpg --dearmor INPUT_FILE "${apt_keyring}"
                    OUTPUT_FILE ${PROJECT_BINARY_DIR}/archive-keyring.pgp COMMAND_ERROR_IS_FATAL ANY)
  else()
    configure_file("${apt_keyring}" ${PROJECT_BINARY_DIR}/archive-keyring.pgp COPYONLY)
  endif()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE KALDRI_DEB_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(KALDRI_APT_URI "${apt_repository}")
  configure_file(${KALDRI_PACKAGING_DIR}/apt.sources.in ${PROJECT_BINARY_DIR}/apt.sources @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/archive-keyring.pgp DESTINATION /usr/share/keyrings
          RENAME ${KALDRI_PACKAGE_NAME}-archive-keyring.pgp)
  install(FILES ${PROJECT_BINARY_DIR}/apt.sources DESTINATION /etc/apt/sources.list.d
          RENAME ${KALDRI_PACKAGE_NAME}.sources)
  file(WRITE ${PROJECT_BINARY_DIR}/conffiles "${KALDRI_APT_SOURCE_FILE}\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/conffiles)
  message(STATUS "The package sets up the apt source ${apt_repository}")
else()
  message(STATUS "No apt repository key (${apt_keyring}): the package sets up no apt source")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KALDRI_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KALDRI_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KALDRI_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KALDRI_SITE_HOST}")
# The libraries it links, found by dpkg-shlibdeps, and the downloader it runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "yt-dlp")
# xdg-utils: a page's kaldri-quenlow-helper: link reaches the menu entry
# through xdg-open, which a minimal system lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "deno")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "helper that fetches audio for the Quenlow site")
# CPack indents the lines and writes an empty one as Debian's " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small desktop helper that the Quenlow site's users run on their own
computer. The site's page talks to it on this computer only: it fetches the
audio of the video the page names with yt-dlp, uploads it to the site with
the page's token, and answers the page. A small window shows its state and
an activity log; closing it only hides it.

YouTube downloads need a JavaScript runtime for yt-dlp: install Deno (the
suggested package) where your system offers it.")
include(CPack)
