#pragma once

#include <QLoggingCategory>

namespace Corvale {

// Everything this subsystem logs, as "corvale.coaching": worker-thread failures
// that have no other way to reach anyone included.
Q_DECLARE_LOGGING_CATEGORY(coachingLog)

} // namespace Corvale
