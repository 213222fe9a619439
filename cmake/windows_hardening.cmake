# The Windows build hardened as far as mingw-w64 takes it. A guard word before
# the return address of every function with an array or a local whose address is
# taken, checked on return: an overrun that reached it ends the program rather
# than returning into what it wrote. The check is gcc's libssp, linked in
# statically like the rest of the toolchain's runtime (some 2 KB of a program);
# it changes no arithmetic, so no frame. The rest is the linker's default for
# 64-bit Windows: ASLR at high entropy, DEP and the image relocatable.
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
