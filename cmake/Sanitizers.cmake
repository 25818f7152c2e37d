# Address and undefined-behaviour sanitizers for the whole tree (TLX_SANITIZE),
# or the thread sanitizer (TLX_TSAN). Test runs pick up the options below
# through the environment that scripts/test sets.
if(TLX_SANITIZE AND TLX_TSAN)
  message(FATAL_ERROR "TLX_SANITIZE and TLX_TSAN cannot be combined")
endif()
if(TLX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TLX_SANITIZED=1)
endif()
if(TLX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TLX_SANITIZED=1)
  # The stand-ins that tell the sanitizer about GLib's locks (see the source)
  # only work when they come before libglib in the process's symbol lookup.
  # libtelixa-1.0 carries them, but an executable whose link line lists
  # libglib first would bypass them and report every handover through a GLib
  # mutex as a race; so every executable carries its own copy, and an
  # executable's symbols come first whatever its link order. Every
  # executable also gets the suppressions of tsan_options.cc.
  add_library(tlx_tsan_support OBJECT
    ${CMAKE_SOURCE_DIR}/platform/telixa/src/core/tsan_glib_locks.cc
    ${CMAKE_SOURCE_DIR}/platform/telixa/tests/tsan_options.cc)
  target_include_directories(tlx_tsan_support PRIVATE $<TARGET_PROPERTY:Dep::glib,INTERFACE_INCLUDE_DIRECTORIES>)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:tlx_tsan_support>")
endif()
