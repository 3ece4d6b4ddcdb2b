// RunLoad: one load run from its options to its report: the service (in this process or outside),
// the player threads, filling the rooms, measuring, and gathering what every thread saw.
#pragma once

#include <string>

#include "apps/load/LoadOptions.h"
#include "apps/load/LoadReport.h"

namespace sk::apps {

// false with the reason in `error` when the run could not start (the options are checked first).
// Progress lines go to stdout unless `quiet`.
bool RunLoad(const LoadOptions& o, LoadReport& report, std::string& error, bool quiet = false);

}  // namespace sk::apps
