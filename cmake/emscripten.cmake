# WebAssembly from Debian's emscripten, which builds offline from the prebuilt
# system libraries it ships. The programs run under node for their tests:
# CTest and gtest_discover_tests start them through CMAKE_CROSSCOMPILING_EMULATOR.

# Under Node 20, em++'s own JavaScript tools find their modules (acorn, ...) only
# through NODE_PATH: for the compiler checks at configure time, and for every
# compile and link at build time.
set(KELPFORGE_EM_NODE_PATH /usr/share/nodejs)
set(ENV{NODE_PATH} ${KELPFORGE_EM_NODE_PATH})
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=${KELPFORGE_EM_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${KELPFORGE_EM_NODE_PATH})

# The generated glue prefers fetch() when it exists; Node 20's experimental one
# cannot read file paths, so the programs run with it switched off.
find_program(KELPFORGE_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELPFORGE_NODE} --no-experimental-fetch)

# Programs run under node as on a desktop, their memory growing as they need
# (the effect tests hold tens of megabytes at once); the page fixes its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-sALLOW_MEMORY_GROWTH=1")

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The objects are wasm, which only LLVM's nm reads: the one of the LLVM that
# Debian's emscripten runs (its config names the version, llvm-nm-14 on Debian
# 12, llvm-nm-19 on Debian 13), never the system's nm, which reads no symbols.
file(STRINGS /usr/share/emscripten/.emscripten kelpforge_em_llvm REGEX "^LLVM_ADD_VERSION *=")
string(REGEX REPLACE "^[^0-9]*([0-9]+).*" "\\1" kelpforge_em_llvm "${kelpforge_em_llvm}")
find_program(KELPFORGE_LLVM_NM NAMES llvm-nm-${kelpforge_em_llvm} llvm-nm REQUIRED)
set(CMAKE_NM ${KELPFORGE_LLVM_NM} CACHE FILEPATH "LLVM's nm, which reads wasm objects" FORCE)
