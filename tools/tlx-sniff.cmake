# tlx-sniff, included by tools/CMakeLists.txt.
tlx_add_tool(tlx-sniff
  SOURCES tlx-sniff.cc
  LIBS telixa-1.0 Dep::glib Dep::gobject Dep::intl win32_glib
  DEFINES G_LOG_DOMAIN="tlx-sniff" GETTEXT_PACKAGE="telixa-1.0")
if(TLX_BUILD_TESTS)
  tlx_add_required_subdirectory(tests/sniff)
endif()
