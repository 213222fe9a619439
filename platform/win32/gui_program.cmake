# kelpforge_gui_program(TARGET): TARGET as a Windows GUI program ships. No
# console window, only the system's own DLLs (the toolchain links the rest in
# statically), stripped, and the same bytes from every build of a commit. Its
# symbols and debugging information are kept apart, beside it, in
# TARGET_FILE.debug (never packed), to read a crash address by:
#   x86_64-w64-mingw32-addr2line -f -C -e kelpforge-tunnel.exe.debug ADDRESS
#
# The exe of an intro has 64 KB. What keeps it there is what the program's own
# code uses: anything of the C++ library that can throw (a std::vector, a
# std::string, operator new) links in its exceptions, terminate handler,
# demangler and mingw's printf, some 170 KB. The window kit takes its memory
# from the C runtime instead. tests/wine checks each such program's size.
#
# Each carries the manifest (manifest.rc.in says what it declares) and a PE
# header for the oldest system it runs on, Windows 7.
set(KELPFORGE_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/kelpforge-tunnel.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/manifest.rc.in manifest.rc @ONLY)
set(KELPFORGE_MANIFEST_RESOURCE ${CMAKE_CURRENT_BINARY_DIR}/manifest.rc CACHE INTERNAL "")
function(kelpforge_gui_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE
    # A zero time in the PE header rather than the time of the link.
    -Wl,--no-insert-timestamp
    # Sections nothing refers to, such as every object's compiler banner.
    -Wl,--gc-sections
    # Windows 7 (6.1), the oldest it is made for, as the system and subsystem
    # it needs; the linker's own default, 5.2, names 64-bit Windows XP.
    -Wl,--major-os-version,6 -Wl,--minor-os-version,1
    -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1
    # On a terminal server (Remote Desktop) the program sees the system's
    # folders and registry as they are, not the per-user copies Windows keeps
    # for programs older than terminal servers.
    -Wl,--tsaware)
  # Recompiled when the manifest changes; the property belongs to the directory
  # of the target that compiles it.
  target_sources(${target} PRIVATE ${KELPFORGE_MANIFEST_RESOURCE})
  set_source_files_properties(${KELPFORGE_MANIFEST_RESOURCE} TARGET_DIRECTORY ${target}
                              PROPERTIES OBJECT_DEPENDS ${KELPFORGE_MANIFEST})
  # A step after the link belongs to the folder that made the target, which may
  # be another than this one: the call waits for the end of that folder, with
  # the names spelt out now. objcopy and strip stamp the header they write with
  # the time unless SOURCE_DATE_EPOCH names one: zero, as the linker wrote.
  set(file $<TARGET_FILE:${target}>)
  get_target_property(folder ${target} SOURCE_DIR)
  set(fixed_time "[[${CMAKE_COMMAND}]] -E env SOURCE_DATE_EPOCH=0")
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${folder}]] CALL add_custom_command
      TARGET ${target} POST_BUILD
      COMMAND ${fixed_time} [[${CMAKE_OBJCOPY}]] --only-keep-debug ${file} ${file}.debug
      COMMAND ${fixed_time} [[${CMAKE_STRIP}]] --strip-all ${file}
      COMMENT \"Stripping ${target}; its symbols go to a .debug file beside it\"
      VERBATIM)")
  set_property(GLOBAL APPEND PROPERTY KELPFORGE_GUI_PROGRAMS ${target})
endfunction()
