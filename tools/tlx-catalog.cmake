# tlx-catalog, included by tools/CMakeLists.txt.
tlx_add_tool(tlx-catalog
  SOURCES tlx-catalog.cc tlx-catalog-output.cc tlx-catalog-element.cc tlx-catalog-properties.cc
          tlx-catalog-lists.cc tlx-catalog-install.cc
  LIBS telixa-1.0 Dep::glib Dep::gobject Dep::intl win32_glib tool_output
  DEFINES G_LOG_DOMAIN="tlx-catalog" GETTEXT_PACKAGE="telixa-1.0"
          TLX_CATALOG_DOC_SOURCES="telixa-core","telixa-base"
          TLX_CATALOG_DOC_ORIGIN_SUFFIX=".docs.telixa.invalid/"
          TLX_CATALOG_DOC_BASE="https://docs.telixa.invalid/plugins")
if(TLX_BUILD_TESTS)
  tlx_add_required_subdirectory(tests/catalog)
endif()
