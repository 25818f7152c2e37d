# tlx-viewer, included by tools/CMakeLists.txt; only with the media libraries.
if(TARGET tlxpbutils-1.0 AND TARGET tlxvideo-1.0 AND TARGET tlxaudio-1.0 AND TARGET tlxtag-1.0)
  tlx_add_tool(tlx-viewer
    SOURCES tlx-viewer.cc tlx-viewer-session.cc tlx-viewer-keys.cc tlx-viewer-tracks.cc
    LIBS telixa-1.0 tlxpbutils-1.0 tlxvideo-1.0 tlxaudio-1.0 tlxtag-1.0 Dep::glib Dep::gobject Dep::intl
         win32_glib win32_console tlx_keyboard_reader
    DEFINES G_LOG_DOMAIN="tlx-viewer" GETTEXT_PACKAGE="tlx-plugins-base-1.0")
  if(TLX_TSAN)
    # Races the sanitizer reports inside GLib itself are not ours to report.
    target_sources(tlx-viewer PRIVATE ${CMAKE_SOURCE_DIR}/platform/telixa/tests/tsan_options.cc)
  endif()
  if(TLX_BUILD_TESTS)
    tlx_add_required_subdirectory(tests/viewer)
  endif()
endif()
