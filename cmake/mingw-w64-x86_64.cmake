# 64-bit Windows from Debian's mingw-w64 (the posix threading flavour), run under
# wine: CTest and gtest_discover_tests start the cross-built programs through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One wine prefix per build folder, made on first use and kept. wine64 itself
# rather than Debian's "wine" wrapper, which notes on stderr that the 32-bit half
# is missing. No wine-mono or wine-gecko: nothing here is .NET or HTML, and
# without them a fresh prefix does not offer to download them.
find_program(KELPFORGE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT KELPFORGE_WINE64)
  set(KELPFORGE_WINE64 wine64)
endif()
set(KELPFORGE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Without address-space randomisation where the system lets a process turn it
# off: about one start in 3,000 under CTest ended at once, printing nothing with
# WINEDEBUG=-all, because something already sat where wine maps its shared user
# data ("failed to map the shared user data: c0000018").
execute_process(COMMAND setarch x86_64 -R true RESULT_VARIABLE no_randomisation
                OUTPUT_QUIET ERROR_QUIET)
# Every test that starts wine starts it through KELPFORGE_WINE_COMMAND.
if(no_randomisation EQUAL 0)
  set(KELPFORGE_WINE_COMMAND setarch x86_64 -R ${KELPFORGE_WINE64})
else()
  set(KELPFORGE_WINE_COMMAND ${KELPFORGE_WINE64})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${KELPFORGE_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
        ${KELPFORGE_WINE_COMMAND})

# Self-contained executables: libgcc, libstdc++ and winpthread linked in, so
# that nothing but the system's own DLLs is needed beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debugging information in every object. It changes no instruction: the GUI
# programs are stripped after the link and keep it beside them in a .debug file
# (platform/win32/gui_program.cmake), for addr2line to name a crash's line.
set(CMAKE_CXX_FLAGS_INIT "-g")
