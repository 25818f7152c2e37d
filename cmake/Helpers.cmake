# One call to declare a tool, a plug-in module and a test.
#
#   tlx_add_tool(name SOURCES a.cc b.cc LIBS Dep::glib ... [DEFINES X=1])
#       An executable in ${CMAKE_BINARY_DIR}/bin.
#   tlx_add_plugin(name SOURCES a.cc LIBS ... [OUTPUT_DIR dir])
#       A loadable module (no "lib" prefix), by default in ${CMAKE_BINARY_DIR}/plugins.
#   tlx_add_test(name SOURCES a_test.cc LIBS ... [PROGRAMS tool ...] [TARGETS t ...])
#       A GoogleTest binary run through CTest. Each name in PROGRAMS or TARGETS
#       becomes a macro PROGRAM_<NAME> (dashes and dots as underscores,
#       upper case) holding the absolute path of that built file, and the test
#       is built after it. The test main (tests/support) gives every test
#       process a private HOME, XDG_* directories and LC_ALL=C.UTF-8.

set(TLX_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(TLX_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
set(TLX_CORPORA_DIR ${CMAKE_SOURCE_DIR}/../shared/corpora)

function(tlx_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINES;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES} TLX_LOCALEDIR="${TLX_LOCALEDIR}")
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TLX_BIN_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

function(tlx_add_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;LIBS;DEFINES;INCLUDES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${TLX_PLUGIN_DIR})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
endfunction()

# PROGRAM_<NAME> for a target name: json-pretty -> PROGRAM_JSON_PRETTY.
function(_tlx_program_macro out target)
  string(TOUPPER "${target}" upper)
  string(REGEX REPLACE "[^A-Z0-9]" "_" upper "${upper}")
  set(${out} "PROGRAM_${upper}=\"$<TARGET_FILE:${target}>\"" PARENT_SCOPE)
endfunction()

function(tlx_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;PROGRAMS;TARGETS;DEFINES;INCLUDES;PROPERTIES" ${ARGN})
  if(NOT TLX_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tlx_test_support GTest::gtest GTest::gmock ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  set(defs ${ARG_DEFINES}
      TLX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TLX_BINARY_DIR="${CMAKE_BINARY_DIR}"
      TLX_CORPORA_DIR="${TLX_CORPORA_DIR}")
  foreach(program IN LISTS ARG_PROGRAMS ARG_TARGETS)
    _tlx_program_macro(def ${program})
    list(APPEND defs "${def}")
    add_dependencies(${name} ${program})
  endforeach()
  target_compile_definitions(${name} PRIVATE ${defs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()

# tlx_add_required_subdirectory(DIR [BINARY_DIR])
#   add_subdirectory() for a folder the build lists by name: a folder that is
#   missing (renamed, not checked out) stops the configure instead of leaving
#   its code and its tests out without a word. A macro, not a function, so
#   that what the folder sets in its PARENT_SCOPE reaches the caller.
macro(tlx_add_required_subdirectory _tlx_required_dir)
  if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_tlx_required_dir}/CMakeLists.txt")
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${_tlx_required_dir}: listed in ${CMAKE_CURRENT_LIST_FILE} but has no CMakeLists.txt")
  endif()
  add_subdirectory(${_tlx_required_dir} ${ARGN})
endmacro()
