# tlx-run, included by tools/CMakeLists.txt.
tlx_add_tool(tlx-run
  SOURCES tlx-run.cc tlx-run-state.cc tlx-run-bus.cc tlx-run-print.cc
  LIBS telixa-1.0 Dep::glib Dep::gobject Dep::intl win32_glib win32_console tool_output
  DEFINES G_LOG_DOMAIN="tlx-run" GETTEXT_PACKAGE="telixa-1.0")
if(TLX_BUILD_TESTS)
  tlx_add_required_subdirectory(tests/run)
endif()
