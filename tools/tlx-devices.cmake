# tlx-devices, included by tools/CMakeLists.txt.
tlx_add_tool(tlx-devices
  SOURCES tlx-devices.cc tlx-devices-launch.cc tlx-devices-quote.cc
  LIBS telixa-1.0 Dep::glib Dep::gobject Dep::intl win32_glib
  DEFINES G_LOG_DOMAIN="tlx-devices" GETTEXT_PACKAGE="tlx-plugins-base-1.0")
if(TLX_BUILD_TESTS)
  tlx_add_required_subdirectory(tests/devices)
endif()
