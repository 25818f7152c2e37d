// Internal defects: an ERROR record "Panicked. <description>", then an
// immediate abort, on any thread.
#pragma once

#include <string_view>

namespace ptp {

// Routes uncaught C++ failures (std::terminate) through report_defect.
void install_defect_hook();

[[noreturn]] void report_defect(std::string_view description);

}  // namespace ptp
