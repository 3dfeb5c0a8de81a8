# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (the posix
# thread model, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qb_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qb_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qb_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_qb_triple}-windres)

# Only the MinGW sysroot is searched for libraries, headers and packages; the few
# header-only libraries taken from the build machine are named one by one.
set(CMAKE_FIND_ROOT_PATH /usr/${_qb_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The result needs only DLLs that ship with Windows: the C++ runtime, libgcc and
# winpthread are linked in.
# --allow-multiple-definition: in C++23 mode g++ 12 emits the inline
# std::type_info::operator== into objects that use it, and the static libstdc++
# defines the same function out of line (GCC bug 110572); the two are identical.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")
