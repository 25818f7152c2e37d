# Finds the libraries the tools use with CMake's own find commands and makes
# one imported target for each: Dep::glib, Dep::gobject, Dep::gio,
# Dep::gmodule, Dep::glib_static, Dep::xml2, Dep::json_glib, Dep::gdk_pixbuf,
# Dep::intl and Dep::frei0r (header only).

set(_tlx_multiarch_libdirs /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib /usr/local/lib)

# tlx_find_dependency(NAME HEADER header PATH_SUFFIXES ... [LIBRARY lib] [EXTRA_INCLUDE header suffix])
function(tlx_find_dependency name)
  cmake_parse_arguments(ARG "OPTIONAL" "HEADER;LIBRARY;EXTRA_HEADER" "PATH_SUFFIXES;EXTRA_SUFFIXES;DEPENDS" ${ARGN})
  if(TARGET Dep::${name})
    return()
  endif()
  find_path(TLX_${name}_INCLUDE_DIR ${ARG_HEADER} PATH_SUFFIXES ${ARG_PATH_SUFFIXES})
  set(include_dirs ${TLX_${name}_INCLUDE_DIR})
  if(ARG_EXTRA_HEADER)
    find_path(TLX_${name}_EXTRA_INCLUDE_DIR ${ARG_EXTRA_HEADER}
              PATHS ${_tlx_multiarch_libdirs} PATH_SUFFIXES ${ARG_EXTRA_SUFFIXES})
    list(APPEND include_dirs ${TLX_${name}_EXTRA_INCLUDE_DIR})
  endif()
  if(ARG_LIBRARY)
    find_library(TLX_${name}_LIBRARY NAMES ${ARG_LIBRARY})
    set(found_lib ${TLX_${name}_LIBRARY})
  else()
    set(found_lib ON)
  endif()
  if(NOT TLX_${name}_INCLUDE_DIR OR NOT found_lib OR (ARG_EXTRA_HEADER AND NOT TLX_${name}_EXTRA_INCLUDE_DIR))
    if(ARG_OPTIONAL)
      message(STATUS "optional dependency ${name} not found")
      return()
    endif()
    message(FATAL_ERROR "dependency ${name} not found (header ${ARG_HEADER}); run scripts/setup")
  endif()
  if(ARG_LIBRARY)
    add_library(Dep::${name} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(Dep::${name} PROPERTIES IMPORTED_LOCATION ${TLX_${name}_LIBRARY})
  else()
    add_library(Dep::${name} INTERFACE IMPORTED GLOBAL)
  endif()
  set_target_properties(Dep::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}"
    INTERFACE_LINK_LIBRARIES "${ARG_DEPENDS}")
  message(STATUS "found ${name}: ${include_dirs} ${TLX_${name}_LIBRARY}")
endfunction()

tlx_find_dependency(glib HEADER glib.h PATH_SUFFIXES glib-2.0 LIBRARY glib-2.0
                    EXTRA_HEADER glibconfig.h EXTRA_SUFFIXES glib-2.0/include)
tlx_find_dependency(gobject HEADER glib-object.h PATH_SUFFIXES glib-2.0 LIBRARY gobject-2.0 DEPENDS Dep::glib)
tlx_find_dependency(gmodule HEADER gmodule.h PATH_SUFFIXES glib-2.0 LIBRARY gmodule-2.0 DEPENDS Dep::glib)
tlx_find_dependency(gio HEADER gio/gio.h PATH_SUFFIXES glib-2.0 LIBRARY gio-2.0 DEPENDS Dep::gobject)

# The static GLib (for libquery) with what it needs from the C library.
find_library(TLX_glib_static_LIBRARY NAMES libglib-2.0.a)
find_library(TLX_pcre2_static_LIBRARY NAMES libpcre2-8.a pcre2-8)
find_package(Threads REQUIRED)
if(TLX_glib_static_LIBRARY AND NOT TARGET Dep::glib_static)
  add_library(Dep::glib_static STATIC IMPORTED GLOBAL)
  set_target_properties(Dep::glib_static PROPERTIES
    IMPORTED_LOCATION ${TLX_glib_static_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${TLX_glib_INCLUDE_DIR};${TLX_glib_EXTRA_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${TLX_pcre2_static_LIBRARY};Threads::Threads")
endif()

tlx_find_dependency(xml2 HEADER libxml/parser.h PATH_SUFFIXES libxml2 LIBRARY xml2)
tlx_find_dependency(json_glib HEADER json-glib/json-glib.h PATH_SUFFIXES json-glib-1.0 LIBRARY json-glib-1.0 DEPENDS Dep::gio)
tlx_find_dependency(gdk_pixbuf HEADER gdk-pixbuf/gdk-pixbuf.h PATH_SUFFIXES gdk-pixbuf-2.0 LIBRARY gdk_pixbuf-2.0 DEPENDS Dep::gio)
tlx_find_dependency(frei0r HEADER frei0r.h)

# libintl is part of the C library here.
if(NOT TARGET Dep::intl)
  add_library(Dep::intl INTERFACE IMPORTED GLOBAL)
endif()

# The installation's locale directory, a build-time setting.
set(TLX_LOCALEDIR "${CMAKE_INSTALL_FULL_LOCALEDIR}" CACHE PATH "locale directory the tools bind their domains to")
