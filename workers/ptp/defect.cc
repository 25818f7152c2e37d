/*
 * Logs an internal defect and then aborts; uncaught failures reach the same end through the
 * terminate handler.
 */
#include "defect.h"

#include <cstdlib>
#include <exception>

#include "log.h"

namespace ptp {

void report_defect(std::string_view description) {
  PTP_ERROR(kModuleMain, "Panicked. {}", description);
  std::abort();
}

void install_defect_hook() {
  std::set_terminate([] { report_defect("terminate called"); });
}

}  // namespace ptp
