# Cross-compiling for x86-64 Windows with Debian's mingw-w64 (the POSIX
# threading flavour, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TLX_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TLX_MINGW_TRIPLET}-gcc-posix ${TLX_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TLX_MINGW_TRIPLET}-g++-posix ${TLX_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TLX_MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw sysroot only, never from the
# build machine's /usr/include or /usr/lib; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TLX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
