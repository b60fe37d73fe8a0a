#pragma once

#include "Murmuro/shared/AppLogger.h"

#include <string>

namespace Murmuro {

// Writes "[Profiling] " + message + a line feed straight to standard error,
// whatever the log settings, so a run's stage timings are always visible.
// A failed write is logged as a warning on `failureLogger`; never throws.
void emitProfilingLine(const std::string& message, const AppLogger& failureLogger) noexcept;

} // namespace Murmuro
