# Initial cache of a whole tree built with clang instead of GCC:
#   cmake -C cmake/ClangTree.cmake -S . -B build-clang -G Ninja
# The same options and warnings as the default tree (-Wall -Wextra -Werror);
# the suite runs with ctest as usual.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
