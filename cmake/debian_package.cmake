# The Debian packages of the Linux build, one per install component, as a
# distribution would split them:
#   kelpforge-tunnel        the demo, its desktop entry, icons and metainfo
#   kelpforge-tunnel-saver  the screen saver and its XScreenSaver settings: it
#                           needs only Xlib, so a screen saver's users get it
#                           without SDL and what SDL brings
#   kelpforge-capture       the capture tool, the only program that links FFmpeg
#                           (and so the only one distributed under the GPL)
# Each has its licence and changelog where Debian looks for them, its control
# fields, and its programs stripped, their debug information kept in a -dbgsym
# package beside it.
include(GNUInstallDirs)

set(packages kelpforge-tunnel kelpforge-tunnel-saver kelpforge-capture)
set(components tunnel saver capture)

# A native package's changelog is changelog.gz; -n keeps no name or time stamp.
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/debian/changelog > changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog)
add_custom_target(debian-changelog ALL DEPENDS changelog.gz)
foreach(package component IN ZIP_LISTS packages components)
  set(copyright ${PROJECT_SOURCE_DIR}/data/debian/copyright)
  if(component STREQUAL "capture" AND KELPFORGE_HAS_VIDEO)
    set(copyright ${PROJECT_SOURCE_DIR}/data/debian/kelpforge-capture.copyright)
  endif()
  install(FILES ${copyright} RENAME copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  # Debug packages are named after their package, with its version.
  set(CPACK_DEBIAN_${upper}_DEBUGINFO_PACKAGE ON)
endforeach()

# Folders in the packages are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_PACKAGE_NAME kelpforge-tunnel)
set(CPACK_PACKAGE_VENDOR "Kelpforge Tunnel authors")
set(CPACK_PACKAGE_CONTACT "Kelpforge Tunnel authors <maintainers@kelpforge.org>")
# All three come from the one source package.
set(CPACK_DEBIAN_PACKAGE_SOURCE kelpforge-tunnel)

# The first line of each is its synopsis.
set(CPACK_DEBIAN_TUNNEL_DESCRIPTION
"real-time flight down a textured tunnel, drawn in software
Kelpforge Tunnel is a small demo in the demoscene's manner: an endless flight
down a tunnel whose walls carry a cellular texture, drawn in software into a
320 x 240 frame and shown over the whole screen, scaled up by whole pixels.
Each start grows a new texture from 33 random points; every frame is then
drawn by table lookup, at the pace of the clock. Escape or closing the window
ends it.")
set(CPACK_DEBIAN_TUNNEL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TUNNEL_PACKAGE_SUGGESTS "kelpforge-tunnel-saver, kelpforge-capture")

set(CPACK_DEBIAN_SAVER_DESCRIPTION
"Kelpforge Tunnel's flight as a screen saver (XScreenSaver hack)
The Kelpforge Tunnel demo's endless flight down a textured tunnel, drawn with
plain Xlib into the window XScreenSaver or xsecurelock gives it, or on the
root window. It draws the very frames of the demo, scaled up by whole pixels,
and paces them by a delay that XScreenSaver's settings set.
.
The package installs the saver where XScreenSaver looks for its hacks and
their settings; XScreenSaver lists it once it is added to the programs of
~/.xscreensaver.")
set(CPACK_DEBIAN_SAVER_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_SAVER_PACKAGE_SUGGESTS "xscreensaver | xsecurelock")
set(CPACK_DEBIAN_SAVER_PACKAGE_ENHANCES "xscreensaver, xsecurelock")

set(CPACK_DEBIAN_CAPTURE_DESCRIPTION
"renders Kelpforge Tunnel's frames to PNG files and videos
kelpforge-capture draws the exact frames the Kelpforge Tunnel demo shows at
given clock readings, with no display needed, and writes them as PNG pictures
or as a video (lossless or for the web, through FFmpeg's libraries): for
screenshots, previews and tests of other builds against these frames.")
set(CPACK_DEBIAN_CAPTURE_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_CAPTURE_PACKAGE_SUGGESTS kelpforge-tunnel)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies as dpkg-shlibdeps reads them from the libraries the programs link,
# with the versions their symbols need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every ELF file the packages install is stripped, and its debug information
# goes to the package's -dbgsym under /usr/lib/debug/.build-id, where gdb and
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
