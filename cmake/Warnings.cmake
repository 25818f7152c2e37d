# Warnings are errors everywhere in our own code.
add_compile_options(-Wall -Wextra -Werror)

# GCC 12 at -O3 reports overlapping copies inside std::string that cannot
# happen (a false positive of its restrict check on inlined char_traits
# code); it stays a warning there instead of failing Release builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
endif()

# clang reports a variable that is there only for its cleanup (a g_autoptr
# lock or reference held to the end of its scope) as unused, where GCC does
# not; the GCC build still reports every other unused variable.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-unused-variable)
endif()
