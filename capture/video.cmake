# Video files for the capture tool, through FFmpeg's libraries. The native build
# must have them, so that a missing library fails here and not in the tests; a
# cross build writes videos where its architecture's libraries are installed.
if(CMAKE_CROSSCOMPILING)
  set(video_default AUTO)
else()
  set(video_default ON)
endif()
set(KELPFORGE_VIDEO ${video_default} CACHE STRING
    "Video output of the capture tool (FFmpeg's libraries): ON, OFF or AUTO")
set_property(CACHE KELPFORGE_VIDEO PROPERTY STRINGS ON OFF AUTO)

set(KELPFORGE_HAS_VIDEO OFF)
if(KELPFORGE_VIDEO STREQUAL "ON")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
  set(KELPFORGE_HAS_VIDEO ON)
elseif(KELPFORGE_VIDEO STREQUAL "AUTO")
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(FFMPEG IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
  endif()
  if(FFMPEG_FOUND)
    set(KELPFORGE_HAS_VIDEO ON)
  else()
    message(STATUS "FFmpeg's libraries not found: the capture tool writes no videos")
  endif()
endif()
# The tests and benchmarks see it too.
set(KELPFORGE_HAS_VIDEO ${KELPFORGE_HAS_VIDEO} PARENT_SCOPE)

if(KELPFORGE_HAS_VIDEO)
  find_package(Threads REQUIRED)
  add_library(kelpforge-video STATIC video_file.cpp video_capture.cpp)
  target_link_libraries(kelpforge-video PUBLIC kelpforge-png kelpforge-platform PkgConfig::FFMPEG
                                               Threads::Threads)
  target_link_libraries(kelpforge-capture PRIVATE kelpforge-video)
  target_compile_definitions(kelpforge-capture PRIVATE KELPFORGE_VIDEO=1)
else()
  target_compile_definitions(kelpforge-capture PRIVATE KELPFORGE_VIDEO=0)
endif()
