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
endif()
