/*
 * Registers a small GObject class that implements the reporter interface, supplying just the
 * default name, "test-reporter", so tests can report without a monitor or pipeline.
 */
#include "test_reporter.h"

struct _TestReporter {
  GObject parent;
};

static void test_reporter_iface_init(TlxQaReporterInterface *iface) {
  iface->get_reporting_name = [](TlxQaReporter *) -> const gchar * { return "test-reporter"; };
}

G_DEFINE_TYPE_WITH_CODE(TestReporter, test_reporter, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(TLX_QA_TYPE_REPORTER, test_reporter_iface_init))

static void test_reporter_class_init(TestReporterClass *) {}
static void test_reporter_init(TestReporter *) {}
