# Initial cache of a fuzz tree (scripts/fuzz uses it):
#   cmake -C cmake/FuzzTree.cmake -S . -B build-fuzz -G Ninja
# clang with libFuzzer: every library is built with coverage
# instrumentation and the address and undefined-behaviour sanitizers, and
# the targets in fuzz/ are libFuzzer programs. Only the areas the targets
# need are configured, without the suite and the benchmarks.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# The sanitizers are set here rather than by TLX_SANITIZE, so that clang's
# check of calls through a function pointer of another type can be left out
# after them: the object system stores typed copy and free functions in
# generic pointers by design, as GLib does, and every target would stop there.
set(_tlx_fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fno-omit-frame-pointer -DTLX_SANITIZED=1")
set(CMAKE_C_FLAGS "${_tlx_fuzz_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${_tlx_fuzz_flags}" CACHE STRING "")
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
endforeach()
set(TLX_FUZZ ON CACHE BOOL "")
set(TLX_SANITIZE OFF CACHE BOOL "")
set(TLX_BUILD_TESTS OFF CACHE BOOL "")
set(TLX_BUILD_BENCH OFF CACHE BOOL "")
set(TLX_ONLY_AREAS "platform;gvdb;workers/ptp;glib;gio;xml;libquery;json;krn/tools;fuzz" CACHE STRING "")
