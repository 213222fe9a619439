# What each of the three Debian packages (debian/control) carries beside its
# programs, for a plain cmake --install too: its licence and changelog in its
# documentation folder. In the packages dh_installdocs and dh_installchangelogs
# put them there (debian/not-installed).
#   kelpforge-tunnel        the demo, its desktop entry, icons and metainfo
#   kelpforge-tunnel-saver  the screen saver and its XScreenSaver settings
#   kelpforge-capture       the capture tool, the only program that links FFmpeg
#                           (and so the only one distributed under the GPL)
include(GNUInstallDirs)

set(packages kelpforge-tunnel kelpforge-tunnel-saver kelpforge-capture)
set(components tunnel saver capture)

# -n keeps no name or time stamp.
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/debian/changelog > changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog)
add_custom_target(debian-changelog ALL DEPENDS changelog.gz)
foreach(package component IN ZIP_LISTS packages components)
  set(copyright ${PROJECT_SOURCE_DIR}/debian/copyright)
  if(component STREQUAL "capture" AND KELPFORGE_HAS_VIDEO)
    set(copyright ${PROJECT_SOURCE_DIR}/debian/kelpforge-capture.copyright)
  endif()
  install(FILES ${copyright} RENAME copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# Folders installed are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
