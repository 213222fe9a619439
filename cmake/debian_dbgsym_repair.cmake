# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS). CPack
# 3.25 writes each -dbgsym package's md5sums with the absolute paths of its own
# staging folder, and gives it no copyright or changelog. This rebuilds each
# with dpkg-deb: checksums of the paths it installs, and its documentation
# folder a link to its own package's (kelpforge-capture-dbgsym's to
# kelpforge-capture's), as Debian's own debug packages have it (each depends on
# that exact version). dpkg-deb takes its times
# from SOURCE_DATE_EPOCH, and the members' owners and modes are fixed here.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  get_filename_component(work "${package}" DIRECTORY)
  set(tree "${work}/dbgsym-repair")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb -f "${package}" Package
                  OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" main "${name}")

  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${main}" "${tree}/usr/share/doc/${name}" SYMBOLIC)

  # Checksums of every regular file, by its path in the package, sorted.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK "${tree}/${file}")
      file(MD5 "${tree}/${file}" sum)
      string(APPEND sums "${sum}  ${file}\n")
      # Debug information is data, not a program.
      file(CHMOD "${tree}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
  execute_process(COMMAND find "${tree}" -type d -exec chmod 0755 {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${tree}/DEBIAN/control" "${tree}/DEBIAN/md5sums"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  file(REMOVE "${package}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
