# tlx-probe, included by tools/CMakeLists.txt; only with the media libraries.
if(TARGET tlxpbutils-1.0 AND TARGET tlxaudio-1.0)
  tlx_add_tool(tlx-probe
    SOURCES tlx-probe.cc tlx-probe-report.cc
    LIBS telixa-1.0 tlxpbutils-1.0 tlxaudio-1.0 Dep::glib Dep::gobject win32_glib
    DEFINES G_LOG_DOMAIN="tlx-probe")
  if(TLX_TSAN)
    # Races the sanitizer reports inside GLib itself are not ours to report.
    target_sources(tlx-probe PRIVATE ${CMAKE_SOURCE_DIR}/platform/telixa/tests/tsan_options.cc)
  endif()
  if(TLX_BUILD_TESTS)
    tlx_add_required_subdirectory(tests/probe)
  endif()
endif()
