# Debian's hardening for every program of a Linux build, taken from
# dpkg-buildflags as a Debian package gets it with hardening=+all: the stack
# protector, _FORTIFY_SOURCE, format-string errors, full RELRO and immediate
# binding (PIE is the compiler's default). Its -g and -O2 and its prefix map are
# left out: the build sets its own optimisation, on which the frame rate rests,
# and its own prefix maps, on which the same bytes from any checkout rest.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening")
  return()
endif()

# The architecture the programs run on: the build machine's, which dpkg knows,
# unless a cross build names another.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(debian_arch arm64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE debian_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

# debian_flags(VARIABLE NAME): dpkg-buildflags --get NAME as a list. Build
# options such as noopt or nocheck from the caller's environment would change
# the flags of one build and not another's, so they are cleared.
function(debian_flags variable name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS= DEB_BUILD_MAINT_OPTIONS=hardening=+all
            DEB_HOST_ARCH=${debian_arch} ${DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.*|f(file|debug|macro)-prefix-map=.*)$")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()

debian_flags(cxx_flags CXXFLAGS)
debian_flags(cpp_flags CPPFLAGS)
debian_flags(link_flags LDFLAGS)
# What newer Debian adds: probes that keep a large stack frame from stepping over
# the guard page, and on x86-64 the landing pads of indirect branches.
list(APPEND cxx_flags -fstack-clash-protection)
if(debian_arch STREQUAL "amd64")
  list(APPEND cxx_flags -fcf-protection)
endif()

# Under dpkg-buildpackage (debian/rules) the environment's CXXFLAGS, CPPFLAGS and
# LDFLAGS already carry the same flags, which CMake has taken as its own: each is
# given once.
separate_arguments(given UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(given)
  list(REMOVE_ITEM cpp_flags ${given})
  list(REMOVE_ITEM cxx_flags ${given})
  list(REMOVE_ITEM link_flags ${given})
endif()

add_compile_options(${cpp_flags} ${cxx_flags})
add_link_options(${link_flags})
string(JOIN " " summary ${cpp_flags} ${cxx_flags} ${link_flags})
message(STATUS "Debian's hardening for ${debian_arch}, beside the environment's flags: ${summary}")
