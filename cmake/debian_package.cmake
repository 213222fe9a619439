# The Debian package of the Linux build: the licence and changelog where Debian
# looks for them, the control fields, and every program stripped, its debug
# information kept in a -dbgsym package beside it.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A native package's changelog is changelog.gz; -n keeps no name or time stamp.
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/debian/changelog > changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog)
add_custom_target(debian-changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Folders in the package are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelpforge-tunnel)
set(CPACK_PACKAGE_VENDOR "Kelpforge Tunnel authors")
set(CPACK_PACKAGE_CONTACT "Kelpforge Tunnel authors <maintainers@kelpforge.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time flight down a textured tunnel, drawn in software")
set(CPACK_PACKAGE_DESCRIPTION
"Kelpforge Tunnel is a small demo in the demoscene's manner: an endless flight
down a tunnel whose walls carry a cellular texture, drawn in software into a
320 x 240 frame and shown over the whole screen, scaled up by whole pixels.
Each start grows a new texture from 33 random points; every frame is then
drawn by table lookup, at the pace of the clock. Escape or closing the window
ends it.

The package also holds kelpforge-capture, which renders the demo's exact
frames to files with no display needed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies as dpkg-shlibdeps reads them from the libraries the programs link,
# with the versions their symbols need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every ELF file the package installs is stripped, and its debug information
# goes to kelpforge-tunnel-dbgsym under /usr/lib/debug/.build-id, where gdb and
# debuginfod clients find it by the program's build ID.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The binutils that know the target's machine code, for a cross build too.
set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_OBJCOPY})
set(CPACK_READELF_EXECUTABLE ${CMAKE_READELF})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_dbgsym_repair.cmake)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # CPack would name the build machine's architecture.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
