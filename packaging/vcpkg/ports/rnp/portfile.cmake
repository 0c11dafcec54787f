# RNP from its release archive, checked by its SHA-512, with Botan as its
# cryptography and the sexpp port as its S-expression library; the library
# alone, without its command-line tools.
vcpkg_download_distfile(archive
    URLS "https://github.com/rnpgp/rnp/releases/download/v${VERSION}/rnp-v${VERSION}.tar.gz"
    FILENAME "rnp-v${VERSION}.tar.gz"
    SHA512 49da892a75fb496625f069d2b4729f32a8db8b9fe15b176ff9d9cc458b3b672756b937e65f84d16a71ca883b368461801f3c273d1d993298fb8d6fa594cd26b7
)
vcpkg_extract_source_archive(source ARCHIVE "${archive}")
# RNP finds Botan, json-c and sexpp through pkg-config: the pkgconf this
# build made for the machine it runs on.
find_program(pkgconf NAMES pkgconf PATHS "${CURRENT_HOST_INSTALLED_DIR}/tools/pkgconf" NO_DEFAULT_PATH REQUIRED)
vcpkg_cmake_configure(
    SOURCE_PATH "${source}"
    OPTIONS
        -DBUILD_TESTING=OFF
        -DDOWNLOAD_GTEST=OFF
        -DENABLE_DOC=OFF
        -DCRYPTO_BACKEND=botan
        -DSYSTEM_LIBSEXPP=ON
        "-DPKG_CONFIG_EXECUTABLE=${pkgconf}"
)
vcpkg_cmake_install()
vcpkg_cmake_config_fixup(PACKAGE_NAME rnp CONFIG_PATH lib/cmake/rnp)
# A static librnp needs its dependencies named, and RNP's own librnp.pc
# names none: pkg-config --static then finds each through its own file.
foreach(pc "${CURRENT_PACKAGES_DIR}/lib/pkgconfig/librnp.pc" "${CURRENT_PACKAGES_DIR}/debug/lib/pkgconfig/librnp.pc")
  if(EXISTS "${pc}")
    file(STRINGS "${pc}" lines)
    list(FILTER lines EXCLUDE REGEX "^(Libs|Requires)\\.private:")
    list(APPEND lines "Requires.private: botan-3, json-c, sexpp, zlib, bzip2")
    list(JOIN lines "\n" text)
    file(WRITE "${pc}" "${text}\n")
  endif()
endforeach()
vcpkg_fixup_pkgconfig()
file(REMOVE_RECURSE "${CURRENT_PACKAGES_DIR}/bin" "${CURRENT_PACKAGES_DIR}/debug/bin" "${CURRENT_PACKAGES_DIR}/debug/include")
vcpkg_install_copyright(FILE_LIST "${source}/LICENSE.md")
