# Initial cache of a fuzz tree (scripts/fuzz uses it):
#   cmake -C cmake/FuzzTree.cmake -S . -B build-fuzz -G Ninja
# clang with libFuzzer: every library is built with coverage
# instrumentation and the address and undefined-behaviour sanitizers, and
# the targets in fuzz/ are libFuzzer programs. Only the areas the targets
# need are configured, without the suite and the benchmarks.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(CMAKE_C_FLAGS "-fsanitize=fuzzer-no-link" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=fuzzer-no-link" CACHE STRING "")
set(TLX_FUZZ ON CACHE BOOL "")
set(TLX_SANITIZE ON CACHE BOOL "")
set(TLX_BUILD_TESTS OFF CACHE BOOL "")
set(TLX_BUILD_BENCH OFF CACHE BOOL "")
set(TLX_ONLY_AREAS "platform;gvdb;workers/ptp;glib;gio;xml;libquery;json;krn/tools;fuzz" CACHE STRING "")
