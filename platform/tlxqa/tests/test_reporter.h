// A bare reporter for the library's tests.
#pragma once

#include <tlx/qa/reporter.h>

G_BEGIN_DECLS
#define TEST_TYPE_REPORTER (test_reporter_get_type())
G_DECLARE_FINAL_TYPE(TestReporter, test_reporter, TEST, REPORTER, GObject)
G_END_DECLS
